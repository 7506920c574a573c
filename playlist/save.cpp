#include "playlist/save.hpp"

#include <sys/stat.h>

#include <string_view>
#include <unordered_set>

#include "core/path.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "playlist/file_replace.hpp"
#include "playlist/load.hpp"

namespace narvi {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_blank(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char32_t c = utf8::decode(p, end);
    if (c == utf8::invalid || !is_white_space(c)) return false;
  }
  return true;
}

bool is_existing_file(const std::string& file) {
  struct stat info;
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool start_item_exists(const PlaylistFile& doc) {
  for (const Item& item : doc.playlist)
    if (item.id == doc.play_start) return true;
  for (const Item& item : doc.playlist)
    if (basename(item.file) == doc.play_start) return true;
  return false;
}

}  // namespace

std::string resolve_file_path(const std::string& root, const std::string& media_path,
                              const std::string& p) {
  if (path::is_absolute(p)) return p;
  return path::join(path::join(root, media_path), p);
}

namespace {

// Every objection of the checks, in the order they are reported.
std::vector<std::string> objections(const std::string& play_root, const PlaylistFile& doc) {
  std::vector<std::string> messages;

  std::unordered_set<std::string_view> seen, reported;
  for (const Item& item : doc.playlist)
    if (!seen.insert(item.id).second && reported.insert(item.id).second)
      messages.push_back("Duplicate id \"" + item.id + "\" is used by more than one item.");

  if (is_blank(doc.play_start))
    messages.push_back("play_start is not set — mark one item as the start item.");
  else if (!start_item_exists(doc))
    messages.push_back("play_start \"" + doc.play_start + "\" doesn't match any item.");

  for (const Item& item : doc.playlist) {
    if (!is_existing_file(resolve_file_path(play_root, doc.media_path, item.file)))
      messages.push_back("Item \"" + item.id + "\": file \"" + item.file + "\" doesn't exist.");
    if (item.reversed_file &&
        !is_existing_file(resolve_file_path(play_root, doc.media_path, *item.reversed_file)))
      messages.push_back("Item \"" + item.id + "\": reversed_file \"" + *item.reversed_file +
                         "\" doesn't exist.");
  }
  return messages;
}

}  // namespace

Result<Unit, std::vector<std::string>> save_playlist_file(const std::string& play_root,
                                                          PlaylistFile doc,
                                                          const std::string& authored_with) {
  std::vector<std::string> messages = objections(play_root, doc);
  if (!messages.empty()) return fail_with(std::move(messages));

  doc.authored_with = authored_with;
  const Status written =
      detail::replace_file(path::join(play_root, "playlist.nvl"), write_file_text(doc));
  if (!written) return fail_with(std::vector<std::string>{written.error()});
  return Unit{};
}

Result<std::string, SaveRefusal> save_playlist_file_if_unchanged(
    const std::string& play_root, PlaylistFile doc, const std::string& authored_with,
    const std::optional<std::string>& expected, const detail::FileOps& ops) {
  std::vector<std::string> messages = objections(play_root, doc);
  if (!messages.empty()) return fail_with(SaveRefusal{std::nullopt, std::move(messages)});

  doc.authored_with = authored_with;
  const std::string text = write_file_text(doc);
  std::optional<ChangedOnDisk> changed;
  detail::ReplaceOptions options;
  // Compared when the new text is ready to take the file's place, so that the moment in which
  // another program's write could still be overwritten is as short as the system allows.
  options.before_replacing = [&](const std::string& target) -> Status {
    Result<std::optional<std::string>> now = file_digest(target);
    if (!now) return fail(std::move(now).error());
    if (*now == expected) return success();
    changed = ChangedOnDisk{std::move(*now)};
    return fail("changed on disk");
  };
  const Status written =
      detail::replace_file(path::join(play_root, "playlist.nvl"), text, ops, options);
  if (changed) return fail_with(SaveRefusal{std::move(changed), {}});
  if (!written) return fail_with(SaveRefusal{std::nullopt, {written.error()}});
  return sha256_hex(text);
}

}  // namespace narvi
