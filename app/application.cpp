#include "app/application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app/asset_answer.hpp"
#include "app/automation.hpp"
#include "app/bridge_endpoint.hpp"
#include "app/cache_model.hpp"
#include "app/color_scheme.hpp"
#include "app/identity.hpp"
#include "app/main_window.hpp"
#include "app/navigation_policy.hpp"
#include "app/page_scheme.hpp"
#include "app/rasterization.hpp"
#include "commands/bridge.hpp"
#include "commands/commands.hpp"
#include "commands/host_services.hpp"
#include "commands/router.hpp"
#include "commands/serial_queue.hpp"
#include "commands/worker_pool.hpp"
#include "core/gobject_handle.hpp"
#include "play_root/gui/asset_scheme.hpp"
#include "play_root/gui/gtk_file_dialogs.hpp"
#include "play_root/gui/media_route.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/settings.hpp"
#include "playlist/unsaved_copies.hpp"

namespace narvi {

namespace {

// Builds the running application and owns its parts: the window, the web context and view, the
// schemes, the bridge and the command layer the bridge hands calls to.
class GtkApplication final : public Application {
 public:
  explicit GtkApplication(const StartOptions& options)
      : options_(options),
        paths_(identity::kApplicationId),
        scope_(std::make_shared<play_root::MediaScope>()),
        copies_([this] { return paths_.state_dir(); }, identity::kVersion),
        services_{paths_, *scope_, dialogs_, copies_},
        commands_(make_command_table(services_)),
        router_(commands_, serial_queue_, workers_),
        window_(
            [this] {
              // Pickers still waiting on a dialog answer "cancelled", so their workers can end.
              dialogs_.shutdown();
              gtk_main_quit();
            },
            [this] { return copies_.holds_any(); }),
        media_route_(scope_, identity::kPageOrigin),
        host_services_(make_host_service_table(window_, identity::kVersion,
                                               [this] { return media_route_.base(); })),
        bridge_(
            [this](BridgeCall& call, std::function<void(Reply)> reply) {
              dispatch_bridge_call(router_, host_services_, call, std::move(reply));
            },
            [this]() -> const char* {
              return window_.view() != nullptr ? webkit_web_view_get_uri(window_.view()) : nullptr;
            }),
        automation_{[this] { return window_.view(); }, [this] { window_.destroy(); }} {}

  ~GtkApplication() override {
    // Pickers waiting on a dialog answer "cancelled"; a command in progress (a save) and those
    // already asked for, still being read included, run to their end before the process goes.
    dialogs_.shutdown();
    bridge_.stop_reading();
    serial_queue_.stop();
    workers_.stop();
  }

  Status build() {
    color_scheme::follow_desktop();
    const ObjectHandle<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!context_) return fail("cannot create the web context");
    webkit_web_context_set_cache_model(context_.get(), choose_cache_model(options_.automation));

    register_page_scheme(context_.get());
    play_root::install_asset_scheme(context_.get(), scope_, identity::kPageOrigin,
                                    choose_asset_answer(options_.automation));
    if (options_.automation) allow_automation(context_.get(), automation_);

    content_.reset(webkit_user_content_manager_new());
    if (Status installed = bridge_.install(content_.get()); !installed) return installed;

    // The page plays no sound, captures nothing, streams nothing, stores nothing in the browser and
    // draws no WebGL: what serves only such pages stays off. Media elements stay on, since the
    // library's video thumbnails are attempted with one.
    const ObjectHandle<WebKitSettings> settings(webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE,
        "enable-webgl", FALSE, "enable-webaudio", FALSE, "enable-media-stream", FALSE,
        "enable-mediasource", FALSE, "enable-encrypted-media", FALSE, "enable-webrtc", FALSE,
        "enable-html5-database", FALSE, "enable-html5-local-storage", FALSE,
        "enable-site-specific-quirks", FALSE, nullptr));
    if (draw_without_composition(options_.automation))
      webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content_.get(), "settings",
                                              settings.get(), "is-controlled-by-automation",
                                              options_.automation ? TRUE : FALSE, nullptr));
    install_navigation_lock(context_.get(), view);
    bridge_.follow_pages(view);
    if (options_.automation) connect_automation_view(view, automation_);
    window_.show(view);
    return success();
  }

  void run() override {
    if (window_.exists()) gtk_main();
  }

 private:
  StartOptions options_;
  SerialQueue serial_queue_;
  WorkerPool workers_;
  play_root::PathResolver paths_;
  std::shared_ptr<play_root::MediaScope> scope_;
  play_root::GtkFileDialogs dialogs_;
  UnsavedCopies copies_;
  CommandServices services_;
  std::vector<CommandSpec> commands_;
  Router router_;
  MainWindow window_;
  // Started by the page's first get_media_route, so a session without video pays nothing for it.
  play_root::MediaRoute media_route_;
  std::vector<HostServiceSpec> host_services_;
  BridgeEndpoint bridge_;
  AutomationHooks automation_;

  ObjectHandle<WebKitWebContext> context_;
  ObjectHandle<WebKitUserContentManager> content_;
};

}  // namespace

Result<std::unique_ptr<Application>> Application::create(const StartOptions& options) {
  auto app = std::make_unique<GtkApplication>(options);
  Status built = app->build();
  if (!built) return fail(built.error());
  return std::unique_ptr<Application>(std::move(app));
}

}  // namespace narvi
