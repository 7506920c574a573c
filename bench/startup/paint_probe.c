// paint_probe IDLE_SECONDS COMMAND [ARG...]: starts COMMAND in a process group of its own and
// measures it from outside, the same way for any program that opens one GTK window: the time
// from exec to the first frame in which the middle of its window shows content (more than one
// colour), then, after IDLE_SECONDS, the resident memory (RSS and PSS) summed over every process
// of the group (the program and its WebKit helpers). Prints one line of JSON, then ends the group.
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static long window_pid(Display* display, Window window) {
  static Atom pid_atom = None;
  if (pid_atom == None) pid_atom = XInternAtom(display, "_NET_WM_PID", False);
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

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

// Whether the middle of a mapped top-level window of `pid` shows more than one colour.
static int painted(Display* display, pid_t pid) {
  Window root = DefaultRootWindow(display), parent, *children = NULL;
  unsigned int count = 0;
  int result = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !result; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable)
      continue;
    if (attributes.width < 400 || attributes.height < 300 ||
        window_pid(display, children[i]) != pid)
      continue;
    const int w = 240, h = 120;
    XImage* image = XGetImage(display, children[i], (attributes.width - w) / 2,
                              (attributes.height - h) / 2, w, h, AllPlanes, ZPixmap);
    if (image == NULL) continue;
    const unsigned long first = XGetPixel(image, 0, 0);
    for (int y = 0; y < h && !result; y += 2)
      for (int x = 0; x < w && !result; ++x)
        if (XGetPixel(image, x, y) != first) result = 1;
    XDestroyImage(image);
  }
  if (children != NULL) XFree(children);
  return result;
}

static long field_kib(const char* text, const char* key) {
  const char* at = strstr(text, key);
  return at != NULL ? strtol(at + strlen(key), NULL, 10) : 0;
}

// RSS and PSS summed over the processes of the group, in KiB.
static void group_memory(pid_t group, long* rss, long* pss, int* processes) {
  *rss = *pss = 0;
  *processes = 0;
  DIR* proc = opendir("/proc");
  struct dirent* entry;
  while (proc != NULL && (entry = readdir(proc)) != NULL) {
    const pid_t pid = (pid_t)atol(entry->d_name);
    if (pid <= 0 || getpgid(pid) != group) continue;
    char path[64], text[8192];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
    FILE* file = fopen(path, "r");
    if (file == NULL) continue;
    const size_t got = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[got] = '\0';
    *rss += field_kib(text, "\nRss:");
    *pss += field_kib(text, "\nPss:");
    ++*processes;
  }
  if (proc != NULL) closedir(proc);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: paint_probe IDLE_SECONDS COMMAND [ARG...]\n");
    return 2;
  }
  const int idle = atoi(argv[1]);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "paint_probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);  // windows come and go while they are looked at

  const double start = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", 1);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  setpgid(child, child);

  double paint_ms = -1;
  while (now_ms() - start < 60000) {
    if (waitpid(child, NULL, WNOHANG) == child) break;
    if (painted(display, child)) {
      paint_ms = now_ms() - start;
      break;
    }
    usleep(10000);  // coarse enough to leave the X server and the measured program alone
  }
  long rss = 0, pss = 0;
  int processes = 0;
  if (paint_ms >= 0) {
    sleep((unsigned)idle);
    group_memory(child, &rss, &pss, &processes);
  }
  kill(-child, SIGTERM);
  usleep(300000);
  kill(-child, SIGKILL);
  waitpid(child, NULL, 0);
  printf("{\"paint_ms\":%.1f,\"rss_kib\":%ld,\"pss_kib\":%ld,\"processes\":%d}\n", paint_ms, rss,
         pss, processes);
  return paint_ms >= 0 ? 0 : 1;
}
