#pragma once
// The page's message boxes: GTK message dialogs, modal to the main window, answered through a
// callback when the user responds, never through a nested main loop.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "core/json_value.hpp"
#include "core/result.hpp"

namespace narvi {

struct MessageRequest {
  enum class Buttons { ok, ok_cancel, custom };
  std::string text;
  std::optional<std::string> title;
  std::string kind;  // "error", "warning"; anything else shows as information
  Buttons buttons = Buttons::ok;
  std::string yes, no, cancel;  // labels of the custom set
};

// Reads the page's arguments {text, title?, kind?, buttons?}.
Result<MessageRequest> read_message_request(const json::Value& args);

// The answer the page receives for a GTK response id.
std::string message_result(const MessageRequest& request, int response_id);

// Shows the dialog; `done` receives the result text once, on the main thread.
void show_message_dialog(GtkWindow* parent, const MessageRequest& request, std::function<void(std::string)> done);

}  // namespace narvi
