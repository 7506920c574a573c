/*
 * Connects handlers that confine a web view to the page's own origin. Navigations are checked
 * against a short list of permitted URIs, while new windows, context menus and downloads are
 * refused outright. The handlers keep no state, so each signal is decided on its own arguments.
 */
#include "app/navigation_policy.hpp"

#include "app/identity.hpp"

namespace narvi {

namespace {

// The two about: URIs are those of blank and srcdoc frames. They are compared whole, so
// "about:blank#x" is refused.
bool is_allowed_navigation(std::string_view uri) {
  return is_page_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

// TRUE tells WebKit the decision has been settled here by use or ignore; FALSE leaves it to
// WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The null test must come first, as a string_view cannot be built from a null pointer.
      if (uri != nullptr && is_allowed_navigation(uri))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Returning null means no new view is made for the request.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

bool is_page_uri(std::string_view uri) {
  const std::string_view origin = identity::kPageOrigin;
  return uri.substr(0, origin.size()) == origin &&
         (uri.size() == origin.size() || uri[origin.size()] == '/');
}

void install_navigation_lock(WebKitWebContext* context, WebKitWebView* view) {
  // Downloads are announced by the context, not the view, so this covers every view that shares
  // it.
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace narvi
