/*
 * Checks how a request path is matched to an embedded page file, how such a file is decompressed,
 * and which MIME type its name gets. The fixture builds a small table of Brotli-compressed entries
 * whose content names their own path, so a mix-up between entries shows in the text.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/page_table.hpp"

namespace narvi {
namespace {

// A table like the generated one, compressed for real so decompress() is exercised too.
class PageTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path :
         {"index.html", "assets/index-abc123.js", "assets/index-def456.css", "icon.svg", "icon.png",
          "about.html", "help/index.html", "100% real.txt"}) {
      std::string content = std::string("content of ") + path;
      // Sized for the worst case first. packed_size goes into the encoder as the room available
      // and comes back as the bytes used, to which the string is then cut.
      std::string packed(BrotliEncoderMaxCompressedSize(content.size()), '\0');
      size_t packed_size = packed.size();
      ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                        BROTLI_MODE_GENERIC, content.size(),
                                        reinterpret_cast<const uint8_t*>(content.data()),
                                        &packed_size, reinterpret_cast<uint8_t*>(packed.data())));
      packed.resize(packed_size);
      storage_.push_back(std::move(packed));
      paths_.push_back(path);
      sizes_.push_back(content.size());
    }
    // The table is filled in a second pass because it stores raw pointers into the strings.
    // Growing the vectors could move the strings, and a short string's characters move with it.
    for (size_t i = 0; i < storage_.size(); ++i)
      table_.push_back({paths_[i].c_str(),
                        reinterpret_cast<const unsigned char*>(storage_[i].data()),
                        storage_[i].size(), sizes_[i]});
  }

  // Gives the path of the entry found, or a marker that is no entry's name, so a null result fails
  // a comparison instead of crashing.
  std::string served(const char* request) {
    const EmbeddedFile* file = find_page_file(table_, request);
    return file == nullptr ? "(none)" : file->path;
  }

  // These own the bytes and names that table_ points into, so they must not change once it is
  // filled.
  std::vector<std::string> storage_, paths_;
  std::vector<size_t> sizes_;
  std::vector<EmbeddedFile> table_;
};

// Escapes are decoded before the names are compared: %61 is "a", so "/%61ssets/index-def456.css"
// finds the entry under assets.
TEST_F(PageTableTest, LookupRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index-abc123.js", "assets/index-abc123.js"},
      {"/icon.svg/", "icon.svg"},    // a trailing "/" is dropped
      {"/about", "about.html"},      // ".html" fallback
      {"/help", "help/index.html"},  // "/index.html" fallback
      {"/help/", "help/index.html"},
      {"/100%25%20real.txt", "100% real.txt"},  // percent-decoded
      {"/%61ssets/index-def456.css", "assets/index-def456.css"},
      {"/editor/some/route", "index.html"},  // anything else is the single page
      {"/assets/missing.js", "index.html"},
      {"/../../etc/passwd", "index.html"},
      {"/%zz", "index.html"},  // malformed escape kept, then not found
  };
  for (const auto& [request, expected] : cases) EXPECT_EQ(served(request), expected) << request;
}

TEST_F(PageTableTest, EntriesDecompressToTheirContent) {
  for (const EmbeddedFile& file : table_) {
    auto bytes = decompress(file);
    ASSERT_TRUE(bytes.has_value()) << file.path;
    EXPECT_EQ(*bytes, std::string("content of ") + file.path);
  }
}

TEST_F(PageTableTest, DamagedEntryIsReportedNotServed) {
  // A copy, so the table's own entry keeps its valid data; only the compressed bytes and their
  // length are replaced.
  EmbeddedFile damaged = table_[0];
  std::string garbage = "not brotli at all";
  damaged.compressed = reinterpret_cast<const unsigned char*>(garbage.data());
  damaged.compressed_size = garbage.size();
  EXPECT_FALSE(decompress(damaged).has_value());
}

// Unknown paths fall back to index.html, so a table without it has nothing to fall back to and
// gives null.
TEST(PageTable, WithoutIndexNothingIsServed) {
  std::vector<EmbeddedFile> empty;
  EXPECT_EQ(find_page_file(empty, "/"), nullptr);
}

TEST(PageTable, MimeTypes) {
  EXPECT_EQ(mime_type_for("index.html"), "text/html");
  EXPECT_EQ(mime_type_for("assets/index-1.js"),
            "text/javascript");  // modules are refused otherwise
  EXPECT_EQ(mime_type_for("assets/index-1.css"), "text/css");
  EXPECT_EQ(mime_type_for("icon.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("icon.png"), "image/png");
  // A name without an extension gets the generic binary type.
  EXPECT_EQ(mime_type_for("README"), "application/octet-stream");
}

}  // namespace
}  // namespace narvi
