#pragma once
// Keeps the web view on the application's own page: no navigation elsewhere, no new windows,
// no context menu, no downloads, no documents the view cannot show.
#include <string_view>

#include <webkit2/webkit2.h>

namespace narvi {

// Whether the URI lies on the page's own origin.
bool is_page_uri(std::string_view uri);

void install_navigation_lock(WebKitWebContext* context, WebKitWebView* view);

}  // namespace narvi
