/*
 * Ties a WebDriver session to the running application through a chain of signals. When the context
 * reports a started session, the session receives the application's name and version and is
 * connected to the hook that supplies its view; the view's close signal leads to the quit hook.
 * The signals carry the hooks as a plain pointer, so the hooks must outlive them.
 */
#include "app/automation.hpp"

#include <memory>

#include "app/identity.hpp"

namespace narvi {

namespace {

struct ApplicationInfoUnref {
  void operator()(WebKitApplicationInfo* info) const { webkit_application_info_unref(info); }
};

// Creates nothing: the session is handed the view the application already has, or null once that
// is gone.
WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AutomationHooks*>(data)->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  // The driver matches a session's browserName and browserVersion against these.
  const std::unique_ptr<WebKitApplicationInfo, ApplicationInfoUnref> info(
      webkit_application_info_new());
  webkit_application_info_set_name(info.get(), identity::kExecutableName);
  webkit_application_info_set_version(info.get(), build_info::kVersionMajor,
                                      build_info::kVersionMinor, build_info::kVersionPatch);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), data);
}

void on_view_close(WebKitWebView*, gpointer data) { static_cast<AutomationHooks*>(data)->quit(); }

}  // namespace

void allow_automation(WebKitWebContext* context, AutomationHooks& hooks) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &hooks);
}

void connect_automation_view(WebKitWebView* view, AutomationHooks& hooks) {
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &hooks);
}

}  // namespace narvi
