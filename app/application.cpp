#include "app/application.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/identity.hpp"
#include "app/message_dialog.hpp"
#include "app/page_table.hpp"
#include "app/router.hpp"
#include "app/worker_pool.hpp"
#include "core/gobject_handle.hpp"
#include "play_root/asset_scheme.hpp"
#include "play_root/gtk_file_dialogs.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/settings.hpp"

#ifdef NARVI_BENCH_MEMORY_BASELINE
#include <cstdlib>

#include "bench/asset_page/memory_baseline.hpp"
#endif

namespace narvi {

namespace {

// The bridge's handler and its relay live in a script world of their own, so the page's
// scripts (and anything they might load) never see the handler itself.
constexpr const char* kBridgeWorld = "narvi-bridge";
constexpr const char* kBridgeHandler = "narvi";

// Injected into the app's own top frame only. It forwards the page's calls as text and hands
// the replies back as text; it never interprets a value.
constexpr const char* kRelayScript = R"JS((() => {
  if (window.top !== window || location.protocol !== 'narvi:' || location.host !== 'localhost') return;
  const handler = window.webkit.messageHandlers.narvi;
  const answer = (id, text) =>
    document.dispatchEvent(new CustomEvent('narvi-bridge-reply', { detail: id + ':' + text }));
  document.addEventListener('narvi-bridge-call', (event) => {
    const message = event.detail;
    if (typeof message !== 'string') return;
    const match = /^\{"id":(\d+),/.exec(message);
    if (!match) return;
    handler.postMessage(message).then(
      (text) => answer(match[1], String(text)),
      (error) => answer(match[1], 'E' + JSON.stringify(String((error && error.message) || error))));
  });
})();)JS";

constexpr const char* kCloseRequestScript =
    "document.dispatchEvent(new CustomEvent('narvi-close-requested')); true;";

bool is_page_uri(std::string_view uri) {
  const std::string_view origin = identity::kPageOrigin;
  return uri.substr(0, origin.size()) == origin && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

bool is_allowed_navigation(std::string_view uri) {
  return is_page_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const EmbeddedFile* file = find_page_file(page_files(), webkit_uri_scheme_request_get_path(request));
  std::optional<std::string> bytes = file != nullptr ? decompress(*file) : std::nullopt;
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "page file unavailable");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = bytes->size();
  GBytes* data = g_bytes_new(bytes->data(), size);
  ObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  g_bytes_unref(data);

  const std::string type(mime_type_for(file->path));
  ObjectHandle<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

class GtkApplication final : public Application {
 public:
  explicit GtkApplication(const StartOptions& options)
      : options_(options),
        paths_(identity::kApplicationId),
        scope_(std::make_shared<play_root::MediaScope>()),
        services_{paths_, *scope_, dialogs_},
        table_(make_command_table(services_)),
        router_(table_, workers_) {}

  ~GtkApplication() override {
    dialogs_.shutdown();
    workers_.stop();
  }

  Status build() {
    ObjectHandle<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!context_) return fail("cannot create the web context");

    webkit_web_context_register_uri_scheme(context_.get(), identity::kPageScheme, serve_page_file, nullptr, nullptr);
#ifdef NARVI_BENCH_MEMORY_BASELINE
    // Benchmark builds only (bench/asset_page): an in-memory answer beside the play-root files.
    if (bench::memory_baseline_allowed(options_.automation, std::getenv("NARVI_BENCH_MEMORY_BASELINE"))) {
      bench::install_asset_scheme_with_memory_baseline(context_.get(), scope_, identity::kPageOrigin);
    } else {
      play_root::install_asset_scheme(context_.get(), scope_, identity::kPageOrigin);
    }
#else
    play_root::install_asset_scheme(context_.get(), scope_, identity::kPageOrigin);
#endif
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }

    content_.reset(webkit_user_content_manager_new());
    const char* allow[] = {"narvi://localhost/*", nullptr};
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
        allow, nullptr);
    webkit_user_content_manager_add_script(content_.get(), relay);
    webkit_user_script_unref(relay);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kBridgeHandler,
                                                                                kBridgeWorld))
      return fail("cannot register the command bridge");
    g_signal_connect(content_.get(), "script-message-with-reply-received::narvi", G_CALLBACK(on_bridge_message),
                     this);

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                         content_.get(), "settings", settings, "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    if (options_.automation) g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), identity::kExecutableName);
    gtk_window_set_default_size(GTK_WINDOW(window_), identity::kInitialWidth, identity::kInitialHeight);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    set_window_icon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

    webkit_web_view_load_uri(view_, (std::string(identity::kPageOrigin) + "/index.html").c_str());
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return success();
  }

  void run() override {
    if (window_ != nullptr) gtk_main();
  }

 private:
  // A call in flight: the reply object and the script context its value must be made in.
  struct PendingReply {
    WebKitScriptMessageReply* reply;
    ObjectHandle<JSCContext> context;
  };

  void set_window_icon() {
    const EmbeddedFile* icon = nullptr;
    for (const EmbeddedFile& file : page_files())
      if (std::string_view(file.path) == "icon.png") icon = &file;
    if (icon == nullptr) return;
    auto bytes = decompress(*icon);
    if (!bytes) return;
    ObjectHandle<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
        gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    }
  }

  // Sends a reply on the main thread, whatever thread the answer was produced on.
  static void send_reply(PendingReply* pending, const Reply& reply) {
    struct Delivery {
      PendingReply* pending;
      std::string text;
    };
    auto* delivery = new Delivery{pending, encode_reply(reply)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Delivery*>(data);
          JSCValue* value = jsc_value_new_string(d->pending->context.get(), d->text.c_str());
          webkit_script_message_reply_return_value(d->pending->reply, value);
          g_object_unref(value);
          webkit_script_message_reply_unref(d->pending->reply);
          delete d->pending;
          return G_SOURCE_REMOVE;
        },
        delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
  }

  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), take_ref(jsc_value_get_context(message))};

    // The signal does not say which frame sent the message; the relay exists only in the app's
    // own top frame and navigation elsewhere is refused, and this check covers the rest.
    const char* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (uri == nullptr || !is_page_uri(uri)) {
      send_reply(pending, error_reply("refused: not the application's page"));
      return TRUE;
    }
    if (!jsc_value_is_string(message)) {
      send_reply(pending, error_reply("malformed bridge message: not a text"));
      return TRUE;
    }
    GText text(jsc_value_to_string(message));
    auto call = parse_bridge_message(text.get());
    if (!call) {
      send_reply(pending, error_reply(call.error()));
      return TRUE;
    }
    if (call->kind == BridgeCall::Kind::command) {
      self->router_.handle(call->name, call->args, [pending](Reply r) { send_reply(pending, r); });
    } else {
      self->handle_host_call(call->name, call->args, [pending](Reply r) { send_reply(pending, r); });
    }
    return TRUE;
  }

  // The window, message-dialog and app-info services; nothing else of the host is reachable.
  void handle_host_call(const std::string& name, const json::Value& args, std::function<void(Reply)> done) {
    if (name == "window_set_title") {
      const json::Value* title = args.find("title");
      if (title == nullptr || !title->is_string()) return done(error_reply("window_set_title: `title` must be a text"));
      if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title->as_string().c_str());
      return done(ok_reply("null"));
    }
    if (name == "window_close") {
      done(ok_reply("null"));
      // Goes through delete-event, exactly like the window manager's close control.
      g_idle_add(
          [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkApplication*>(data);
            if (self->window_ != nullptr) gtk_window_close(GTK_WINDOW(self->window_));
            return G_SOURCE_REMOVE;
          },
          this);
      return;
    }
    if (name == "window_destroy") {
      done(ok_reply("null"));
      g_idle_add(
          [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkApplication*>(data);
            if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
            return G_SOURCE_REMOVE;
          },
          this);
      return;
    }
    if (name == "window_listen_close") {
      const json::Value* listening = args.find("listening");
      if (listening == nullptr || !listening->is_bool())
        return done(error_reply("window_listen_close: `listening` must be a boolean"));
      page_listens_for_close_ = listening->as_bool();
      return done(ok_reply("null"));
    }
    if (name == "message") {
      auto request = read_message_request(args);
      if (!request) return done(error_reply(request.error()));
      if (window_ == nullptr) return done(error_reply("the window is gone"));
      show_message_dialog(GTK_WINDOW(window_), *request,
                          [done](std::string result) { done(ok_reply(to_json_text(result))); });
      return;
    }
    if (name == "app_version") return done(ok_reply(to_json_text(identity::kVersion)));
    done(error_reply("Host service " + name + " not found"));
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    if (!self->page_listens_for_close_) return FALSE;  // no listener: the window closes at once
    webkit_web_view_evaluate_javascript(self->view_, kCloseRequestScript, -1, kBridgeWorld, nullptr, nullptr,
                                        nullptr, nullptr);
    return TRUE;
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    // Pickers still waiting on a dialog answer "cancelled", so their workers can end.
    self->dialogs_.shutdown();
    gtk_main_quit();
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && is_allowed_navigation(uri)) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, identity::kExecutableName);
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkApplication*>(data)->view_;
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
  }

  StartOptions options_;
  WorkerPool workers_;
  play_root::PathResolver paths_;
  std::shared_ptr<play_root::MediaScope> scope_;
  play_root::GtkFileDialogs dialogs_;
  CommandServices services_;
  std::vector<CommandSpec> table_;
  Router router_;

  ObjectHandle<WebKitWebContext> context_;
  ObjectHandle<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by the window
  bool page_listens_for_close_ = false;
};

}  // namespace

Result<std::unique_ptr<Application>> Application::create(const StartOptions& options) {
  auto app = std::make_unique<GtkApplication>(options);
  Status built = app->build();
  if (!built) return fail(built.error());
  return std::unique_ptr<Application>(std::move(app));
}

}  // namespace narvi
