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

template <class F>
Prepare without_args(F body) {
  return [body](const json::Value&) -> Result<Work> { return Work(body); };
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
  }
  return {};
}

std::vector<CommandSpec> make_command_table(CommandServices& services) {
  CommandServices* s = &services;
  return {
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
      {command_name(Command::load_playlist_file), Runs::serial,
       with_text(Command::load_playlist_file, "playRoot",
                 [](const std::string& root) {
                   auto playlist = load_playlist_file(root);
                   return playlist ? ok_reply(write_compact(*playlist))
                                   : error_reply(playlist.error());
                 })},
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
         auto document = std::make_shared<PlaylistFile>(std::move(*playlist));
         return Work([root = std::move(*root), document, edition = std::move(*edition)] {
           auto saved = save_playlist_file(root, std::move(*document), edition);
           return saved ? ok_reply("null") : Reply{false, to_json_text(saved.error())};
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
  };
}

}  // namespace narvi
