/*
 * Builds the table that gives each command its name, where it runs and how it is prepared.
 * Preparing reads and checks the arguments and yields either an error or a Work; running the Work
 * later does the task and makes the reply as JSON text. A Work owns the arguments it needs but
 * reaches the services through a plain pointer, so the services must outlive the table and the
 * work made from it.
 */
#include "app/commands.hpp"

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

// Success without a result is the JSON text null, so the caller still receives a valid value.
Reply status_reply(const Status& status) {
  return status ? ok_reply("null") : error_reply(status.error());
}

// Keeps three outcomes apart: a failure is an error reply, an empty optional is a successful null,
// and a text is a successful JSON string.
Reply optional_text_reply(const Result<std::optional<std::string>>& result) {
  if (!result) return error_reply(result.error());
  return ok_reply(result->has_value() ? to_json_text(**result) : "null");
}

// A command whose only argument is the text under `key`.
template <class F>
Prepare with_text(std::string_view command, std::string_view key, F body) {
  // The command and key are held as views, not copies, so they must last as long as the table; the
  // string literals passed below do. The body is copied into each Work, which leaves the Prepare
  // usable for the next call.
  return [command, key, body](const json::Value& args) -> Result<Work> {
    auto text = read_text_arg(args, command, key);
    if (!text) return fail(std::move(text).error());
    return Work([body, value = std::move(*text)] { return body(value); });
  };
}

// The arguments are ignored, so unexpected keys do not make the call fail.
template <class F>
Prepare without_args(F body) {
  return [body](const json::Value&) -> Result<Work> { return Work(body); };
}

}  // namespace

std::vector<CommandSpec> make_command_table(CommandServices& services) {
  CommandServices* s = &services;
  return {
      {"validate_play_root", Runs::main,
       with_text("validate_play_root", "path",
                 [](const std::string& path) {
                   return ok_reply(play_root::to_json(play_root::validate_play_root(path)));
                 })},
      {"scan_play_root", Runs::main,
       with_text(
           "scan_play_root", "path",
           [](const std::string& path) { return ok_reply(play_root::scan_play_root_json(path)); })},
      {"get_last_play_root", Runs::main, without_args([s] {
         auto last = play_root::get_last_play_root(s->paths);
         // An empty result is answered as null, not as an error reply.
         return ok_reply(last ? to_json_text(*last) : "null");
       })},
      {"set_last_play_root", Runs::main,
       with_text("set_last_play_root", "path",
                 [s](const std::string& path) {
                   return status_reply(play_root::set_last_play_root(s->paths, path));
                 })},
      {"get_recent_play_roots", Runs::main, without_args([s] {
         return ok_reply(to_json_text(play_root::get_recent_play_roots(s->paths)));
       })},
      {"register_play_root_asset_scope", Runs::main,
       with_text("register_play_root_asset_scope", "path",
                 [s](const std::string& path) { return status_reply(s->scope.add(path)); })},
      {"load_playlist_file", Runs::main,
       with_text("load_playlist_file", "playRoot",
                 [](const std::string& root) {
                   auto playlist = load_playlist_file(root);
                   return playlist ? ok_reply(write_compact(*playlist))
                                   : error_reply(playlist.error());
                 })},
      {"save_playlist_file", Runs::main,
       [](const json::Value& args) -> Result<Work> {
         constexpr std::string_view kName = "save_playlist_file";
         // The arguments are checked before a Work exists, so a malformed call never reaches the
         // save. The first failure ends the checks: if playlist and authoredWith are both missing,
         // the error names playlist.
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
         // Captures are const when the lambda is called, so the document sits behind a pointer,
         // from which it can still be moved. Copies of the Work then share one document rather
         // than duplicating it.
         auto document = std::make_shared<PlaylistFile>(std::move(*playlist));
         return Work([root = std::move(*root), document, edition = std::move(*edition)] {
           // Moves the document out, so this Work can be run only once; a second run would save a
           // moved-from playlist.
           auto saved = save_playlist_file(root, std::move(*document), edition);
           // A failed save carries its error as to_json_text writes it, so the reply is built
           // directly instead of through error_reply.
           return saved ? ok_reply("null") : Reply{false, to_json_text(saved.error())};
         });
       }},
      {"pick_play_root_folder", Runs::worker, without_args([s] {
         // A picker holds its thread until the dialog is answered or shut down, so the two pickers
         // run on workers, where the other commands are not kept waiting.
         return optional_text_reply(play_root::pick_play_root_folder(s->dialogs));
       })},
      {"pick_relink_file", Runs::worker,
       [s](const json::Value& args) -> Result<Work> {
         auto root = read_text_arg(args, "pick_relink_file", "playRoot");
         if (!root) return fail(std::move(root).error());
         auto sub = read_text_arg(args, "pick_relink_file", "subfolder");
         if (!sub) return fail(std::move(sub).error());
         // Both texts are moved into the Work, which may run after the arguments are gone.
         return Work([s, root = std::move(*root), sub = std::move(*sub)] {
           return optional_text_reply(play_root::pick_relink_file(s->dialogs, root, sub));
         });
       }},
      // Stand-ins for thumbnail makers of other systems: on Linux there is never a thumbnail.
      {"generate_video_thumbnail_macos", Runs::main,
       with_text("generate_video_thumbnail_macos", "filePath",
                 [](const std::string&) { return ok_reply("null"); })},
      {"generate_video_thumbnail_windows", Runs::main,
       with_text("generate_video_thumbnail_windows", "filePath",
                 [](const std::string&) { return ok_reply("null"); })},
  };
}

}  // namespace narvi
