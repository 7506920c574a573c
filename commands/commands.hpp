#pragma once
// The one table of the commands the page may call.
#include <string_view>
#include <vector>

#include "commands/router.hpp"

namespace narvi {

class UnsavedCopies;

namespace play_root {
class PathResolver;
class MediaScope;
class FileDialogs;
}  // namespace play_root

// The commands the page may call, in the table's order. A switch over this type without a
// default (the compiler warns of a missing case, and warnings fail the build) is how the name
// list and the tests are made to hold a row for every command.
enum class Command {
  validate_play_root,
  scan_play_root,
  get_last_play_root,
  set_last_play_root,
  get_recent_play_roots,
  register_play_root_asset_scope,
  load_playlist_file,
  save_playlist_file,
  pick_play_root_folder,
  pick_relink_file,
  generate_video_thumbnail_macos,
  generate_video_thumbnail_windows,
  keep_unsaved_copy,
  read_unsaved_copy,
  discard_unsaved_copy,
};
// Every command, as the last one above counts; a new last command must be named here.
inline constexpr int kCommandCount = static_cast<int>(Command::discard_unsaved_copy) + 1;

// The name the page calls the command by.
std::string_view command_name(Command command);

// What the commands reach of the running application. Outlives the table.
struct CommandServices {
  play_root::PathResolver& paths;
  play_root::MediaScope& scope;
  play_root::FileDialogs& dialogs;
  UnsavedCopies& copies;
};

// One row per command, in the order of `Command`.
std::vector<CommandSpec> make_command_table(CommandServices& services);

}  // namespace narvi
