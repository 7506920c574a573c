// Real-window tests: the asset scheme loaded through a WebKitWebView and the GTK choosers
// answered with xdotool. Run under with_xvfb.sh, one test per process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/gobject_handle.hpp"
#include "play_root/gui/asset_scheme.hpp"
#include "play_root/gui/gtk_file_dialogs.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/pickers.hpp"
#include "tests/play_root/fixture.hpp"

namespace narvi::play_root {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

// Drives a real WebKitWebView and real GTK choosers and checks what a page or a user gets from
// them. AssetView loads a page of our own origin and runs JavaScript in it: fetch and image_width
// both go through run_js, which turns the main loop until the script has answered. The chooser
// tests make the blocking call on one thread and work xdotool on another, while the test's own
// thread keeps the main loop turning so that the windows can react. A file is open to the page
// only once its folder has been added to the scope shared with the asset scheme.
constexpr const char* page_origin = "narvi://localhost";

// Turns the main loop until `done` holds or the time is up.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  // The limit is checked only between iterations: a callback that blocks is not interrupted. As
  // `done` is asked first, a condition that already holds returns true without turning the loop at
  // all.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps the iteration from blocking. Many conditions here are futures made ready by
    // another thread, which wakes no GLib source, so a blocking iteration could sleep past them.
    // The short sleep when nothing was dispatched keeps the loop from using a whole core.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs a command through the shell and gives back its standard output without trailing newlines
// and spaces. It blocks until the command ends, so the tests run the slow ones through std::async.
// The exit status is dropped: a command that failed and one that printed nothing both give "".
std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so a quote in the
// text closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The visible window with exactly this title, waiting for it to appear.
std::string find_window(const std::string& title) {
  // --sync waits until a window matches and `timeout` ends that wait after 15 s, below the 20 s of
  // spin_until, so a window that never comes shows up as an empty id and not as an expired wait.
  // --name takes a regular expression, hence the anchors; a title with special characters would be
  // read as a pattern.
  return shell("timeout 15 xdotool search --sync --onlyvisible --name " +
               quoted("^" + title + "$") + " 2>/dev/null | head -n1");
}

// Without --sync the search answers at once, so this can be polled from spin_until on the main
// thread to see a window go away.
bool window_exists(const std::string& title) {
  return !shell("xdotool search --onlyvisible --name " + quoted("^" + title + "$") + " 2>/dev/null")
              .empty();
}

// Works a chooser by keyboard: ctrl+l asks for the location entry, ctrl+a selects what it holds so
// that the typed path replaces it. `window` goes into the command unquoted and must be an id from
// find_window. This takes a second or more and needs the chooser to react meanwhile, so it must
// not run on the main thread.
void type_path_and_accept(const std::string& window, const std::string& path) {
  shell("xdotool windowfocus --sync " + window +
        " key alt+Home sleep 0.3 key ctrl+l sleep 0.2 key ctrl+a"
        " type --delay 20 " +
        quoted(path));
  // Return is sent by a second command, after a pause and with the focus asked for again, so that
  // it comes after the whole path.
  shell("sleep 0.3; xdotool windowfocus --sync " + window + " key Return");
}

void press(const std::string& window, const std::string& key) {
  shell("xdotool windowfocus --sync " + window + " key " + key);
}

// A web view showing a page of our own origin, with the asset scheme installed.
class AssetView : public ::testing::Test {
 protected:
  // Both schemes are registered on the context before the view that uses it is made and the page
  // is loaded.
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    // An ephemeral context keeps nothing on disk, so no cache or cookie passes from one test to
    // the next.
    context = ObjectHandle<WebKitWebContext>(webkit_web_context_new_ephemeral());
    // Answers each narvi: address with the same small page. Its content does not matter; it gives
    // the scripts an origin, the one handed to install_asset_scheme below.
    webkit_web_context_register_uri_scheme(
        context.get(), "narvi",
        [](WebKitURISchemeRequest* request, gpointer) {
          // Static because the memory stream does not copy the bytes and WebKit reads them after
          // this handler has returned. The - 1 leaves out the terminating zero.
          static const char page[] = "<!doctype html><title>page</title><p>page</p>";
          const ObjectHandle<GInputStream> stream(
              g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr));
          webkit_uri_scheme_request_finish(request, stream.get(), sizeof page - 1, "text/html");
        },
        nullptr, nullptr);
    // The scheme shares this scope object, so a folder a test adds later counts from the next
    // request on, with nothing installed again.
    install_asset_scheme(context.get(), scope, page_origin);
    // A new widget has a floating reference. Sinking it gives the fixture a reference of its own
    // beside the container's, which TearDown releases after the window is destroyed.
    view = GTK_WIDGET(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr)));
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    bool loaded = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                       // WebKit reports FINISHED after a failed load as well, so this says that
                       // loading has ended, not that it went well.
                       if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                     }),
                     &loaded);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "narvi://localhost/index.html");
    ASSERT_TRUE(spin_until([&] { return loaded; }));
    // The handler holds the address of a local variable and has to go before SetUp returns, or a
    // later load would write to a dead stack frame.
    g_signal_handlers_disconnect_by_data(view, &loaded);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an assertion stopped SetUp, for instance without a
    // display; both pointers are still null then.
    if (window != nullptr) gtk_widget_destroy(window);
    if (view != nullptr) g_object_unref(view);
  }

  // Runs an async JavaScript function body with `args` and gives back what it returns (a text).
  std::string run_js(const std::string& body, const nlohmann::json& args) {
    // All arguments cross as one JSON string named `args`, so no value has to be escaped into the
    // script or mapped to a GVariant type of its own.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "args", g_variant_new_string(args.dump().c_str()));
    struct Call {
      bool done = false;
      std::string result;
    } call;
    // The body becomes the inside of an async function: it may use await, reads its values from
    // `a` and must return a text.
    const std::string wrapped = "const a = JSON.parse(args);\n" + body;
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view), wrapped.c_str(), -1, g_variant_builder_end(&builder), nullptr,
        nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Call*>(data);
          GError* raw = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &raw);
          const ErrorHandle error(raw);
          if (value != nullptr) {
            const GText text(jsc_value_to_string(value));
            c->result = text.get();
            g_object_unref(value);
          } else {
            // A thrown exception or a rejected promise comes back as ordinary text. It is no JSON,
            // so fetch reports it as a failure together with the message.
            c->result = std::string("JS error: ") + error->message;
          }
          // Set last, so that the result is complete when spin_until sees it. The callback runs
          // inside the main loop on the same thread, so no lock is needed.
          c->done = true;
        },
        &call);
    EXPECT_TRUE(spin_until([&] { return call.done; }));
    return call.result;
  }

  // Asks with the page's own fetch(). An empty range is falsy in JavaScript and sends no Range
  // header. The page and asset: have different origins, so a header reads as null unless the
  // answer exposes it. `size` counts all bytes but `body` stops at 100000, and bytes above 127
  // turn into two-byte UTF-8, so compare only ASCII bodies.
  nlohmann::json fetch(const std::string& path, const std::string& range = "",
                       const std::string& method = "GET") {
    const std::string r = run_js(R"(
      const init = { method: a.method, headers: a.range ? { Range: a.range } : {} };
      const response = await fetch(a.url, init);
      const bytes = new Uint8Array(await response.arrayBuffer());
      let body = '';
      for (let i = 0; i < bytes.length && i < 100000; ++i) body += String.fromCharCode(bytes[i]);
      const h = (n) => response.headers.get(n);
      return JSON.stringify({ status: response.status, size: bytes.length, body,
        type: h('Content-Type'), length: h('Content-Length'), range: h('Content-Range'),
        accept: h('Accept-Ranges') });)",
                                 {{"url", url(path)}, {"range", range}, {"method", method}});
    try {
      return nlohmann::json::parse(r);
    } catch (const std::exception&) {
      ADD_FAILURE() << r;
      return {};
    }
  }

  // Gives the natural width as text. decode() rejects for an answer that is no image just as for a
  // refused one, so "refused" covers both.
  std::string image_width(const std::string& path) {
    return run_js(R"(
      const img = new Image();
      img.src = a.url;
      try { await img.decode(); return String(img.naturalWidth); } catch (e) { return 'refused'; })",
                  {{"url", url(path)}});
  }

  // The page's mediaUrl: the whole path as one encoded component.
  static std::string url(const std::string& path) {
    // With no extra characters allowed, slashes are escaped too: "/a b" becomes "%2Fa%20b", a
    // single path segment.
    const GText encoded(g_uri_escape_string(path.c_str(), nullptr, FALSE));
    return std::string("asset://localhost/") + encoded.get();
  }

  std::shared_ptr<MediaScope> scope = std::make_shared<MediaScope>();
  ObjectHandle<WebKitWebContext> context;
  GtkWidget* view = nullptr;
  GtkWidget* window = nullptr;
  TempDir t;
};

// Byte i is 'a' + i % 26, so a slice shows its offset up to multiples of 26.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST_F(AssetView, PageFetchesWholeFilesAndRangesWithReadableHeaders) {
  const std::string content = pattern(5000);
  t.file("show/videos/clip.mp4", content);
  ASSERT_TRUE(scope->add(t / "show").ok());
  const std::string file = t / "show/videos/clip.mp4";

  const nlohmann::json whole = fetch(file);
  EXPECT_EQ(whole["status"], 200);
  EXPECT_EQ(whole["body"], content);
  EXPECT_EQ(whole["length"], "5000");
  EXPECT_EQ(whole["accept"], "bytes");
  EXPECT_EQ(whole["type"], "video/mp4");

  // Both ends of a range are included: 100-109 is ten bytes.
  const nlohmann::json one = fetch(file, "bytes=100-109");
  EXPECT_EQ(one["status"], 206);
  EXPECT_EQ(one["body"], content.substr(100, 10));
  EXPECT_EQ(one["range"], "bytes 100-109/5000");

  // A suffix range counts from the end: 5000 - 7 = 4993.
  const nlohmann::json suffix = fetch(file, "bytes=-7");
  EXPECT_EQ(suffix["body"], content.substr(4993));

  // Several ranges come back as one multipart body. The boundary is the server's choice, so it is
  // read from the header before the expected body is built. Offsets 10 and 11 of the pattern are
  // 'k' and 'l'.
  const nlohmann::json many = fetch(file, "bytes=0-1,10-11");
  EXPECT_EQ(many["status"], 206);
  const std::string type = many["type"];
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(many["body"],
            "--" + boundary +
                "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-1/5000\r\n\r\nab\r\n--" +
                boundary +
                "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 10-11/5000\r\n\r\nkl\r\n--" +
                boundary + "--\r\n");

  // A start past the end cannot be met; the answer still tells the size, so a client can ask
  // again.
  const nlohmann::json beyond = fetch(file, "bytes=9000-");
  EXPECT_EQ(beyond["status"], 416);
  EXPECT_EQ(beyond["range"], "bytes */5000");

  const nlohmann::json head = fetch(file, "", "HEAD");
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["size"], 0);
  EXPECT_EQ(head["length"], "5000");
}

// 3 GiB is 3221225472 bytes, more than a signed 32-bit number holds, so the total in Content-Range
// also shows that the size is not cut.
TEST_F(AssetView, RangesOfAHugeFileAreBoundedInsideWebKit) {
  const std::string path = t / "show/videos/huge.mp4";
  t.dir("show/videos");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);  // sparse: nothing is stored
  ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
  close(fd);
  ASSERT_TRUE(scope->add(t / "show").ok());
  const nlohmann::json first = fetch(path, "bytes=0-3");
  EXPECT_EQ(first["status"], 206);
  EXPECT_EQ(first["size"], 4);  // WebKit would read to the end of an unbounded stream
  EXPECT_EQ(first["body"], "head");
  EXPECT_EQ(first["range"], "bytes 0-3/3221225472");
}

TEST_F(AssetView, ImagesLoadOnlyFromTheScope) {
  t.dir("show/images");
  // The sides differ, 7 by 5, so a width of "7" can only come from the decoded picture.
  const ObjectHandle<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 7, 5));
  gdk_pixbuf_fill(pixbuf.get(), 0x336699ff);
  for (const char* name : {"show/images/b.png", "show/images/.hidden.png", "outside.png"})
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), (t / name).c_str(), "png", nullptr, nullptr));
  // The link itself lies inside the scope; only its target is outside.
  t.link("show/images/out.png", t / "outside.png");

  EXPECT_EQ(image_width(t / "show/images/b.png"), "refused");  // nothing registered yet
  ASSERT_TRUE(scope->add(t / "show").ok());
  EXPECT_EQ(image_width(t / "show/images/b.png"), "7");
  EXPECT_EQ(image_width(t / "show/images/.hidden.png"), "refused");
  EXPECT_EQ(image_width(t / "show/images/out.png"), "refused");
  EXPECT_EQ(image_width(t / "outside.png"), "refused");
  // The escaped slashes make the path one URL segment, so WebKit does not fold the ".." away and
  // the scheme itself has to refuse it.
  EXPECT_EQ(image_width(t / "show/images/../../outside.png"), "refused");

  const nlohmann::json refused = fetch(t / "outside.png");
  EXPECT_EQ(refused["status"], 403);
  EXPECT_EQ(refused["size"], 0);
  // Inside the scope a missing file is an error with the system's text, while a path outside gets
  // an empty 403 even though that file exists.
  const nlohmann::json missing = fetch(t / "show/images/none.png");
  EXPECT_EQ(missing["status"], 500);
  EXPECT_EQ(missing["body"], "No such file or directory (os error 2)");
}

// While a chooser waits for the user, the main loop keeps serving media requests.
TEST_F(AssetView, ChooserLeavesTheWindowWorkingAndAnswersWithTheChosenFile) {
  t.file("show/videos/new.mp4", "new");
  t.file("show/videos/old.mp4", pattern(20));
  ASSERT_TRUE(scope->add(t / "show").ok());
  GtkFileDialogs dialogs;
  // The call blocks until the user has chosen, so it gets its own thread; this one must turn the
  // main loop.
  auto picked = std::async(std::launch::async,
                           [&] { return pick_relink_file(dialogs, t / "show", "videos"); });
  auto found = std::async(std::launch::async, [] { return find_window("Locate file"); });
  ASSERT_TRUE(spin_until([&] { return found.wait_for(0s) == std::future_status::ready; }));
  const std::string window_id = found.get();
  ASSERT_FALSE(window_id.empty()) << "the chooser did not appear";

  const nlohmann::json during = fetch(t / "show/videos/old.mp4");
  EXPECT_EQ(during["status"], 200);
  EXPECT_EQ(during["body"], pattern(20));
  // Still unanswered, so the fetch above was served while the chooser was open.
  EXPECT_EQ(picked.wait_for(0s), std::future_status::timeout);

  auto typed = std::async(std::launch::async,
                          [&] { type_path_and_accept(window_id, t / "show/videos/new.mp4"); });
  ASSERT_TRUE(spin_until([&] { return picked.wait_for(0s) == std::future_status::ready; }));
  // Destroying a std::async future waits for its thread without turning the main loop, so the
  // typing is waited for here.
  spin_until([&] { return typed.wait_for(0s) == std::future_status::ready; });
  const Result<std::optional<std::string>> answer = picked.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Relinking answers relative to the play-root, unlike the folder chooser, which gives the full
  // path.
  EXPECT_EQ(answer.value(), "videos/new.mp4");
}

class Choosers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  // Turns the main loop until the future is ready and then takes its result, which works once per
  // future. A bare get() would block the thread on which GTK runs the chooser.
  template <class F>
  auto wait(std::future<F>& f) {
    EXPECT_TRUE(spin_until([&] { return f.wait_for(0s) == std::future_status::ready; }));
    return f.get();
  }
  TempDir t;
  GtkFileDialogs dialogs;
};

TEST_F(Choosers, FolderChooserIsTitledSelectFolderAndAnswersThePath) {
  t.dir("shows/demo");
  auto picked = std::async(std::launch::async, [&] { return pick_play_root_folder(dialogs); });
  auto found = std::async(std::launch::async, [] { return find_window("Select Folder"); });
  const std::string window_id = wait(found);
  ASSERT_FALSE(window_id.empty()) << "no window titled Select Folder";
  auto typed =
      std::async(std::launch::async, [&] { type_path_and_accept(window_id, t / "shows/demo"); });
  const auto answer = wait(picked);
  wait(typed);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), t / "shows/demo");
}

TEST_F(Choosers, EscapeCancels) {
  auto picked =
      std::async(std::launch::async, [&] { return dialogs.choose_file("Cancel me", t.path()); });
  auto found = std::async(std::launch::async, [] { return find_window("Cancel me"); });
  const std::string window_id = wait(found);
  ASSERT_FALSE(window_id.empty());
  auto pressed = std::async(std::launch::async, [&] { press(window_id, "Escape"); });
  // Cancelling is a successful answer without a value, not an error.
  const auto answer = wait(picked);
  wait(pressed);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), std::nullopt);
  // The call may answer before the window has left the screen, so its going is waited for.
  EXPECT_TRUE(spin_until([] { return !window_exists("Cancel me"); }, 5s));
}

// The test body runs on the main thread, whose loop would have to bring the answer; the call must
// fail at once.
TEST_F(Choosers, WaitingOnTheMainThreadIsRefusedInsteadOfHanging) {
  const auto answer = dialogs.choose_folder(std::nullopt, std::nullopt);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "A file chooser cannot be waited for on the main thread");
}

TEST_F(Choosers, ShutdownAnswersWaitingCallsAndLaterOnesAsCancelled) {
  auto first =
      std::async(std::launch::async, [&] { return dialogs.choose_folder("First", std::nullopt); });
  auto second =
      std::async(std::launch::async, [&] { return dialogs.choose_file("Second", t.path()); });
  // Both windows must be up before shutdown(), so that it meets two calls that are really waiting.
  auto found = std::async(std::launch::async,
                          [] { return find_window("First") + " " + find_window("Second"); });
  const std::string windows = wait(found);
  ASSERT_EQ(windows.find(' '), windows.rfind(' '));
  ASSERT_GT(windows.size(), 2u) << "both choosers should be open";
  dialogs.shutdown();
  EXPECT_EQ(wait(first).value(), std::nullopt);
  EXPECT_EQ(wait(second).value(), std::nullopt);
  EXPECT_TRUE(spin_until([] { return !window_exists("First") && !window_exists("Second"); }, 5s));
  auto late = std::async(std::launch::async,
                         [&] { return dialogs.choose_folder(std::nullopt, std::nullopt); });
  EXPECT_EQ(wait(late).value(), std::nullopt);
}

}  // namespace
}  // namespace narvi::play_root
