#include "play_root/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

namespace narvi::play_root {

std::string full_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  // The root locale ("", never the process's): no Turkish or Lithuanian rules.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  // Only a failure to allocate can end up here; the text then sorts by its own bytes.
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace narvi::play_root
