#pragma once
// What WebDriver needs of the app when a test launched it for automation: the session's
// application info, the main view as the session's view, and quitting when the session ends.
#include <functional>

#include <webkit2/webkit2.h>

namespace narvi {

struct AutomationHooks {
  std::function<WebKitWebView*()> view;  // the main view, or null once it is gone
  std::function<void()> quit;            // the session closed the view
};

// Before the view exists: allows automation on the context.
void allow_automation(WebKitWebContext* context, AutomationHooks& hooks);
// Once it exists: the session's close request ends the app.
void connect_automation_view(WebKitWebView* view, AutomationHooks& hooks);

}  // namespace narvi
