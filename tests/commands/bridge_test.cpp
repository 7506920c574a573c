#include "commands/bridge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/router.hpp"
#include "commands/serial_queue.hpp"
#include "commands/worker_pool.hpp"

namespace narvi {
namespace {

using namespace std::chrono_literals;

// What the commands and host calls of a test saw: the order they were asked for in, and whether
// any message was read on the thread that handed it to the reader.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> ran;   // serial commands, as they ran
  std::vector<std::string> host;  // host calls, as they were handed on
  std::atomic<bool> read_on_caller{false};
  std::thread::id caller = std::this_thread::get_id();

  void note_reader_thread() {
    if (std::this_thread::get_id() == caller) read_on_caller = true;
  }
};

// Collects replies and waits for a number of them.
struct Replies {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> texts;

  std::function<void(Reply)> sink() {
    return [this](Reply reply) {
      const std::lock_guard lock(mutex);
      texts.push_back(encode_reply(reply));
      arrived.notify_all();
    };
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(arrived.wait_for(lock, 30s, [&] { return texts.size() >= count; }))
        << texts.size() << " of " << count << " replies";
    return texts;
  }
};

std::string message(int id, std::string_view kind, std::string_view name, std::string_view args) {
  std::string text = "{\"id\":" + std::to_string(id) + ",\"kind\":\"";
  text.append(kind).append("\",\"name\":\"").append(name).append("\",\"args\":").append(args);
  return text + "}";
}

// A copy as large as a big show's, written as the page's client writes it: a JSON text inside a
// JSON string, every quote escaped.
std::string large_copy_args(int n) {
  std::string document = "{\"playlist\":[";
  for (int i = 0; i < 20000; ++i)
    document += (i > 0 ? "," : "") + std::string("{\"id\":\"item ") + std::to_string(i) +
                "\",\"file\":\"videos/clip.mp4\",\"next\":null}";
  document += "]}";
  return "{\"n\":\"" + std::to_string(n) + "\",\"document\":" + to_json_text(document) + "}";
}

class BridgeReaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    reader_.stop();
    queue_.stop();
    workers_.stop();
  }

  // A serial command that notes when it runs, by its argument `n`; and one that only reads a
  // required text, for the argument errors.
  Prepare noting(std::string name) {
    return [this, name](const json::Value& args) -> Result<Work> {
      seen_.note_reader_thread();
      auto n = read_text_arg(args, name, "n");
      if (!n) return fail(std::move(n).error());
      return Work([this, entry = name + " " + *n] {
        const std::lock_guard lock(seen_.mutex);
        seen_.ran.push_back(entry);
        return ok_reply("null");
      });
    };
  }

  Seen seen_;
  const CommandSpec table_[2] = {
      {"keep_unsaved_copy", Runs::serial, noting("keep_unsaved_copy")},
      {"discard_unsaved_copy", Runs::serial, noting("discard_unsaved_copy")},
  };
  SerialQueue queue_;
  WorkerPool workers_;
  const Router router_{table_, queue_, workers_};
  BridgeReader reader_{[this](BridgeCall& call, std::function<void(Reply)> done) {
                         router_.handle(call.name, call.args, std::move(done));
                       },
                       [this](BridgeCall& call, std::function<void(Reply)> done) {
                         seen_.note_reader_thread();
                         {
                           const std::lock_guard lock(seen_.mutex);
                           seen_.host.push_back(call.name);
                         }
                         done(call.name == "app_version"
                                  ? ok_reply("\"1\"")
                                  : error_reply("Host service " + call.name + " not found"));
                       }};
};

// Large copies and the small calls between them are read off the caller's thread, yet serial
// commands run, and host calls are handed on, in the order they were sent: a small removal sent
// after a large copy never runs before it, though it takes far less to read.
TEST_F(BridgeReaderTest, ReadsOffTheCallersThreadKeepingTheOrderOfSerialAndHostCalls) {
  Replies replies;
  std::vector<std::string> expected_ran, expected_host;
  int id = 0;
  for (int n = 0; n < 12; ++n) {
    const std::string number = std::to_string(n);
    reader_.read(message(++id, "command", "keep_unsaved_copy", large_copy_args(n)), replies.sink());
    expected_ran.push_back("keep_unsaved_copy " + number);
    reader_.read(message(++id, "command", "discard_unsaved_copy", "{\"n\":\"" + number + "\"}"),
                 replies.sink());
    expected_ran.push_back("discard_unsaved_copy " + number);
    reader_.read(message(++id, "host", n % 2 ? "app_version" : "window_set_title", "{}"),
                 replies.sink());
    expected_host.push_back(n % 2 ? "app_version" : "window_set_title");
  }
  replies.wait_for(static_cast<std::size_t>(id));
  const std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.ran, expected_ran);
  EXPECT_EQ(seen_.host, expected_host);
  EXPECT_FALSE(seen_.read_on_caller) << "a message was read on the thread that received it";
}

// Every text that is not a call, and every call the router or the host services refuse, is
// answered with the same error as when messages were read where they arrived.
TEST_F(BridgeReaderTest, AnswersEveryRefusalWithItsErrorText) {
  struct Case {
    std::string text;
    std::string reply;
  };
  const auto refusal = [](std::string_view text) {
    return encode_reply(error_reply(parse_bridge_message(text).error()));
  };
  const std::vector<Case> cases = {
      {"", refusal("")},
      {"[1,2]", R"(E"malformed bridge message: not an object")"},
      {R"({"kind":"command","name":"x"})",
       R"(E"malformed bridge message: args must be an object")"},
      {R"({"kind":"shell","name":"x","args":{}})", R"(E"malformed bridge message: unknown kind")"},
      {R"({"kind":"command","name":5,"args":{}})",
       R"(E"malformed bridge message: kind and name must be texts")"},
      {R"({"kind":"command","name":"x","args":{})",
       refusal(R"({"kind":"command","name":"x","args":{})")},
      {std::string("\x00\xff\xfe", 3), refusal(std::string("\x00\xff\xfe", 3))},
      {std::string(kMaxBridgeMessage + 1, ' '), R"(E"bridge message too large")"},
      {message(1, "command", "nope", "{}"), R"(E"Command nope not found")"},
      {message(2, "command", "discard_unsaved_copy", "{}"),
       R"(E"invalid args `n` for command `discard_unsaved_copy`: command discard_unsaved_copy missing required key n")"},
      {message(3, "command", "discard_unsaved_copy", R"({"n":7})"),
       R"(E"invalid args `n` for command `discard_unsaved_copy`: invalid type: integer `7`, expected a string")"},
      {message(4, "host", "nope", "{}"), R"(E"Host service nope not found")"},
  };
  for (const Case& c : cases) {
    std::promise<std::string> reply;
    reader_.read(c.text, [&reply](Reply r) { reply.set_value(encode_reply(r)); });
    auto future = reply.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready) << c.text.substr(0, 60);
    EXPECT_EQ(future.get(), c.reply) << c.text.substr(0, 60);
  }
}

// Stopping hands on every message that came before (a save asked for before the window closed
// still reaches its queue); a message after that is dropped, never answered.
TEST_F(BridgeReaderTest, StoppingHandsOnWhatCameBeforeAndDropsWhatComesAfter) {
  Replies replies;
  for (int n = 0; n < 5; ++n)
    reader_.read(message(n, "command", "keep_unsaved_copy", large_copy_args(n)), replies.sink());
  reader_.stop();
  std::atomic<bool> answered_late{false};
  reader_.read(message(9, "command", "discard_unsaved_copy", R"({"n":"9"})"),
               [&](Reply) { answered_late = true; });
  queue_.stop();
  EXPECT_EQ(replies.wait_for(5).size(), 5u);
  const std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.ran.size(), 5u);
  EXPECT_FALSE(answered_late);
}

// A long message comes in numbered parts; the last one completes it, and the reader reads the
// parts as one text.
TEST_F(BridgeReaderTest, LongMessagesArriveInPartsAndAreReadAsOne) {
  const auto part = [](std::string text) {
    auto owned = std::make_shared<std::string>(std::move(text));
    const std::size_t size = owned->size();
    return BridgeReader::Part{std::shared_ptr<const char>(owned, owned->data()), size};
  };
  struct Header {
    std::string text;
    std::optional<PartHeader> header;
  };
  const Header headers[] = {
      {"part:0:{\"id\"", PartHeader{0, false, 7}},
      {"end:12:}", PartHeader{12, true, 7}},
      {"part:3:", PartHeader{3, false, 7}},
      {"{\"id\":1}", std::nullopt},
      {"part::x", std::nullopt},
      {"part:1x:x", std::nullopt},
      {"part:12345678901:x", std::nullopt},
      {"piece:1:2", std::nullopt},
  };
  for (const Header& h : headers) {
    const std::optional<PartHeader> header = read_part_header(h.text);
    ASSERT_EQ(header.has_value(), h.header.has_value()) << h.text;
    if (!header) continue;
    EXPECT_EQ(header->index, h.header->index) << h.text;
    EXPECT_EQ(header->last, h.header->last) << h.text;
    EXPECT_EQ(header->size, h.header->size) << h.text;
  }

  // Cut anywhere, a copy reaches its command whole; parts out of order are refused.
  const std::string whole = message(1, "command", "keep_unsaved_copy", large_copy_args(7));
  MessageParts parts;
  std::vector<BridgeReader::Part> complete;
  const std::size_t cut = whole.size() / 3;
  for (std::size_t at = 0, index = 0; at < whole.size(); at += cut, ++index) {
    const bool last = at + cut >= whole.size();
    const std::string header = (last ? "end:" : "part:") + std::to_string(index) + ":";
    const std::string text = header + whole.substr(at, cut);
    auto added = parts.add(*read_part_header(text), part(text));
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added->empty(), !last);
    if (last) complete = std::move(*added);
  }
  std::promise<std::string> reply;
  reader_.read(std::move(complete), [&](Reply r) { reply.set_value(encode_reply(r)); });
  EXPECT_EQ(reply.get_future().get(), "Rnull");
  {
    const std::lock_guard lock(seen_.mutex);
    EXPECT_EQ(seen_.ran, std::vector<std::string>{"keep_unsaved_copy 7"});
  }

  ASSERT_TRUE(parts.add(*read_part_header("part:0:a"), part("part:0:a")).ok());
  auto skipped = parts.add(*read_part_header("end:2:c"), part("end:2:c"));
  ASSERT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.error(), "malformed bridge message: a part out of order");
  // A first part starts afresh whatever came before it.
  ASSERT_TRUE(parts.add(*read_part_header("part:0:a"), part("part:0:a")).ok());
  ASSERT_TRUE(parts.add(*read_part_header("part:0:[1"), part("part:0:[1")).ok());
  auto restarted = parts.add(*read_part_header("end:1:]"), part("end:1:]"));
  ASSERT_TRUE(restarted.ok());
  std::promise<std::string> refused;
  reader_.read(std::move(*restarted), [&](Reply r) { refused.set_value(encode_reply(r)); });
  EXPECT_EQ(refused.get_future().get(), R"(E"malformed bridge message: not an object")");

  // The bound holds for the parts together.
  const std::string half(kMaxBridgeMessage / 2 + 1, ' ');
  ASSERT_TRUE(parts.add(*read_part_header("part:0:"), part("part:0:" + half)).ok());
  auto too_large = parts.add(*read_part_header("end:1:"), part("end:1:" + half));
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error(), "bridge message too large");
}

}  // namespace
}  // namespace narvi
