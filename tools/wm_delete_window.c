// wm_delete_window WINDOW_ID: asks a window to close the way a window manager does (the ICCCM
// WM_DELETE_WINDOW client message), so the application sees a close request instead of having
// its X window destroyed under it, which is what `xdotool windowclose` does.
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>

static int x_error_seen = 0;

static int on_x_error(Display* display, XErrorEvent* event) {
  char text[256];
  XGetErrorText(display, event->error_code, text, sizeof text);
  fprintf(stderr, "wm_delete_window: %s\n", text);
  x_error_seen = 1;
  return 0;
}

int main(int argc, char** argv) {
  char* end = NULL;
  unsigned long window = argc == 2 ? strtoul(argv[1], &end, 0) : 0;
  if (argc != 2 || end == argv[1] || *end != '\0' || window == 0) {
    fprintf(stderr, "usage: wm_delete_window WINDOW_ID (decimal or 0x-prefixed hexadecimal)\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "wm_delete_window: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(on_x_error);

  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = (Window)window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, (Window)window, False, NoEventMask, &event);
  // Round trip, so that an unknown window is reported here rather than lost.
  XSync(display, False);
  XCloseDisplay(display);
  return x_error_seen ? 1 : 0;
}
