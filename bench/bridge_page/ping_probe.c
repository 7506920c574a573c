// ping_probe PID: measures from outside how long the window's thread of the program PID is held,
// the way a window manager decides that a window is not responding: it sends the program's
// top-level window a _NET_WM_PING, which GTK answers from its main loop, sends the next one a
// millisecond after each answer, and keeps the round trips. With each round trip it keeps the
// processor time the window's thread used meanwhile (from /proc), which, unlike the round trip,
// does not grow while other programs have the processor. Each line read from stdin ("report")
// prints one line of JSON about the round trips since the last report, the longest first (by
// time, and by the thread's processor time), and starts afresh; the end of stdin ends the probe.
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

static long window_pid(Display* display, Window window) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != NULL && count == 1)
    pid = (long)*(unsigned long*)data;
  if (data != NULL) XFree(data);
  return pid;
}

// The mapped top-level window of `pid` (GTK's invisible leader window has its pid too).
static Window find_window(Display* display, long pid) {
  Window root = DefaultRootWindow(display), parent, *children = NULL, found = None;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && window_pid(display, children[i]) == pid)
      found = children[i];
  }
  if (children != NULL) XFree(children);
  return found;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? 1 : x > y ? -1 : 0;
}

// The processor time the thread has used so far, in milliseconds (the first field of schedstat,
// in nanoseconds).
static double thread_time_ms(const char* schedstat) {
  FILE* file = fopen(schedstat, "r");
  if (file == NULL) return 0;
  unsigned long long ns = 0;
  if (fscanf(file, "%llu", &ns) != 1) ns = 0;
  fclose(file);
  return ns / 1e6;
}

static void print_longest(const char* name, double* values, size_t count) {
  qsort(values, count, sizeof *values, by_value);
  printf("\"%s\":[", name);
  for (size_t i = 0; i < count && i < 5; ++i) printf("%s%.2f", i ? "," : "", values[i]);
  printf("]");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: ping_probe PID\n");
    return 2;
  }
  const long pid = atol(argv[1]);
  char schedstat[64];
  snprintf(schedstat, sizeof schedstat, "/proc/%ld/task/%ld/schedstat", pid, pid);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "ping_probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Window window = None;
  for (int tries = 0; tries < 600 && window == None; ++tries) {
    window = find_window(display, pid);
    if (window == None) usleep(100000);
  }
  if (window == None) {
    fprintf(stderr, "ping_probe: no window of process %ld\n", pid);
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  // GTK sends its answer to the root window, for whoever watches its children.
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

  size_t count = 0, capacity = 1 << 16;
  double* trips = malloc(capacity * sizeof *trips);
  double* busy = malloc(capacity * sizeof *busy);
  long serial = 0;
  double sent = 0, sent_busy = 0, answered = now_ms();
  int waiting = 0;
  for (;;) {
    if (!waiting && now_ms() - answered >= 1.0) {
      XEvent event;
      memset(&event, 0, sizeof event);
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = (long)ping;
      event.xclient.data.l[1] = ++serial;  // stands in for the time stamp, to match the answer
      event.xclient.data.l[2] = (long)window;
      sent_busy = thread_time_ms(schedstat);
      XSendEvent(display, window, False, NoEventMask, &event);
      XFlush(display);
      sent = now_ms();
      waiting = 1;
    }
    struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, 2, 1) < 0) break;
    int report = 0;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage || event.xclient.message_type != protocols ||
          (Atom)event.xclient.data.l[0] != ping || event.xclient.data.l[1] != serial || !waiting)
        continue;
      answered = now_ms();
      waiting = 0;
      if (count == capacity) {
        capacity *= 2;
        trips = realloc(trips, capacity * sizeof *trips);
        busy = realloc(busy, capacity * sizeof *busy);
      }
      trips[count] = answered - sent;
      busy[count++] = thread_time_ms(schedstat) - sent_busy;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char line[64];
      if (fgets(line, sizeof line, stdin) == NULL) break;
      report = 1;
    }
    if (!report) continue;
    // A ping still unanswered counts here with what it has waited so far, and in the next
    // report with the rest.
    if (waiting) {
      if (count == capacity) {
        capacity *= 2;
        trips = realloc(trips, capacity * sizeof *trips);
        busy = realloc(busy, capacity * sizeof *busy);
      }
      const double at = now_ms(), at_busy = thread_time_ms(schedstat);
      trips[count] = at - sent;
      busy[count++] = at_busy - sent_busy;
      sent = at;
      sent_busy = at_busy;
    }
    printf("{\"pings\":%zu,", count);
    print_longest("longest_ms", trips, count);
    printf(",\"median_ms\":%.2f,", count ? trips[count / 2] : 0.0);
    print_longest("longest_busy_ms", busy, count);
    printf("}\n");
    fflush(stdout);
    count = 0;
  }
  free(trips);
  free(busy);
  XCloseDisplay(display);
  return 0;
}
