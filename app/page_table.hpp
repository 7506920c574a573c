#pragma once
// The embedded page: a table of Brotli-compressed files keyed by their path from the page root,
// generated at build time from the page's build output.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace narvi {

struct EmbeddedFile {
  const char* path;  // "index.html", "assets/index-1a2b3c.js", …
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;
};

// The table compiled into the executable.
std::span<const EmbeddedFile> page_files();

// Applies the page's lookup rules to a request path ("/", "/assets/x.js", "/editor/"…).
// Paths that name nothing fall back to "index.html"; nullptr only if the table lacks it.
const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> table,
                                   std::string_view request_path);

std::string_view mime_type_for(std::string_view path);

// Inflates one entry; nullopt if the stored bytes are damaged.
std::optional<std::string> decompress(const EmbeddedFile& file);

}  // namespace narvi
