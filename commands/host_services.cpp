/*
 * Turns a named call from the page into a reply in two stages. handle_host_call finds the row by
 * name and runs its prepare, which checks the JSON arguments and either fails with a text or
 * returns a HostWork; that work then acts on the window and answers through done. The table's
 * lambdas share one HostWindow pointer. A message box takes the longest path: read_message_request
 * fills a MessageRequest, show_message displays it, and the answer text comes back through a
 * callback. message_result turns a response id back into a button's text from the same request.
 */
#include "commands/host_services.hpp"

#include <nlohmann/json.hpp>

namespace narvi {

namespace {

// An absent key and an explicit null both give an empty optional; only a present value of another
// type fails. Callers therefore test the Result first and the optional inside it second.
Result<std::optional<std::string>> optional_text(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail("message: `" + std::string(key) + "` must be a text");
  return std::optional<std::string>(value->as_string());
}

template <class Body>
std::function<Result<HostWork>(const json::Value&)> without_args(Body body) {
  // Whatever arguments the page sends are ignored, so these services have nothing to refuse while
  // preparing.
  return [body](const json::Value&) -> Result<HostWork> { return HostWork(body); };
}

}  // namespace

Result<MessageRequest> read_message_request(const json::Value& args) {
  MessageRequest request;
  const json::Value* text = args.find("text");
  if (text == nullptr || !text->is_string()) return fail("message: `text` must be a text");
  request.text = text->as_string();

  auto title = optional_text(args, "title");
  if (!title) return fail(title.error());
  request.title = *title;
  auto kind = optional_text(args, "kind");
  if (!kind) return fail(kind.error());
  request.kind = kind->value_or("");

  const json::Value* buttons = args.find("buttons");
  if (buttons == nullptr || buttons->is_null()) {
    request.buttons = MessageRequest::Buttons::ok;
  } else if (buttons->is_string() && buttons->as_string() == "Ok") {
    request.buttons = MessageRequest::Buttons::ok;
  } else if (buttons->is_string() && buttons->as_string() == "OkCancel") {
    request.buttons = MessageRequest::Buttons::ok_cancel;
  } else if (buttons->is_object()) {
    // Without a "no" label (and only then) the set has two buttons.
    const bool two = buttons->find("no") == nullptr && buttons->find("cancel") != nullptr;
    // {"yes": "Save", "cancel": "Back"} gives custom_two. {"yes": "Save"} alone gives custom, and
    // the loop below then fails on the missing "no".
    request.buttons = two ? MessageRequest::Buttons::custom_two : MessageRequest::Buttons::custom;
    for (auto [key, label] :
         {std::pair{"yes", &request.yes}, {"no", &request.no}, {"cancel", &request.cancel}}) {
      // The labels are told apart by address, since the loop writes through these pointers;
      // request.no stays empty for a two-button set.
      if (two && label == &request.no) continue;
      const json::Value* value = buttons->find(key);
      if (value == nullptr || !value->is_string())
        return fail(std::string("message: button `") + key + "` must be a text");
      *label = value->as_string();
    }
    // Read for labelled sets only. "no" is refused as a default even when that button exists.
    if (const json::Value* preferred = buttons->find("default")) {
      if (!preferred->is_string() ||
          (preferred->as_string() != "yes" && preferred->as_string() != "cancel"))
        return fail("message: the default button must be \"yes\" or \"cancel\"");
      request.cancel_is_default = preferred->as_string() == "cancel";
    }
  } else {
    return fail("message: unknown button set");
  }
  return request;
}

// An id that is not tested for falls to the cancelling answer: closed (-4) gives "Cancel" for
// ok_cancel and the cancel label for the custom sets. A box with only OK answers "Ok" whatever the
// id.
std::string message_result(const MessageRequest& request, int response_id) {
  switch (request.buttons) {
    case MessageRequest::Buttons::ok: return "Ok";
    case MessageRequest::Buttons::ok_cancel:
      return response_id == message_response::ok ? "Ok" : "Cancel";
    case MessageRequest::Buttons::custom:
    case MessageRequest::Buttons::custom_two:
      if (response_id == message_response::yes) return request.yes;
      if (response_id == message_response::no) return request.no;
      return request.cancel;
  }
  return "Cancel";
}

std::vector<HostServiceSpec> make_host_service_table(HostWindow& window, std::string_view version,
                                                     MediaRouteBase media_route) {
  HostWindow* w = &window;
  return {
      {"window_set_title",
       [w](const json::Value& args) -> Result<HostWork> {
         const json::Value* title = args.find("title");
         if (title == nullptr || !title->is_string())
           return fail("window_set_title: `title` must be a text");
         // The work owns a copy of the title, so it does not depend on args when it runs. A window
         // that is gone is no error here: the title is dropped and the page still gets null.
         return HostWork([w, text = title->as_string()](auto done) {
           if (w->exists()) w->set_title(text);
           done(ok_reply("null"));
         });
       }},
      {"window_close", without_args([w](auto done) {
         done(ok_reply("null"));
         w->close_later();
       })},
      {"window_destroy", without_args([w](auto done) {
         done(ok_reply("null"));
         w->destroy_later();
       })},
      {"window_listen_close",
       [w](const json::Value& args) -> Result<HostWork> {
         const json::Value* listening = args.find("listening");
         if (listening == nullptr || !listening->is_bool())
           return fail("window_listen_close: `listening` must be a boolean");
         return HostWork([w, on = listening->as_bool()](auto done) {
           w->listen_for_close(on);
           done(ok_reply("null"));
         });
       }},
      {"message",
       [w](const json::Value& args) -> Result<HostWork> {
         auto request = read_message_request(args);
         if (!request) return fail(std::move(request).error());
         return HostWork([w, request = std::move(*request)](std::function<void(Reply)> done) {
           if (!w->exists()) return done(error_reply("the window is gone"));
           // The callback holds its own copy of done, because the user's answer may come after
           // this work has returned.
           w->show_message(request,
                           [done](std::string result) { done(ok_reply(to_json_text(result))); });
         });
       }},
      {"app_version",
       without_args([version](auto done) { done(ok_reply(to_json_text(std::string(version)))); })},
      {"get_media_route", without_args([media_route = std::move(media_route)](auto done) {
         // An empty std::function throws when called, and empty is this parameter's default, so it
         // is tested first.
         if (!media_route) return done(error_reply("this program has no media route"));
         Result<std::string> base = media_route();
         if (!base) return done(error_reply(base.error()));
         done(ok_reply("{\"base\":" + to_json_text(*base) + "}"));
       })},
  };
}

void handle_host_call(std::span<const HostServiceSpec> table, std::string_view name,
                      const json::Value& args, std::function<void(Reply)> done) {
  for (const HostServiceSpec& spec : table) {
    if (spec.name != name) continue;
    // Only a starting value: prepare's result replaces it, and a throw leaves through the catch,
    // so this empty text is not sent.
    Result<HostWork> work = fail(std::string());
    try {
      // done has not been moved yet at this point, so the catch can still answer with it.
      work = spec.prepare(args);
    } catch (const std::exception& error) {
      return done(error_reply("Host service " + std::string(name) +
                              " failed unexpectedly: " + error.what()));
    }
    if (!work) return done(error_reply(work.error()));
    // Returning here keeps the not-found reply below from being sent as a second answer.
    return (*work)(std::move(done));
  }
  done(error_reply("Host service " + std::string(name) + " not found"));
}

}  // namespace narvi
