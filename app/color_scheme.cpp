/*
 * Carries the desktop's light or dark preference from the settings portal into a GTK property. The
 * follower creates a proxy asynchronously, subscribes to its signals, then sends one read; the
 * read's reply and later change signals both go through from_variant to the same apply callback.
 * The callbacks receive the follower as a plain pointer, so a cancelled call must return before
 * using it.
 */
#include "app/color_scheme.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <utility>

namespace narvi::color_scheme {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

}  // namespace

Preference from_portal_value(std::uint32_t value) {
  switch (value) {
    case 1: return Preference::prefer_dark;
    case 2: return Preference::prefer_light;
    default: return Preference::none;
  }
}

// The value stays the caller's; the loop works on references of its own. Read's reply holding 1
// takes three rounds: the tuple, the outer variant and the inner one are opened, and the uint32
// left becomes prefer_dark. Four rounds are the limit, so anything nested deeper ends on a type
// other than uint32 and gives nothing.
std::optional<Preference> from_variant(GVariant* value) {
  if (value == nullptr) return std::nullopt;
  // A reply tuple of one value, and variants inside variants, are opened down to the number.
  GVariant* current = g_variant_ref(value);
  for (int depth = 0; depth < 4; ++depth) {
    GVariant* inner = nullptr;
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
      inner = g_variant_get_variant(current);
    } else if (g_variant_is_of_type(current, G_VARIANT_TYPE_TUPLE) &&
               g_variant_n_children(current) == 1) {
      inner = g_variant_get_child_value(current, 0);
    } else {
      break;
    }
    // The inner value has its own reference, so its container can be let go before the next round.
    g_variant_unref(current);
    current = inner;
  }
  std::optional<Preference> preference;
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32))
    preference = from_portal_value(g_variant_get_uint32(current));
  g_variant_unref(current);
  return preference;
}

bool prefer_dark(Preference preference, bool theme_default) {
  switch (preference) {
    case Preference::prefer_dark: return true;
    case Preference::prefer_light: return false;
    case Preference::none: break;
  }
  return theme_default;
}

PortalFollower::PortalFollower(GDBusConnection* connection, std::function<void(Preference)> apply)
    : apply_(std::move(apply)), cancellable_(g_cancellable_new()) {
  // The setting arrives through Read and SettingChanged, not through D-Bus properties, so loading
  // those would only add a bus call.
  constexpr auto flags = G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES;
  if (connection != nullptr) {
    g_dbus_proxy_new(connection, flags, nullptr, kPortalName, kPortalPath, kSettingsInterface,
                     cancellable_, on_proxy, this);
  } else {
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, flags, nullptr, kPortalName, kPortalPath,
                             kSettingsInterface, cancellable_, on_proxy, this);
  }
}

// Cancelling makes a pending proxy creation or read finish with an error, and both callbacks
// return on an error without touching the follower. The signal handler is disconnected explicitly
// because dropping this reference need not be what ends the proxy.
PortalFollower::~PortalFollower() {
  g_cancellable_cancel(cancellable_);
  if (proxy_ != nullptr) {
    g_signal_handlers_disconnect_by_data(proxy_, this);
    g_object_unref(proxy_);
  }
  g_object_unref(cancellable_);
}

void PortalFollower::on_proxy(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_finish(result, &error);
  if (proxy == nullptr) {
    // No session bus (a bare X server, a container), or the follower is gone: nothing to follow.
    g_error_free(error);
    return;
  }
  // Taken only after the error check: when the call was cancelled, the pointer may refer to a
  // destroyed follower.
  auto* self = static_cast<PortalFollower*>(data);
  self->proxy_ = proxy;
  // Subscribed before reading, so that a change between the two is not missed.
  g_signal_connect(proxy, "g-signal", G_CALLBACK(on_signal), self);
  // Read rather than ReadOne: every version of the portal has it.
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE,
                    -1, self->cancellable_, on_read, self);
}

void PortalFollower::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
  if (reply == nullptr) {
    // No portal, one without this setting, or the follower is gone: the GTK theme keeps deciding.
    g_error_free(error);
    return;
  }
  if (auto preference = from_variant(reply))
    static_cast<PortalFollower*>(data)->apply_(*preference);
  g_variant_unref(reply);
}

void PortalFollower::on_signal(GDBusProxy*, const gchar*, const gchar* signal, GVariant* parameters,
                               gpointer data) {
  // The handler gets whatever signal the proxy receives, so name and type are checked before
  // unpacking; g_variant_get requires a value that matches its format.
  if (std::strcmp(signal, "SettingChanged") != 0 ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
    return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The two strings point into the parameters and are not freed. The value comes with a reference
  // of its own, released below whether or not the key matched.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::strcmp(name_space, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
    if (auto preference = from_variant(value))
      static_cast<PortalFollower*>(data)->apply_(*preference);
  }
  g_variant_unref(value);
}

// The GTK value is read before the follower exists, because the callback later overwrites that
// same property. With a theme default of FALSE, a portal value of 1 sets TRUE, and a later 0
// brings FALSE back.
void follow_desktop() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gboolean theme_default = FALSE;
  g_object_get(settings, kPreferDark, &theme_default, nullptr);
  // Kept until the process ends, never torn down: the desktop may speak at any time until then.
  static PortalFollower* follower =
      new PortalFollower(nullptr, [settings, theme_default](Preference preference) {
        g_object_set(settings, kPreferDark,
                     prefer_dark(preference, theme_default == TRUE) ? TRUE : FALSE, nullptr);
      });
  static_cast<void>(follower);
}

}  // namespace narvi::color_scheme
