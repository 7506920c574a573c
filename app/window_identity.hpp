#pragma once
// How the desktop recognises the main window: by the class that the launcher entry names as
// StartupWMClass, and by the icon that the entry names (the page's own icon when not installed).
#include <gtk/gtk.h>

namespace narvi {

// Call before the window is first shown: the class is written when the window is realized.
void apply_window_identity(GtkWindow* window);

}  // namespace narvi
