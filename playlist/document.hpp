#pragma once
// The playlist records, reading them from JSON5 text or from the editor's JSON value, and writing
// them as compact JSON (the load result) or as the indented file text.
//
// Reading errors are the texts the user sees: "missing field `file`", "duplicate field `id`",
// "invalid type: string \"5\", expected i64", "invalid type: sequence, expected struct RawItem".
// Within one record the members are taken in source order (a duplicate or a wrong kind is reported
// where it stands), then missing members in declaration order; the first error ends the read.
// A record must be a JSON object; the array-of-values form is not accepted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.hpp"
#include "core/result.hpp"

namespace narvi {

struct SerialTrigger {
  std::int64_t receive = 0;
  std::string jump_to;
  bool operator==(const SerialTrigger&) const = default;
};

struct TimeTrigger {
  std::int64_t elapsed_ms = 0;
  std::int64_t send = 0;
  bool operator==(const TimeTrigger&) const = default;
};

// An item. As read from the file (RawItem) its `id` may be absent until ids are assigned on
// loading; the editor's document (Item) has one for every item.
template <class Id>
struct BasicItem {
  std::string type;
  Id id;
  std::string file;
  std::optional<std::int64_t> volume;
  std::optional<std::int64_t> timeout;
  std::optional<std::string> next;
  std::optional<std::string> reversed_file;
  std::optional<std::int64_t> on_start_send;
  std::optional<std::int64_t> on_end_send;
  std::vector<SerialTrigger> serial_triggers;
  std::vector<TimeTrigger> time_triggers;
  bool operator==(const BasicItem&) const = default;
};

using RawItem = BasicItem<std::optional<std::string>>;
using Item = BasicItem<std::string>;

inline std::string default_media_path() { return "."; }

template <class ItemT>
struct BasicPlaylistFile {
  std::string play_start;
  std::string media_path = default_media_path();
  std::optional<std::string> authored_with;
  std::vector<ItemT> playlist;
  bool operator==(const BasicPlaylistFile&) const = default;
};

using RawPlaylistFile = BasicPlaylistFile<RawItem>;
using PlaylistFile = BasicPlaylistFile<Item>;

// The item with the given id and every other field of `raw`.
Item with_id(RawItem&& raw, std::string id);

// The file's text (JSON5) to its records; syntax errors come from the JSON5 reader.
Result<RawPlaylistFile> read_playlist_text(std::string_view text);
// The same reading applied to a value already parsed; used by read_playlist_text.
Result<RawPlaylistFile> read_raw_playlist(json::Value&& value);
// The editor's document (the `playlist` argument of a save); every item needs an `id`.
Result<PlaylistFile> read_document(const json::Value& value);

// No white space at all: the result of loading, as handed to the page.
std::string write_compact(const PlaylistFile& doc);
// The file layout: two-space indent, "[]" for empty lists, no line break at the end.
std::string write_file_text(const PlaylistFile& doc);

}  // namespace narvi
