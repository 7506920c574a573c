// The host services' argument reading and replies, against a window that only records what it
// was asked to do.
#include "commands/host_services.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/json5.hpp"

namespace narvi {
namespace {

// Stands in for the real window. Calls become short texts in the order they arrive, and a message
// stays open until the test answers it.
class RecordingWindow final : public HostWindow {
 public:
  // Set to true to play a window that has already been destroyed while the page still sends calls.
  bool gone = false;
  std::vector<std::string> actions;
  std::optional<MessageRequest> shown;
  // The callback of the open message, kept so that the test decides when the user presses a
  // button.
  std::function<void(std::string)> answer;

  bool exists() const override { return !gone; }
  void set_title(const std::string& title) override { actions.push_back("title " + title); }
  void close_later() override { actions.push_back("close"); }
  void destroy_later() override { actions.push_back("destroy"); }
  void listen_for_close(bool listening) override {
    actions.push_back(listening ? "listen" : "unlisten");
  }
  void show_message(const MessageRequest& request, std::function<void(std::string)> done) override {
    shown = request;
    answer = std::move(done);
  }
};

class HostServices : public ::testing::Test {
 protected:
  RecordingWindow window;
  // Declared after window because it is built from it. The version text is what app_version must
  // give back.
  std::vector<HostServiceSpec> table = make_host_service_table(window, "4.5.6");

  // The replies sent for one call, in order (exactly one is expected).
  std::vector<Reply> call(std::string_view name, std::string_view args_json) {
    // The callback refers to this local vector, so calls made here must reply before they return.
    // A message that really opens keeps its callback for later, which is why the test of pressed
    // buttons calls handle_host_call itself.
    std::vector<Reply> replies;
    handle_host_call(table, name, *json5::parse(args_json),
                     [&](Reply r) { replies.push_back(std::move(r)); });
    return replies;
  }
  static std::string quoted(std::string_view text) { return to_json_text(std::string(text)); }
};

TEST_F(HostServices, EachServiceReadsItsArgumentsAndActsOnlyWhenTheyAreRight) {
  // Each row gives a call, its expected reply and what the window must have been asked to do. An
  // empty title is a valid text, while a missing one is refused. Custom buttons need `yes` and
  // `cancel`, with `no` optional, and the default may be `yes` or `cancel` but not `no`.
  const struct {
    const char* name;
    const char* args;
    bool ok;
    std::string json;
    std::vector<std::string> actions;
  } cases[] = {
      {"window_set_title", R"({"title":"Narvi — ä"})", true, "null", {"title Narvi — ä"}},
      {"window_set_title", R"({"title":""})", true, "null", {"title "}},
      {"window_set_title", "{}", false, quoted("window_set_title: `title` must be a text"), {}},
      {"window_set_title",
       R"({"title":5})",
       false,
       quoted("window_set_title: `title` must be a text"),
       {}},
      {"window_close", R"({"extra":1})", true, "null", {"close"}},
      {"window_destroy", "{}", true, "null", {"destroy"}},
      {"window_listen_close", R"({"listening":true})", true, "null", {"listen"}},
      {"window_listen_close", R"({"listening":false})", true, "null", {"unlisten"}},
      {"window_listen_close",
       R"({"listening":"yes"})",
       false,
       quoted("window_listen_close: `listening` must be a boolean"),
       {}},
      {"app_version", "{}", true, quoted("4.5.6"), {}},
      {"message", R"({"title":"x"})", false, quoted("message: `text` must be a text"), {}},
      {"message", R"({"text":"t","kind":3})", false, quoted("message: `kind` must be a text"), {}},
      {"message",
       R"({"text":"t","buttons":"YesNo"})",
       false,
       quoted("message: unknown button set"),
       {}},
      {"message",
       R"({"text":"t","buttons":{"yes":"Save","no":"Discard"}})",
       false,
       quoted("message: button `cancel` must be a text"),
       {}},
      {"message",
       R"({"text":"t","buttons":{"yes":"Overwrite","cancel":"Cancel","default":"no"}})",
       false,
       quoted("message: the default button must be \"yes\" or \"cancel\""),
       {}},
      {"message",
       R"({"text":"t","buttons":{"yes":5,"cancel":"Cancel"}})",
       false,
       quoted("message: button `yes` must be a text"),
       {}},
      {"window_move", "{}", false, quoted("Host service window_move not found"), {}},
      {"App_version", "{}", false, quoted("Host service App_version not found"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    // The window is shared by all rows, so what an earlier row recorded has to go first.
    window.actions.clear();
    const std::vector<Reply> replies = call(c.name, c.args);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].ok, c.ok);
    EXPECT_EQ(replies[0].json, c.json);
    // Comparing the whole list also proves that a refused call did nothing before it noticed the
    // bad argument.
    EXPECT_EQ(window.actions, c.actions);
  }
  // Checked once after the loop, which works because all the message rows above are refusals and
  // nothing resets `shown`.
  EXPECT_FALSE(window.shown) << "no dialog may open for unreadable arguments";
}

TEST_F(HostServices, MessageRepliesWithThePressedButtonOnceTheUserAnswers) {
  // Each row pairs a button set with the response the dialog ends with. Closing the dialog counts
  // as the most cautious button on offer: "Ok" when it is alone, otherwise the cancel button. For
  // custom buttons the reply is the label itself, such as "Don't save", and not the key `no`.
  const struct {
    const char* args;
    int response;
    std::string result;
  } cases[] = {
      {R"({"text":"t"})", message_response::ok, "Ok"},
      {R"({"text":"t","buttons":"Ok"})", message_response::closed, "Ok"},
      {R"({"text":"t","buttons":"OkCancel"})", message_response::ok, "Ok"},
      {R"({"text":"t","buttons":"OkCancel"})", message_response::cancel, "Cancel"},
      {R"({"text":"t","buttons":"OkCancel"})", message_response::closed, "Cancel"},
      {R"({"text":"t","buttons":{"yes":"Save","no":"Don't save","cancel":"Stay"}})",
       message_response::yes, "Save"},
      {R"({"text":"t","buttons":{"yes":"Save","no":"Don't save","cancel":"Stay"}})",
       message_response::no, "Don't save"},
      {R"({"text":"t","buttons":{"yes":"Save","no":"Don't save","cancel":"Stay"}})",
       message_response::closed, "Stay"},
      {R"({"text":"t","buttons":{"yes":"Overwrite","cancel":"Cancel","default":"cancel"}})",
       message_response::yes, "Overwrite"},
      {R"({"text":"t","buttons":{"yes":"Overwrite","cancel":"Cancel","default":"cancel"}})",
       message_response::custom_cancel, "Cancel"},
      {R"({"text":"t","buttons":{"yes":"Discard","cancel":"Restore"}})", message_response::closed,
       "Restore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " " + std::to_string(c.response));
    // Without the reset, the request of an earlier row would satisfy the check that this one
    // opened a dialog.
    window.shown.reset();
    std::vector<Reply> replies;
    handle_host_call(table, "message", *json5::parse(c.args),
                     [&](Reply r) { replies.push_back(std::move(r)); });
    ASSERT_TRUE(window.shown);
    EXPECT_TRUE(replies.empty()) << "the reply waits for the user";
    // The response number has a meaning only together with the request: the same `closed` gives
    // "Ok", "Cancel" or "Stay" depending on the buttons shown.
    window.answer(message_result(*window.shown, c.response));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].json, quoted(c.result));
  }
}

TEST_F(HostServices, MessageFieldsAreReadAsGiven) {
  // Null buttons count as absent and give the plain Ok set, and the unknown key `other` is
  // ignored.
  auto request = read_message_request(*json5::parse(
      R"({"text":"Body","title":"Heading","kind":"warning","buttons":null,"other":[1]})"));
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->text, "Body");
  EXPECT_EQ(request->title, "Heading");
  EXPECT_EQ(request->kind, "warning");
  EXPECT_EQ(request->buttons, MessageRequest::Buttons::ok);
  // The text must be present but may be empty. A null title reads like a missing one, and a
  // missing kind becomes an empty string, not an error.
  auto untitled = read_message_request(*json5::parse(R"({"text":"","title":null})"));
  ASSERT_TRUE(untitled.ok());
  EXPECT_EQ(untitled->title, std::nullopt);  // the dialog then shows the product name
  EXPECT_EQ(untitled->kind, "");

  // Two labelled buttons, and which one Return presses.
  auto two = read_message_request(*json5::parse(
      R"({"text":"t","buttons":{"yes":"Overwrite","cancel":"Cancel","default":"cancel"}})"));
  ASSERT_TRUE(two.ok()) << two.error();
  // The missing `no` label is what selects the two-button form; with all three labels, as below,
  // the request is `custom`.
  EXPECT_EQ(two->buttons, MessageRequest::Buttons::custom_two);
  EXPECT_TRUE(two->cancel_is_default);
  auto three = read_message_request(
      *json5::parse(R"({"text":"t","buttons":{"yes":"OK","no":"No","cancel":"Cancel"}})"));
  ASSERT_TRUE(three.ok()) << three.error();
  EXPECT_EQ(three->buttons, MessageRequest::Buttons::custom);
  // No `default` was given, so cancel is not the default button.
  EXPECT_FALSE(three->cancel_is_default);
}

TEST_F(HostServices, AGoneWindowRefusesMessagesButStillAnswersEveryCall) {
  window.gone = true;
  // A message needs an answer from the user, which a gone window can never deliver, so it is
  // refused at once and the page is not left waiting.
  EXPECT_EQ(call("message", R"({"text":"t"})")[0].json, quoted("the window is gone"));
  EXPECT_FALSE(window.shown);
  const std::vector<Reply> title = call("window_set_title", R"({"title":"x"})");
  ASSERT_EQ(title.size(), 1u);
  // Unlike a message, a title change on a gone window is simply skipped: the reply is ok, and
  // nothing reaches the window.
  EXPECT_TRUE(title[0].ok);
  EXPECT_TRUE(window.actions.empty());
}

// The route is started by the first call that asks for it, not by building the table; a start
// that fails reaches the page as its text, and a program without a route says so.
TEST_F(HostServices, MediaRouteGivesTheBaseOnlyWhenAskedAndItsFailuresAsText) {
  int starts = 0;
  // The starter below captures this by reference, so assigning a failure later changes the next
  // answer without building a new table.
  Result<std::string> answer = std::string("http://127.0.0.1:4711/ab12/");
  table = make_host_service_table(window, "4.5.6", [&]() -> Result<std::string> {
    ++starts;
    return answer;
  });
  EXPECT_EQ(starts, 0);
  std::vector<Reply> replies = call("get_media_route", "{}");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].ok);
  // The base comes wrapped in an object, not as a bare string like the version.
  EXPECT_EQ(replies[0].json, R"({"base":"http://127.0.0.1:4711/ab12/"})");
  EXPECT_EQ(starts, 1);

  // The same table is asked again and must pass on the new failure, so an earlier success doesn't
  // hide it.
  answer = fail("cannot start the media route: Address family not supported");
  replies = call("get_media_route", "{}");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(replies[0].json, quoted("cannot start the media route: Address family not supported"));

  // Built without a starter. The service name is still known, so the error differs from the "not
  // found" given for unknown names.
  table = make_host_service_table(window, "4.5.6");
  replies = call("get_media_route", "{}");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(replies[0].json, quoted("this program has no media route"));
}

}  // namespace
}  // namespace narvi
