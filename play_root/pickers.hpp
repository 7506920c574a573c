#pragma once
// The two picker commands. They run on worker threads and wait for the user.
#include <optional>
#include <string>

#include "core/result.hpp"
#include "play_root/file_dialogs.hpp"

namespace narvi::play_root {

// The chosen folder as text, or nothing when cancelled.
Result<std::optional<std::string>> pick_play_root_folder(FileDialogs& dialogs);

// A replacement media file chosen directly inside play_root/subfolder, answered as
// "subfolder/name", or nothing when cancelled.
Result<std::optional<std::string>> pick_relink_file(FileDialogs& dialogs,
                                                    const std::string& play_root,
                                                    const std::string& subfolder);

// The chosen path relative to `dir` when it lies directly inside it, compared component by
// component as texts; nothing otherwise.
std::optional<std::string> direct_child_name(const std::string& dir, const std::string& chosen);

}  // namespace narvi::play_root
