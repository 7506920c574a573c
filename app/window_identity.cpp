#include "app/window_identity.hpp"

#include <string>
#include <string_view>

#include "app/identity.hpp"
#include "app/page_table.hpp"
#include "core/gobject_handle.hpp"

namespace narvi {

namespace {

// An install under a prefix of its own (/opt/narvi, a test's temporary folder) is not on the
// icon theme's path; its icons sit at <prefix>/share/icons beside <prefix>/bin. A program run
// from its build folder has no such neighbour and looks nowhere else.
void add_own_prefix_icons(GtkIconTheme* theme) {
  char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return;
  char* bin = g_path_get_dirname(exe);
  char* bin_name = g_path_get_basename(bin);
  char* prefix = g_path_get_dirname(bin);
  char* icons = g_build_filename(prefix, "share", "icons", nullptr);
  if (std::string(bin_name) == "bin" && g_file_test(icons, G_FILE_TEST_IS_DIR)) {
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &path, &count);
    bool known = false;
    for (gint i = 0; i < count && !known; ++i) known = std::string(path[i]) == icons;
    g_strfreev(path);
    if (!known) gtk_icon_theme_append_search_path(theme, icons);
  }
  g_free(icons);
  g_free(prefix);
  g_free(bin_name);
  g_free(bin);
  g_free(exe);
}

// The page's own icon, for a program that runs from its build folder without an install.
void set_embedded_icon(GtkWindow* window) {
  const EmbeddedFile* icon = nullptr;
  for (const EmbeddedFile& file : page_files())
    if (std::string_view(file.path) == "icon.png") icon = &file;
  if (icon == nullptr) return;
  const auto bytes = decompress(*icon);
  if (!bytes) return;
  const ObjectHandle<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()),
                              bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
      gtk_window_set_icon(window, pixbuf);
  }
}

}  // namespace

void apply_window_identity(GtkWindow* window) {
  // WM_CLASS is (program name, program class); GTK would make the class "Narvi-author". Both
  // parts equal to the executable's name match the launcher entry whichever part a desktop
  // compares, and on Wayland the program name is the app id. A window takes the class when it
  // is made, so the one already made is told directly (the call's deprecation warns against
  // other names than the program's, which these are).
  gdk_set_program_class(identity::kExecutableName);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(window, identity::kExecutableName, identity::kExecutableName);
  G_GNUC_END_IGNORE_DEPRECATIONS

  // The installed icon, at every size the theme holds; without an install, the page's own.
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  add_own_prefix_icons(theme);
  if (gtk_icon_theme_has_icon(theme, identity::kApplicationId)) {
    gtk_window_set_default_icon_name(identity::kApplicationId);
    gtk_window_set_icon_name(window, identity::kApplicationId);
  } else {
    set_embedded_icon(window);
  }
}

}  // namespace narvi
