#pragma once
// JSON string literals as this program writes them: only the quotation mark, the backslash and
// control characters are escaped (control characters without a short form as \u00xx, lower case),
// everything else is copied as it is, so valid UTF-8 stays byte for byte.
#include <string>
#include <string_view>

namespace narvi::json {

// `text` escaped, without the surrounding quotation marks.
void append_escaped(std::string& out, std::string_view text);

// `text` as a JSON string literal, quotation marks included.
inline void append_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

}  // namespace narvi::json
