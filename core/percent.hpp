#pragma once
// Percent-decoding of URL paths (the page's scheme and the media scheme).
#include <string>
#include <string_view>

namespace narvi {

// Percent-decodes a URL path into bytes; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view text);

}  // namespace narvi
