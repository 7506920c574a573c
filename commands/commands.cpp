#include "commands/commands.hpp"

#include <nlohmann/json.hpp>

#include "play_root/file_dialogs.hpp"
#include "play_root/media_scope.hpp"
#include "play_root/pickers.hpp"
#include "play_root/scan.hpp"
#include "play_root/settings.hpp"
#include "playlist/document.hpp"
#include "playlist/load.hpp"
#include "playlist/save.hpp"
#include "playlist/unsaved_copies.hpp"

namespace narvi {

namespace {

using Json = nlohmann::json;

Reply status_reply(const Status& status) {
  return status ? ok_reply("null") : error_reply(status.error());
}

Reply optional_text_reply(const Result<std::optional<std::string>>& result) {
  if (!result) return error_reply(result.error());
  return ok_reply(result->has_value() ? to_json_text(**result) : "null");
}

// A command whose only argument is the text under `key`.
template <class F>
Prepare with_text(Command which, std::string_view key, F body) {
  return [command = command_name(which), key, body](const json::Value& args) -> Result<Work> {
    auto text = read_text_arg(args, command, key);
    if (!text) return fail(std::move(text).error());
    return Work([body, value = std::move(*text)] { return body(value); });
  };
}

// A digest argument: absent (outer nothing), null for "no file", or a text.
using DigestArg = std::optional<std::optional<std::string>>;

Result<DigestArg> read_digest_arg(const json::Value& args, std::string_view command,
                                  std::string_view key) {
  const json::Value* value = args.find(key);
  if (value == nullptr) return DigestArg();
  if (value->is_null()) return DigestArg(std::optional<std::string>());
  if (!value->is_string())
    return fail(argument_error(
        key, command, "invalid type: " + json::describe(*value) + ", expected a string or null"));
  return DigestArg(value->as_string());
}

// An optional switch, false when absent.
Result<bool> read_flag_arg(const json::Value& args, std::string_view command,
                           std::string_view key) {
  const json::Value* value = args.find(key);
  if (value == nullptr) return false;
  if (!value->is_bool())
    return fail(argument_error(key, command,
                               "invalid type: " + json::describe(*value) + ", expected a boolean"));
  return value->as_bool();
}

std::string digest_json(const std::optional<std::string>& digest) {
  return digest ? to_json_text(*digest) : "null";
}

template <class F>
Prepare without_args(F body) {
  return [body](const json::Value&) -> Result<Work> { return Work(body); };
}

// The save, which with `discardUnsavedCopy` also removes this window's copy of unsaved changes
// once it has saved, in the same call, so that no crash between the two can leave a copy older
// than the saved file. A removal that fails adds {copyNotRemoved: reason} to the saved answer
// (which is then always an object); a refused save removes nothing.
Prepare removing_unsaved_copy(CommandServices* s, Prepare save) {
  return [s, save = std::move(save)](const json::Value& args) -> Result<Work> {
    const std::string_view kName = command_name(Command::save_playlist_file);
    auto discard = read_flag_arg(args, kName, "discardUnsavedCopy");
    if (!discard) return fail(std::move(discard).error());
    auto work = save(args);
    if (!work || !*discard) return work;
    auto root = read_text_arg(args, kName, "playRoot");
    if (!root) return fail(std::move(root).error());
    return Work([s, root = std::move(*root), work = std::move(*work)] {
      Reply reply = work();
      if (!reply.ok) return reply;
      const Status removed = s->copies.discard(root);
      if (removed) return reply;
      const std::string member = "\"copyNotRemoved\":" + to_json_text(removed.error());
      if (reply.json == "null")
        reply.json = "{" + member + "}";
      else
        reply.json.insert(reply.json.size() - 1, "," + member);
      return reply;
    });
  };
}

}  // namespace

std::string_view command_name(Command command) {
  switch (command) {
    case Command::validate_play_root: return "validate_play_root";
    case Command::scan_play_root: return "scan_play_root";
    case Command::get_last_play_root: return "get_last_play_root";
    case Command::set_last_play_root: return "set_last_play_root";
    case Command::get_recent_play_roots: return "get_recent_play_roots";
    case Command::register_play_root_asset_scope: return "register_play_root_asset_scope";
    case Command::load_playlist_file: return "load_playlist_file";
    case Command::save_playlist_file: return "save_playlist_file";
    case Command::pick_play_root_folder: return "pick_play_root_folder";
    case Command::pick_relink_file: return "pick_relink_file";
    case Command::generate_video_thumbnail_macos: return "generate_video_thumbnail_macos";
    case Command::generate_video_thumbnail_windows: return "generate_video_thumbnail_windows";
    case Command::keep_unsaved_copy: return "keep_unsaved_copy";
    case Command::read_unsaved_copy: return "read_unsaved_copy";
    case Command::discard_unsaved_copy: return "discard_unsaved_copy";
  }
  return {};
}

std::vector<CommandSpec> make_command_table(CommandServices& services) {
  CommandServices* s = &services;
  std::vector<CommandSpec> table{
      {command_name(Command::validate_play_root), Runs::serial,
       with_text(Command::validate_play_root, "path",
                 [](const std::string& path) {
                   return ok_reply(play_root::to_json(play_root::validate_play_root(path)));
                 })},
      {command_name(Command::scan_play_root), Runs::serial,
       with_text(
           Command::scan_play_root, "path",
           [](const std::string& path) { return ok_reply(play_root::scan_play_root_json(path)); })},
      {command_name(Command::get_last_play_root), Runs::serial, without_args([s] {
         auto last = play_root::get_last_play_root(s->paths);
         return ok_reply(last ? to_json_text(*last) : "null");
       })},
      {command_name(Command::set_last_play_root), Runs::serial,
       with_text(Command::set_last_play_root, "path",
                 [s](const std::string& path) {
                   return status_reply(play_root::set_last_play_root(s->paths, path));
                 })},
      {command_name(Command::get_recent_play_roots), Runs::serial, without_args([s] {
         return ok_reply(to_json_text(play_root::get_recent_play_roots(s->paths)));
       })},
      {command_name(Command::register_play_root_asset_scope), Runs::serial,
       with_text(Command::register_play_root_asset_scope, "path",
                 [s](const std::string& path) { return status_reply(s->scope.add(path)); })},
      // With `withDigest` the answer is {playlist, digest}: the digest of the bytes the document
      // was read from (null: no file), which a checked save compares the file with.
      {command_name(Command::load_playlist_file), Runs::serial,
       [](const json::Value& args) -> Result<Work> {
         const std::string_view kName = command_name(Command::load_playlist_file);
         auto root = read_text_arg(args, kName, "playRoot");
         if (!root) return fail(std::move(root).error());
         auto with_digest = read_flag_arg(args, kName, "withDigest");
         if (!with_digest) return fail(std::move(with_digest).error());
         if (!*with_digest)
           return Work([root = std::move(*root)] {
             auto playlist = load_playlist_file(root);
             return playlist ? ok_reply(write_compact(*playlist)) : error_reply(playlist.error());
           });
         return Work([root = std::move(*root)] {
           auto loaded = load_playlist_file_with_digest(root);
           if (!loaded) return error_reply(loaded.error());
           return ok_reply("{\"playlist\":" + write_compact(loaded->playlist) +
                           ",\"digest\":" + digest_json(loaded->digest) + "}");
         });
       }},
      // With `expectedDigest` (a text, or null for "no file") the file is written only while it
      // still holds those bytes: success answers {digest} of the text written, and another
      // program's change is refused with {changedOnDisk: true, digest} of what the file holds now.
      // `discardUnsavedCopy` is read by removing_unsaved_copy, which wraps this row below.
      {command_name(Command::save_playlist_file), Runs::serial,
       [](const json::Value& args) -> Result<Work> {
         const std::string_view kName = command_name(Command::save_playlist_file);
         auto root = read_text_arg(args, kName, "playRoot");
         if (!root) return fail(std::move(root).error());
         const json::Value* raw = args.find("playlist");
         if (raw == nullptr)
           return fail(argument_error("playlist", kName,
                                      "command save_playlist_file missing required key playlist"));
         auto playlist = read_document(*raw);
         if (!playlist) return fail(argument_error("playlist", kName, playlist.error()));
         auto edition = read_text_arg(args, kName, "authoredWith");
         if (!edition) return fail(std::move(edition).error());
         auto expected = read_digest_arg(args, kName, "expectedDigest");
         if (!expected) return fail(std::move(expected).error());
         auto document = std::make_shared<PlaylistFile>(std::move(*playlist));
         if (!expected->has_value())
           return Work([root = std::move(*root), document, edition = std::move(*edition)] {
             auto saved = save_playlist_file(root, std::move(*document), edition);
             return saved ? ok_reply("null") : Reply{false, to_json_text(saved.error())};
           });
         return Work([root = std::move(*root), document, edition = std::move(*edition),
                      expected = std::move(**expected)] {
           auto saved =
               save_playlist_file_if_unchanged(root, std::move(*document), edition, expected);
           if (saved) return ok_reply("{\"digest\":" + to_json_text(*saved) + "}");
           if (const auto& changed = saved.error().changed_on_disk)
             return Reply{
                 false, "{\"changedOnDisk\":true,\"digest\":" + digest_json(changed->digest) + "}"};
           return Reply{false, to_json_text(saved.error().messages)};
         });
       }},
      {command_name(Command::pick_play_root_folder), Runs::worker, without_args([s] {
         return optional_text_reply(play_root::pick_play_root_folder(s->dialogs));
       })},
      {command_name(Command::pick_relink_file), Runs::worker,
       [s](const json::Value& args) -> Result<Work> {
         auto root = read_text_arg(args, command_name(Command::pick_relink_file), "playRoot");
         if (!root) return fail(std::move(root).error());
         auto sub = read_text_arg(args, command_name(Command::pick_relink_file), "subfolder");
         if (!sub) return fail(std::move(sub).error());
         return Work([s, root = std::move(*root), sub = std::move(*sub)] {
           return optional_text_reply(play_root::pick_relink_file(s->dialogs, root, sub));
         });
       }},
      // Stand-ins for thumbnail makers of other systems: on Linux there is never a thumbnail.
      {command_name(Command::generate_video_thumbnail_macos), Runs::serial,
       with_text(Command::generate_video_thumbnail_macos, "filePath",
                 [](const std::string&) { return ok_reply("null"); })},
      {command_name(Command::generate_video_thumbnail_windows), Runs::serial,
       with_text(Command::generate_video_thumbnail_windows, "filePath",
                 [](const std::string&) { return ok_reply("null"); })},
      // The copy of an edited document kept while it has unsaved changes. Run in the order they
      // were asked for, like every command of the serial queue, so a copy and its removal never
      // overtake each other.
      {command_name(Command::keep_unsaved_copy), Runs::serial,
       [s](const json::Value& args) -> Result<Work> {
         const std::string_view kName = command_name(Command::keep_unsaved_copy);
         auto root = read_text_arg(args, kName, "playRoot");
         if (!root) return fail(std::move(root).error());
         auto digest = read_digest_arg(args, kName, "digest");
         if (!digest) return fail(std::move(digest).error());
         if (!digest->has_value())
           return fail(argument_error("digest", kName,
                                      "command keep_unsaved_copy missing required key digest"));
         auto document = read_text_arg(args, kName, "document");
         if (!document) return fail(std::move(document).error());
         return Work([s, root = std::move(*root), digest = std::move(**digest),
                      document = std::move(*document)] {
           return status_reply(s->copies.keep(root, digest, document));
         });
       }},
      // null, or {time, digest, changedOnDisk, document, fileRemoved, otherFolder}: when it was
      // kept (milliseconds since 1970), the digest playlist.nvl had when the editing began,
      // whether the file holds other bytes now, the document itself, whether the file it was made
      // from is gone, and whether the folder at the play-root's path is another than the one it
      // was made in. Reading a copy makes it this window's. An unreadable copy fails with the text
      // for the user.
      {command_name(Command::read_unsaved_copy), Runs::serial,
       with_text(Command::read_unsaved_copy, "playRoot",
                 [s](const std::string& root) {
                   auto copy = s->copies.read(root);
                   if (!copy) return error_reply(copy.error());
                   if (!copy->has_value()) return ok_reply("null");
                   const UnsavedCopy& kept = **copy;
                   // A file that cannot be read now is not known to be the same.
                   auto now = playlist_file_digest(root);
                   const bool changed = !now || *now != kept.digest;
                   const bool removed = kept.digest && now && !now->has_value();
                   // The document was checked as JSON when it was read, so it goes in as it is.
                   return ok_reply("{\"time\":" + std::to_string(kept.time_ms) +
                                   ",\"digest\":" + digest_json(kept.digest) +
                                   ",\"changedOnDisk\":" + (changed ? "true" : "false") +
                                   ",\"document\":" + kept.document +
                                   ",\"fileRemoved\":" + (removed ? "true" : "false") +
                                   ",\"otherFolder\":" + (kept.other_folder ? "true" : "false") +
                                   "}");
                 })},
      {command_name(Command::discard_unsaved_copy), Runs::serial,
       with_text(Command::discard_unsaved_copy, "playRoot",
                 [s](const std::string& root) { return status_reply(s->copies.discard(root)); })},
  };
  CommandSpec& save = table[static_cast<std::size_t>(Command::save_playlist_file)];
  save.prepare = removing_unsaved_copy(s, std::move(save.prepare));
  return table;
}

}  // namespace narvi
