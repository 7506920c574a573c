// The save's checks against the table of cases that the page's own checks are held to as well
// (tests/shared/save_checks.json): what the editor reports as blocking is what the save refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json5.hpp"
#include "play_root/scan.hpp"
#include "playlist/save.hpp"
#include "test_support.hpp"

namespace narvi {
namespace {

using Messages = std::vector<std::string>;

const json::Value& member(const json::Value& value, std::string_view name) {
  const json::Value* found = value.find(name);
  if (found == nullptr) throw std::runtime_error("the table lacks `" + std::string(name) + "`");
  return *found;
}

std::vector<std::string> texts(const json::Value* list) {
  std::vector<std::string> out;
  if (list != nullptr)
    for (const json::Value& text : list->as_array()) out.push_back(text.as_string());
  return out;
}

struct SharedCase {
  std::string name;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  json::Value document;
  Messages refused;
};
void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

std::vector<SharedCase> shared_cases() {
  const std::string text =
      test::read_file(std::string(NARVI_SOURCE_DIR) + "/tests/shared/save_checks.json");
  Result<json::Value> table = json5::parse(text);
  if (!table.ok()) throw std::runtime_error("save_checks.json: " + table.error());
  std::vector<SharedCase> cases;
  for (const json::Value& c : member(table.value(), "cases").as_array())
    cases.push_back({member(c, "name").as_string(), texts(c.find("files")),
                     texts(c.find("folders")), member(c, "document"),
                     texts(&member(c, "refused"))});
  return cases;
}

// The scan's lists, videos then images, as the relative paths the page compares files with.
std::vector<std::string> scanned(const std::string& root) {
  Result<json::Value> scan = json5::parse(play_root::scan_play_root_json(root));
  if (!scan.ok()) throw std::runtime_error(scan.error());
  std::vector<std::string> paths;
  for (const char* folder : {"videos", "images"})
    for (const json::Value& file : member(scan.value(), folder).as_array())
      paths.push_back(member(file, "relative_path").as_string());
  return paths;
}

class SharedSaveChecks : public testing::TestWithParam<SharedCase> {};

TEST_P(SharedSaveChecks, RefuseExactlyWhatTheTableSays) {
  const SharedCase& c = GetParam();
  test::TempDir root;
  for (const std::string& file : c.files) root.file(file);
  for (const std::string& folder : c.folders) root.dir(folder);
  // The page judges files by this scan; the table lists what it holds.
  ASSERT_EQ(scanned(root.path()), c.files);

  const Result<PlaylistFile> doc = read_document(c.document);
  ASSERT_TRUE(doc.ok()) << doc.error();
  const Result<Unit, Messages> saved = save_playlist_file(root.path(), doc.value(), "bloom");
  EXPECT_EQ(saved.ok() ? Messages{} : saved.error(), c.refused);
  EXPECT_EQ(std::filesystem::exists(root / "playlist.nvl"), c.refused.empty());
}

// Named after the case, so that one can be run by its words: "ctest -R 'SharedSaveChecks.*U_0085'".
std::string case_name(const testing::TestParamInfo<SharedCase>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char c : info.param.name)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, SharedSaveChecks, testing::ValuesIn(shared_cases()), case_name);

}  // namespace
}  // namespace narvi
