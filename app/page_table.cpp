/*
 * Finds the embedded file for a request path, names its MIME type and expands its Brotli data. The
 * functions share no state; the entry that the lookup returns supplies the path and the bytes for
 * the other two.
 */
#include "app/page_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/percent.hpp"

namespace narvi {

namespace {

// The result points into the table's own storage, so it is valid as long as that storage is.
const EmbeddedFile* find_exact(std::span<const EmbeddedFile> table, std::string_view path) {
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const EmbeddedFile& f) { return path == f.path; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> table,
                                   std::string_view request_path) {
  // Decoding comes first, so an encoded slash is trimmed like a plain one. "/editor/" becomes
  // "editor", then "editor", "editor.html" and "editor/index.html" are tried in turn; "/" becomes
  // empty and so "index.html".
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  std::size_t start = path.find_first_not_of('/');
  path = start == std::string::npos ? std::string() : path.substr(start);
  if (path.empty()) path = "index.html";

  for (const std::string& candidate : {path, path + ".html", path + "/index.html"})
    if (const EmbeddedFile* file = find_exact(table, candidate)) return file;
  return find_exact(table, "index.html");
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".json", "application/json"}, {".ico", "image/x-icon"},   {".woff2", "font/woff2"},
  };
  for (const auto& [suffix, type] : kTypes)
    if (path.ends_with(suffix)) return type;
  return "application/octet-stream";
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  // On input this is the room in the buffer, on return the bytes written; a shorter result also
  // counts as damaged.
  std::size_t decoded_size = file.size;
  auto result = BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) return std::nullopt;
  return out;
}

}  // namespace narvi
