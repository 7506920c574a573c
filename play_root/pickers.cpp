/*
 * Asks the user for a folder or file through FileDialogs and turns the answer into valid UTF-8
 * text. Both pickers pass a dialog error on and report cancelling as a success without a value. A
 * relink choice must also get through direct_child_name().
 */
#include "play_root/pickers.hpp"

#include <algorithm>

#include "core/path.hpp"
#include "core/utf8.hpp"

namespace narvi::play_root {

Result<std::optional<std::string>> pick_play_root_folder(FileDialogs& dialogs) {
  Result<std::optional<std::string>> chosen = dialogs.choose_folder(std::nullopt, std::nullopt);
  if (!chosen) return chosen;
  if (!chosen.value()) return std::optional<std::string>();
  return std::optional<std::string>(utf8::lossy(*chosen.value()));
}

std::optional<std::string> direct_child_name(const std::string& dir, const std::string& chosen) {
  const path::Components d = path::split(dir);
  const path::Components c = path::split(chosen);
  if (d.absolute != c.absolute) return std::nullopt;
  // This must come before std::equal, which reads as many parts from `c` as `d` has. For
  // /p/videos, /p/videos/a.mp4 passes with 3 parts against 2, while /p/videos/x/a.mp4 has 4 and is
  // turned down.
  if (c.parts.size() != d.parts.size() + 1) return std::nullopt;
  if (!std::equal(d.parts.begin(), d.parts.end(), c.parts.begin())) return std::nullopt;
  if (c.parts.back() == "..") return std::nullopt;  // the parent is not inside
  return std::string(c.parts.back());
}

Result<std::optional<std::string>> pick_relink_file(FileDialogs& dialogs,
                                                    const std::string& play_root,
                                                    const std::string& subfolder) {
  const std::string dir = path::join(play_root, subfolder);
  Result<std::optional<std::string>> chosen = dialogs.choose_file("Locate file", dir);
  if (!chosen) return chosen;
  if (!chosen.value()) return std::optional<std::string>();
  // The name is checked as the dialog gave it; repairing invalid UTF-8 waits until the answer is
  // built.
  const std::optional<std::string> name = direct_child_name(dir, *chosen.value());
  if (!name) return fail("Selected file must be directly inside " + subfolder + "/");
  return std::optional<std::string>(subfolder + "/" + utf8::lossy(*name));
}

}  // namespace narvi::play_root
