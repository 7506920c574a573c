// libFuzzer target for the JSON5 reader and both typed readers. Besides "no crash, no sanitizer
// report", it checks that whatever reads successfully writes back to text that reads back equal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/json5.hpp"
#include "playlist/document.hpp"
#include "playlist/load.hpp"

namespace {

// Aborts rather than returning a failure, because libFuzzer treats an abort as a crash and keeps
// the input that led to it. Unlike assert, the check stays active when NDEBUG is defined.
void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_playlist: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  narvi::Result<narvi::RawPlaylistFile> raw = narvi::read_playlist_text(text);
  if (raw.ok()) {
    narvi::RawPlaylistFile& file = raw.value();
    // Ids are assigned on both sides of the comparison, since a raw item may have none. The
    // playlist is moved out of raw here, so later code may only ask raw whether it succeeded.
    const narvi::PlaylistFile doc{file.play_start, file.media_path, file.authored_with,
                                  narvi::assign_ids(std::move(file.playlist))};
    const std::string written = narvi::write_file_text(doc);
    narvi::Result<narvi::RawPlaylistFile> again = narvi::read_playlist_text(written);
    require(again.ok(), "written file text does not read back");
    const narvi::PlaylistFile back{again->play_start, again->media_path, again->authored_with,
                                   narvi::assign_ids(std::move(again->playlist))};
    require(back == doc, "written file text reads back different");
  }

  const narvi::Result<narvi::json::Value> value = narvi::json5::parse(text);
  // The rule holds one way only: {playlist: [{file: 'a.mp4'}]} parses but has no `type`, so typed
  // reading may refuse it.
  require(value.ok() || !raw.ok(), "typed reading succeeded where parsing failed");
  if (value.ok()) {
    (void)narvi::json::describe(value.value());
    const narvi::Result<narvi::PlaylistFile> doc = narvi::read_document(value.value());
    if (doc.ok()) {
      // No ids are assigned on this path, so the compact text itself must carry them through.
      const narvi::Result<narvi::json::Value> compact =
          narvi::json5::parse(narvi::write_compact(doc.value()));
      require(compact.ok(), "compact text does not parse");
      const narvi::Result<narvi::PlaylistFile> back = narvi::read_document(compact.value());
      require(back.ok() && back.value() == doc.value(), "compact text reads back different");
    }
  }
  return 0;
}
