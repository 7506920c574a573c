#pragma once
// Two large documents that the crash tests and their helpers both know, so that a test can tell
// the old text from the new one.
#include <string>

#include "playlist/document.hpp"

namespace narvi::test {

// The play-root whose unsaved copy the crash test keeps.
inline constexpr const char* kCrashPlayRoot = "/shows/crash test";

inline PlaylistFile crash_document(char variant) {
  PlaylistFile doc;
  doc.play_start = std::string("item-0-") + variant;
  for (int i = 0; i < 3000; ++i) {
    Item item;
    item.type = i % 2 ? "image" : "video";
    item.id = "item-" + std::to_string(i) + "-" + variant;
    item.file = "videos/a.mp4";
    item.volume = i;
    item.next = "item-" + std::to_string(i + 1) + "-" + variant;
    item.serial_triggers = {{i % 256, item.next.value()}};
    item.time_triggers = {{1000 * i, variant}};
    doc.playlist.push_back(std::move(item));
  }
  return doc;
}

}  // namespace narvi::test
