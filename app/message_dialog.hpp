#pragma once
// The page's message boxes: GTK message dialogs, modal to the main window, answered through a
// callback when the user responds, never through a nested main loop.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "commands/host_services.hpp"

namespace narvi {

// Shows the dialog; `done` receives the result text once, on the main thread, unless the dialog
// goes away with its parent unanswered.
void show_message_dialog(GtkWindow* parent, const MessageRequest& request,
                         std::function<void(std::string)> done);

}  // namespace narvi
