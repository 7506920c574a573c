// Light or dark: the page's style sheet follows WebKit's prefers-color-scheme, which follows the
// GTK theme's dark variant. The desktop's own preference, where it publishes one through the
// settings portal, is applied to GTK here, live; without a portal the GTK theme decides alone.
#pragma once

#include <glib.h>

#include <cstdint>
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

// Reads the desktop's preference and follows its changes for the life of the process. Call once,
// after GTK is initialised; returns at once, the portal answers later or never.
void follow_desktop();

}  // namespace narvi::color_scheme
