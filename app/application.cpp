#include "app/application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app/asset_answer.hpp"
#include "app/automation.hpp"
#include "app/bridge_endpoint.hpp"
#include "app/color_scheme.hpp"
#include "app/identity.hpp"
#include "app/main_thread.hpp"
#include "app/message_dialog.hpp"
#include "app/navigation_policy.hpp"
#include "app/page_scheme.hpp"
#include "app/window_identity.hpp"
#include "commands/commands.hpp"
#include "commands/host_services.hpp"
#include "commands/router.hpp"
#include "commands/serial_queue.hpp"
#include "commands/worker_pool.hpp"
#include "core/gobject_handle.hpp"
#include "play_root/gui/asset_scheme.hpp"
#include "play_root/gui/gtk_file_dialogs.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/settings.hpp"

namespace narvi {

namespace {

// Shown when the web process is gone: whatever the page held that was not saved went with it.
constexpr const char* kPageCrashTitle = "The editor stopped";
constexpr const char* kPageCrashText =
    "The editor stopped unexpectedly and has been restarted. Changes made since the last save are "
    "lost.";

const std::string& page_entry_uri() {
  static const std::string uri = std::string(identity::kPageOrigin) + "/index.html";
  return uri;
}

class GtkApplication final : public Application, public HostWindow {
 public:
  explicit GtkApplication(const StartOptions& options)
      : options_(options),
        paths_(identity::kApplicationId),
        scope_(std::make_shared<play_root::MediaScope>()),
        services_{paths_, *scope_, dialogs_},
        commands_(make_command_table(services_)),
        router_(commands_, main_queue_, workers_),
        host_services_(make_host_service_table(*this, identity::kVersion)),
        bridge_([this](BridgeCall& call, ReplySink reply) { dispatch(call, std::move(reply)); },
                [this]() -> const char* {
                  return view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
                }),
        automation_{[this] { return view_; }, [this] { destroy_window(); }} {}

  ~GtkApplication() override {
    // Pickers waiting on a dialog answer "cancelled"; a command in progress (a save) and those
    // already asked for run to their end before the process goes.
    dialogs_.shutdown();
    main_queue_.stop();
    workers_.stop();
  }

  Status build() {
    color_scheme::follow_desktop();
    const ObjectHandle<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!context_) return fail("cannot create the web context");

    register_page_scheme(context_.get());
    play_root::install_asset_scheme(context_.get(), scope_, identity::kPageOrigin,
                                    choose_asset_answer(options_.automation));
    if (options_.automation) allow_automation(context_.get(), automation_);

    content_.reset(webkit_user_content_manager_new());
    if (Status installed = bridge_.install(content_.get()); !installed) return installed;

    const ObjectHandle<WebKitSettings> settings(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, nullptr));

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                         "user-content-manager", content_.get(), "settings",
                                         settings.get(), "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    install_navigation_lock(context_.get(), view_);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    if (options_.automation) connect_automation_view(view_, automation_);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), identity::kExecutableName);
    gtk_window_set_default_size(GTK_WINDOW(window_), identity::kInitialWidth,
                                identity::kInitialHeight);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    apply_window_identity(GTK_WINDOW(window_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroyed), this);

    webkit_web_view_load_uri(view_, page_entry_uri().c_str());
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return success();
  }

  void run() override {
    if (window_ != nullptr) gtk_main();
  }

  // HostWindow: what the page's window service acts on.
  bool exists() const override { return window_ != nullptr; }

  void set_title(const std::string& title) override {
    if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }

  void close_later() override {
    // Goes through delete-event, exactly like the window manager's close control.
    post_to_main([this] {
      if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
    });
  }

  void destroy_later() override {
    post_to_main([this] { destroy_window(); });
  }

  void listen_for_close(bool listening) override { page_listens_for_close_ = listening; }

  void show_message(const MessageRequest& request, std::function<void(std::string)> done) override {
    show_message_dialog(GTK_WINDOW(window_), request, std::move(done));
  }

 private:
  void dispatch(BridgeCall& call, ReplySink reply) {
    auto done = [reply = std::move(reply)](Reply r) { reply(r); };
    if (call.kind == BridgeCall::Kind::command)
      router_.handle(call.name, call.args, std::move(done));
    else
      handle_host_call(host_services_, call.name, call.args, std::move(done));
  }

  void destroy_window() {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    if (!self->page_listens_for_close_) return FALSE;  // no listener: the window closes at once
    BridgeEndpoint::announce_close_request(self->view_);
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

  // The page is gone (crashed, killed, out of memory): nothing may wait on it any more. Its
  // close listener went with it, so the window closes normally again; the user learns that the
  // unsaved work is lost, and a fresh page starts at the picker.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    self->page_listens_for_close_ = false;
    if (self->window_ == nullptr) return;
    webkit_web_view_load_uri(self->view_, page_entry_uri().c_str());
    MessageRequest notice;
    notice.title = kPageCrashTitle;
    notice.text = kPageCrashText;
    notice.kind = "error";
    show_message_dialog(GTK_WINDOW(self->window_), notice, [](std::string) {});
  }

  StartOptions options_;
  SerialQueue main_queue_;
  WorkerPool workers_;
  play_root::PathResolver paths_;
  std::shared_ptr<play_root::MediaScope> scope_;
  play_root::GtkFileDialogs dialogs_;
  CommandServices services_;
  std::vector<CommandSpec> commands_;
  Router router_;
  std::vector<HostServiceSpec> host_services_;
  BridgeEndpoint bridge_;
  AutomationHooks automation_;

  ObjectHandle<WebKitWebContext> context_;
  ObjectHandle<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;    // owned by GTK's list of toplevels until destroyed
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
