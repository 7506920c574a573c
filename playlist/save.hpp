#pragma once
// Checking an edited playlist against the play-root and writing it as "playlist.nvl".
#include <string>
#include <vector>

#include "core/result.hpp"
#include "playlist/document.hpp"

namespace narvi {

// All objections come back together: duplicate ids first, then the start item, then missing media
// files item by item. With any objection, or when writing fails, the file on disk is unchanged.
Result<Unit, std::vector<std::string>> save_playlist_file(const std::string& play_root,
                                                          PlaylistFile doc,
                                                          const std::string& authored_with);

// Where a media path points: itself when absolute, else below the play-root joined with media_path.
std::string resolve_file_path(const std::string& root, const std::string& media_path,
                              const std::string& p);

}  // namespace narvi
