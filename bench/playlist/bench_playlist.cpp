// Load and save of a generated 10,000-item playlist, against nlohmann-json parsing and dumping the
// same text in the same run. Figures are printed as ratios to that baseline (goal: at most 1.5).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "playlist/document.hpp"
#include "playlist/load.hpp"
#include "playlist/save.hpp"

namespace {

using narvi::Item;
using narvi::PlaylistFile;

// Fills the document from the index alone, with no random input, so each run builds the same
// playlist and its figures can be compared with an earlier run's.
PlaylistFile generate(int items) {
  PlaylistFile doc;
  doc.play_start = "clip-0";
  doc.media_path = "media/shows";
  doc.authored_with = "bloom";
  // Every member kind occurs, each on a share of the items, as in a real show.
  for (int i = 0; i < items; ++i) {
    Item item;
    item.type = i % 3 ? "video" : "image";
    // One item in seven has quotes beyond ASCII in its id, so that text outside plain ASCII is
    // written and read as well.
    item.id = "clip-" + std::to_string(i) + (i % 7 == 3 ? " «café»" : "");
    // The path holds double quotes, which JSON text must escape: item 3 gives videos/scene_3/take
    // "3".mp4.
    item.file =
        "videos/scene_" + std::to_string(i % 50) + "/take \"" + std::to_string(i) + "\".mp4";
    // Videos get a volume from 0 to 100 and images a timeout from 5 to 24, following the same i %
    // 3 that chose the type.
    if (i % 3) item.volume = i % 101;
    if (!(i % 3)) item.timeout = 5 + i % 20;
    if (i % 5) item.next = "clip-" + std::to_string(i + 1);
    // The C++ escape leaves one real backslash followed by r in the path, not a carriage return.
    // The writer has to escape it, and on Linux it is an ordinary character of a file name.
    if (i % 4 == 1) item.reversed_file = "videos/reversed/take_" + std::to_string(i) + "\\r.mp4";
    if (i % 4 == 2) item.on_start_send = i % 256;
    // These values need 64 bits: item 3 gets 9007199254740996.
    if (i % 4 == 3) item.on_end_send = 9007199254740993LL + i;
    if (i % 3 == 1)
      item.serial_triggers.push_back({i % 300, "clip-" + std::to_string((i * 7) % items)});
    if (i % 3 == 2) item.time_triggers.push_back({1000LL * i, i % 256});
    doc.playlist.push_back(std::move(item));
  }
  return doc;
}

// Both times are in milliseconds.
struct Times {
  double ours, baseline;
};

// Best of several runs of each side, in milliseconds. The two sides take turns, so that both meet
// the same state of the allocator and of the machine's other work.
Times compare(int runs, const std::function<void()>& ours, const std::function<void()>& baseline) {
  // The start value is larger than any real time, so the first run replaces it. With runs at 0
  // both stay at 1e300.
  Times best{1e300, 1e300};
  auto time = [](const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  for (int r = 0; r < runs; ++r) {
    best.ours = std::min(best.ours, time(ours));
    best.baseline = std::min(best.baseline, time(baseline));
  }
  return best;
}

// The ratio is our time over the baseline's: 3 ms against 2 ms prints 1.50x, and below 1 means
// ours was faster.
void report(const char* what, Times t) {
  std::printf("%-44s %6.2fx   (%.2f ms vs %.2f ms)\n", what, t.ours / t.baseline, t.ours,
              t.baseline);
}

// Writes the text and waits for fsync, so the save baseline pays for reaching the disk too. A
// failed or short write ends the program, since a timing of it would mean nothing.
void write_synced(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fsync(fd) != 0)
    std::abort();
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  // The optional first argument sets the number of runs of each side.
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  const PlaylistFile doc = generate(10000);
  const std::string text = narvi::write_file_text(doc);
  std::printf("playlist: %zu items, %.2f MB of file text, best of %d runs\n", doc.playlist.size(),
              static_cast<double>(text.size()) / 1e6, runs);

  // Both sides must really have done the work.
  if (narvi::read_playlist_text(text)->playlist.size() != doc.playlist.size()) return 1;
  // Parsed once outside the timing, and reused by both save baselines, so that they measure
  // dumping without parsing.
  const nlohmann::json parsed = nlohmann::json::parse(text);
  if (parsed["playlist"].size() != doc.playlist.size()) return 1;

  // Each timed piece of work adds a size here, so its result is used and the work can't be
  // optimised away. The exit status reads it at the end.
  std::size_t sink = 0;
  const Times load = compare(
      runs,
      [&] {
        // The text is read anew in each run, because assign_ids is handed the list by move and the
        // result can't serve twice.
        narvi::Result<narvi::RawPlaylistFile> raw = narvi::read_playlist_text(text);
        sink += narvi::assign_ids(std::move(raw->playlist)).size();
      },
      [&] { sink += nlohmann::json::parse(text).size(); });
  const Times save = compare(
      runs, [&] { sink += narvi::write_file_text(doc).size(); },
      [&] { sink += parsed.dump(2).size(); });
  std::printf("ratios to nlohmann-json (lower is faster; goal <= 1.5):\n");
  report("load: JSON5 read + typed read + ids / parse", load);
  report("save: file text / dump(2)", save);

  // Whole commands through the disk, against the baseline doing the same file work.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("narvi-bench-" + std::to_string(::getpid()));
  // The process id in the folder's name keeps benches running at the same time apart.
  std::filesystem::create_directories(root / "media/shows/videos");
  for (int i = 0; i < 10000; ++i) {
    const Item& item = doc.playlist[static_cast<std::size_t>(i)];
    // The reversed file is optional; a null pointer stands for its absence and is skipped.
    for (const std::string* p : {&item.file, item.reversed_file ? &*item.reversed_file : nullptr}) {
      if (!p) continue;
      const std::filesystem::path media = root / doc.media_path / *p;
      std::filesystem::create_directories(media.parent_path());
      // One byte is enough for the file to exist and not be empty.
      if (!std::filesystem::exists(media)) std::ofstream(media).put('x');
    }
  }
  // load_playlist_file is given only the folder, so the text must lie there under this name before
  // the first timed load.
  const std::string file = (root / "playlist.nvl").string();
  write_synced(file, text);
  const Times command_load = compare(
      runs, [&] { sink += narvi::load_playlist_file(root.string())->playlist.size(); },
      [&] {
        // The file is opened again in each run, so the baseline's time includes reading it, as
        // ours does.
        std::ifstream in(file, std::ios::binary);
        sink += nlohmann::json::parse(in).size();
      });
  const Times command_save = compare(
      runs,
      [&] {
        // A refused save could return early and look fast, so it ends the bench instead of being
        // timed.
        const auto saved = narvi::save_playlist_file(root.string(), doc, "bloom");
        if (!saved.ok()) {
          std::fprintf(stderr, "save failed: %s\n", saved.error().front().c_str());
          std::exit(1);
        }
      },
      [&] { write_synced((root / "baseline.json").string(), parsed.dump(2)); });
  // The baseline writes a file of its own beside playlist.nvl, so neither side's save replaces the
  // other's file.
  std::printf("whole commands, for information (the baseline checks no media files):\n");
  report("load_playlist_file / read file + parse", command_load);
  report("save_playlist_file / dump(2) + write + fsync", command_save);
  std::filesystem::remove_all(root);
  // Exits with 0 when the sizes added up to something, and with 1 when sink is still zero.
  return sink == 0;
}
