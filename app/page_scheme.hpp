#pragma once
// The private scheme that serves the embedded page from the executable's own table.
#include <webkit2/webkit2.h>

namespace narvi {

void register_page_scheme(WebKitWebContext* context);

}  // namespace narvi
