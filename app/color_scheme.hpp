// Light or dark: the page's style sheet follows WebKit's prefers-color-scheme, which follows the
// GTK theme's dark variant. The desktop's own preference, where it publishes one through the
// settings portal, is applied to GTK here, live; without a portal the GTK theme decides alone.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace narvi::color_scheme {

// The portal's "color-scheme" of the "org.freedesktop.appearance" namespace.
enum class Preference { none, prefer_dark, prefer_light };

// 0 none, 1 prefer dark, 2 prefer light; a value this program does not know counts as none.
Preference from_portal_value(std::uint32_t value);

// The setting as the portal hands it over: a uint32, wrapped in one variant by SettingChanged
// and in two by Read. Anything else gives nothing.
std::optional<Preference> from_variant(GVariant* value);

// GTK's gtk-application-prefer-dark-theme for a preference; `theme_default` is that setting as
// the GTK theme had it before the portal was heard, which "none" gives back.
bool prefer_dark(Preference preference, bool theme_default);

// Listens to the settings portal on a bus: `apply` gets the preference read at the start and
// every change after it, on the thread of the default main context. Without a bus or a portal
// it is never called. Listening ends when the follower is destroyed.
class PortalFollower {
 public:
  // `connection` null means the session bus.
  PortalFollower(GDBusConnection* connection, std::function<void(Preference)> apply);
  ~PortalFollower();
  PortalFollower(const PortalFollower&) = delete;
  PortalFollower& operator=(const PortalFollower&) = delete;

 private:
  static void on_proxy(GObject* source, GAsyncResult* result, gpointer data);
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);
  static void on_signal(GDBusProxy* proxy, const gchar* sender, const gchar* signal,
                        GVariant* parameters, gpointer data);

  std::function<void(Preference)> apply_;
  GCancellable* cancellable_;
  GDBusProxy* proxy_ = nullptr;
};

// Applies the desktop's preference to GTK and follows its changes for the life of the process.
// Call once, after GTK is initialised; returns at once, the portal answers later or never.
void follow_desktop();

}  // namespace narvi::color_scheme
