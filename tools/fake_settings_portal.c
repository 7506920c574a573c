// A stand-in for the desktop's settings portal, for the end-to-end tests: on the session bus of
// DBUS_SESSION_BUS_ADDRESS it answers Read of org.freedesktop.appearance color-scheme with the
// value given as the first argument, prints "ready" once it owns the portal's name, and for each
// number read from standard input takes that value and emits SettingChanged. Ends with its input.
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

// GDBus checks incoming calls against this description before on_call sees them, so a Read without
// exactly two strings is refused there. Changing a signature here means changing the matching
// format string in the code below.
static const char* const kXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// Set by main and on_input, read by on_call. Both callbacks run from the one main loop, so no lock
// is needed.
static guint32 value;
static GDBusConnection* bus;
static GMainLoop* loop;

// Read is the one method declared in kXml, so the method name needs no check here.
static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                    const gchar* interface, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)method, (void)data;
  const gchar* name_space = NULL;
  const gchar* key = NULL;
  // The & in the format borrows the strings from parameters, so they must not be freed.
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  if (g_strcmp0(name_space, "org.freedesktop.appearance") != 0 ||
      g_strcmp0(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "no such key");
    return;
  }
  // Read wraps the value in one more variant than the signal does.
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(value))));
}

static void on_acquired(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  printf("ready\n");
  // Standard output to a pipe is block buffered, and without the flush a waiting test would not
  // see the line.
  fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  fprintf(stderr, "fake_settings_portal: could not own the portal's name\n");
  exit(1);
}

// Takes one line per call. End of input and a read error both quit the loop, which lets main
// return 0.
static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)condition, (void)data;
  gchar* line = NULL;
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  // Parsing stops at the newline, so "2\n" gives 2, while a line with no number gives 0 and is
  // still announced. The value is stored before the signal goes out, so a Read made in response
  // gets the new one.
  value = (guint32)strtoul(line, NULL, 10);
  g_free(line);
  g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(value)),
                                NULL);
  // Emitting only queues the message. Flushing first means "changed" is printed after the signal
  // has been written to the bus, though listeners may not have handled it yet.
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("changed\n");
  fflush(stdout);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  value = argc > 1 ? (guint32)strtoul(argv[1], NULL, 10) : 0;
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "fake_settings_portal: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  // The object is registered before the name is requested, so a client that finds the name owned
  // can already call Read.
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                    &vtable, NULL, NULL, NULL);
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_acquired, on_lost, NULL, NULL);
  GIOChannel* input = g_io_channel_unix_new(0);
  // G_IO_HUP also wakes on_input when the writer closes the pipe, and its read then ends the loop.
  g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_input, NULL);
  loop = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(loop);
  return 0;
}
