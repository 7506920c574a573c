#pragma once
// The host services the page may use besides the commands: its window (title, close, destroy,
// close requests), native message boxes, the application's version and the media route's
// address. One table, like the commands: each entry reads its arguments and returns the work that
// answers the call. Nothing here knows GTK: the desktop window implements HostWindow.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/router.hpp"
#include "core/json_value.hpp"
#include "core/result.hpp"

namespace narvi {

struct MessageRequest {
  // custom: three labelled buttons; custom_two: the yes and cancel ones only.
  enum class Buttons { ok, ok_cancel, custom, custom_two };
  std::string text;
  std::optional<std::string> title;
  std::string kind;  // "error", "warning"; anything else shows as information
  Buttons buttons = Buttons::ok;
  std::string yes, no, cancel;  // labels of the custom sets
  // Which custom button Return presses: the yes one unless the page names the cancel one.
  bool cancel_is_default = false;
};

// How a message box was answered: the toolkit's ids for OK, Cancel and closing the box, and
// ids of our own for the three custom buttons.
namespace message_response {
inline constexpr int ok = -5;
inline constexpr int cancel = -6;
inline constexpr int closed = -4;
inline constexpr int yes = 1;
inline constexpr int no = 2;
inline constexpr int custom_cancel = 3;
}  // namespace message_response

// Reads the page's arguments {text, title?, kind?, buttons?}. `buttons` is "Ok", "OkCancel", or the
// labels {yes, no, cancel} of three buttons, or {yes, cancel} of two; with labels, `default` may
// name the button that Return presses ("yes", the default, or "cancel"). Closing the dialog
// answers the cancel label.
Result<MessageRequest> read_message_request(const json::Value& args);

// The answer the page receives for a response id.
std::string message_result(const MessageRequest& request, int response_id);

// What the services act on. Every call comes on the main thread.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  // False when the window is gone.
  virtual bool exists() const = 0;
  virtual void set_title(const std::string& title) = 0;
  // Both act after the reply has been sent: the page may be gone once they have.
  virtual void close_later() = 0;    // raises a close request, like the window manager's control
  virtual void destroy_later() = 0;  // closes at once, no close request
  virtual void listen_for_close(bool listening) = 0;
  // `done` receives the result text once, when the user answers.
  virtual void show_message(const MessageRequest& request,
                            std::function<void(std::string)> done) = 0;
};

using HostWork = std::function<void(std::function<void(Reply)> done)>;

struct HostServiceSpec {
  std::string_view name;
  std::function<Result<HostWork>(const json::Value& args)> prepare;
};

// Where the page's media elements load play-root files from: the route's base URL, started on
// the first call. Only the desktop app has one.
using MediaRouteBase = std::function<Result<std::string>()>;

// `window` and `version` outlive the table. Without `media_route`, get_media_route answers that
// there is none.
std::vector<HostServiceSpec> make_host_service_table(HostWindow& window, std::string_view version,
                                                     MediaRouteBase media_route = {});

// Answers a host call exactly once through `done`; an unknown name is "Host service {} not found".
void handle_host_call(std::span<const HostServiceSpec> table, std::string_view name,
                      const json::Value& args, std::function<void(Reply)> done);

}  // namespace narvi
