#pragma once
// The one table of the commands the page may call.
#include <vector>

#include "app/router.hpp"

namespace narvi {

namespace play_root {
class PathResolver;
class MediaScope;
class FileDialogs;
}  // namespace play_root

// What the commands reach of the running application. Outlives the table.
struct CommandServices {
  play_root::PathResolver& paths;
  play_root::MediaScope& scope;
  play_root::FileDialogs& dialogs;
};

std::vector<CommandSpec> make_command_table(CommandServices& services);

}  // namespace narvi
