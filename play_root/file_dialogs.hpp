#pragma once
// The native choosers the pickers need. Implementations are called on worker threads and block
// until the user answers; the answer is the chosen local path as the file system spells it (not
// necessarily UTF-8), or nothing when the user cancelled.
#include <optional>
#include <string>

#include "core/result.hpp"

namespace narvi::play_root {

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual Result<std::optional<std::string>> choose_folder(std::optional<std::string> title,
                                                           std::optional<std::string> start) = 0;
  virtual Result<std::optional<std::string>> choose_file(std::optional<std::string> title,
                                                         std::optional<std::string> start) = 0;
};

}  // namespace narvi::play_root
