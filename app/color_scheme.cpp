#include "app/color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>

namespace narvi::color_scheme {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// Lives as long as the process: the portal may speak at any time until the very end.
struct Follower {
  GtkSettings* settings = nullptr;
  gboolean theme_default = FALSE;
  GDBusProxy* proxy = nullptr;
};

void apply(Follower& follower, Preference preference) {
  g_object_set(follower.settings, kPreferDark, prefer_dark(preference, follower.theme_default) ? TRUE : FALSE,
               nullptr);
}

void on_portal_signal(GDBusProxy*, const gchar*, const gchar* signal, GVariant* parameters, gpointer data) {
  if (std::strcmp(signal, "SettingChanged") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
    return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::strcmp(name_space, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
    if (auto preference = from_variant(value)) apply(*static_cast<Follower*>(data), *preference);
  }
  g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
  if (reply == nullptr) {
    // No portal, or one without this setting: the GTK theme keeps deciding.
    g_error_free(error);
    return;
  }
  if (auto preference = from_variant(reply)) apply(*static_cast<Follower*>(data), *preference);
  g_variant_unref(reply);
}

void on_proxy(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
  if (proxy == nullptr) {
    // No session bus (a bare X server, a container): nothing to follow.
    g_error_free(error);
    return;
  }
  auto* follower = static_cast<Follower*>(data);
  follower->proxy = proxy;
  // Subscribed before reading, so a change between the two is not missed.
  g_signal_connect(proxy, "g-signal", G_CALLBACK(on_portal_signal), follower);
  // Read rather than ReadOne: every version of the portal has it.
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                    on_read, follower);
}

}  // namespace

Preference from_portal_value(std::uint32_t value) {
  switch (value) {
    case 1:
      return Preference::prefer_dark;
    case 2:
      return Preference::prefer_light;
    default:
      return Preference::none;
  }
}

std::optional<Preference> from_variant(GVariant* value) {
  if (value == nullptr) return std::nullopt;
  // A reply tuple of one value, and variants inside variants, are opened down to the number.
  GVariant* current = g_variant_ref(value);
  for (int depth = 0; depth < 4; ++depth) {
    GVariant* inner = nullptr;
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
      inner = g_variant_get_variant(current);
    } else if (g_variant_is_of_type(current, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(current) == 1) {
      inner = g_variant_get_child_value(current, 0);
    } else {
      break;
    }
    g_variant_unref(current);
    current = inner;
  }
  std::optional<Preference> preference;
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) preference = from_portal_value(g_variant_get_uint32(current));
  g_variant_unref(current);
  return preference;
}

bool prefer_dark(Preference preference, bool theme_default) {
  switch (preference) {
    case Preference::prefer_dark:
      return true;
    case Preference::prefer_light:
      return false;
    case Preference::none:
      break;
  }
  return theme_default;
}

void follow_desktop() {
  static Follower follower;
  if (follower.settings != nullptr) return;
  follower.settings = gtk_settings_get_default();
  if (follower.settings == nullptr) return;
  g_object_get(follower.settings, kPreferDark, &follower.theme_default, nullptr);
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, kPortalName,
                           kPortalPath, kSettingsInterface, nullptr, on_proxy, &follower);
}

}  // namespace narvi::color_scheme
