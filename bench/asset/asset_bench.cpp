// Measures what the asset scheme adds to reading a media file: the whole-file stream, many small
// range requests (scope check, open, type guess, plan) and the memory held while streaming a file
// far larger than any buffer. Figures are ratios against plain reads done in the same run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "play_root/gui/asset_response.hpp"
#include "play_root/media_scope.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using narvi::play_root::AssetReply;
using narvi::play_root::MediaScope;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// On Linux this is the highest resident size the process has reached, in KiB. It never falls, so
// only the difference between two calls tells what the code between them added.
long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// End of stream and a read error both stop the loop. The callers that time whole files or ranges
// compare the total with the expected size, so a stream cut short is not counted as a result.
std::size_t drain(GInputStream* stream, std::size_t chunk) {
  std::vector<char> buffer(chunk);
  std::size_t total = 0;
  for (;;) {
    const gssize got = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, nullptr);
    if (got <= 0) return total;
    total += static_cast<std::size_t>(got);
  }
}

// The baseline: the same loop as drain on a bare descriptor, so that with equal chunks the two
// differ only in what lies between the file and the reader.
std::size_t plain_read(const std::string& path, std::size_t chunk) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(chunk);
  std::size_t total = 0;
  ssize_t got;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<std::size_t>(got);
  close(fd);
  return total;
}

std::string make_file(const std::string& path, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<char> block(1 << 20);
  // The fixed seed gives the same bytes in every run.
  std::mt19937 random(7);
  for (char& c : block) c = static_cast<char>(random());
  // The one random block is written repeatedly and the last write trimmed: 1.5 MiB would be one
  // full block and then half of one.
  for (std::size_t written = 0; written < size; written += block.size())
    std::fwrite(block.data(), 1, std::min(block.size(), size - written), f);
  std::fclose(f);
  return path;
}

// A ratio above 1 means slower than the baseline: 30 ms against 20 ms prints 1.50.
void report(const char* what, double ours, double baseline) {
  std::printf("%-44s ours %9.1f ms  baseline %9.1f ms  ratio %5.2f\n", what, ours, baseline,
              ours / baseline);
}

// Keeps the fastest run, since other activity on the machine can only lengthen a run. The huge
// starting value is replaced by the first run, so `runs` must be at least 1.
template <class F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, ms_since(start));
  }
  return best;
}

}  // namespace

int main() {
  // mkdtemp writes the folder's final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/narvi-asset-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  std::filesystem::create_directories(dir + "/show/videos");
  MediaScope scope;
  if (!scope.add(dir + "/show").ok()) return 1;
  const std::string origin = "narvi://localhost";

  const std::size_t size = 128u << 20;
  const std::string file = make_file(dir + "/show/videos/clip.mp4", size);
  plain_read(file, 1 << 16);  // into the page cache before anything is timed

  // Both sides read with the same chunk, so the ratio compares like with like: 128 MiB takes 16384
  // full reads at 8 KiB, but 2048 at 64 KiB, where the cost per read weighs less.
  for (std::size_t chunk : {std::size_t(8192), std::size_t(65536)}) {
    const double ours = best_of(5, [&] {
      // The reply is made anew inside the timed run, so the work before the first byte counts too.
      const AssetReply r =
          narvi::play_root::serve_asset(scope, {"GET", file, std::nullopt}, origin);
      if (drain(r.body.get(), chunk) != size) std::abort();
    });
    const double baseline = best_of(5, [&] {
      if (plain_read(file, chunk) != size) std::abort();
    });
    const std::string what = "whole 128 MiB file, " + std::to_string(chunk / 1024) + " KiB reads";
    report(what.c_str(), ours, baseline);
  }

  // Many small ranges, as an image grid or a seeking player asks for them.
  std::mt19937_64 random(11);
  std::vector<std::uint64_t> offsets(2000);
  // Keeps each range inside the file: the largest start is size - 65537, whose last byte is size -
  // 2.
  for (auto& o : offsets) o = random() % (size - 65536);
  const double ranges_ours = best_of(3, [&] {
    for (std::uint64_t o : offsets) {
      // Both ends of a byte range are inclusive, hence 65535: an offset of 0 asks for
      // bytes=0-65535, which is 65536 bytes.
      const std::string range = "bytes=" + std::to_string(o) + "-" + std::to_string(o + 65535);
      const AssetReply r = narvi::play_root::serve_asset(scope, {"GET", file, range}, origin);
      if (r.status != 206 || drain(r.body.get(), 8192) != 65536) std::abort();
    }
  });
  const double ranges_baseline = best_of(3, [&] {
    std::vector<char> buffer(65536);
    for (std::uint64_t o : offsets) {
      // Opened anew for each range, as a separate request would need, rather than once for all
      // 2000.
      const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(o)) != 65536) std::abort();
      close(fd);
    }
  });
  report("2000 requests of one 64 KiB range", ranges_ours, ranges_baseline);

  // A sparse 1 GiB file streamed whole: memory must stay flat.
  const std::string huge = dir + "/show/videos/huge.mp4";
  const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // Extending an empty file this way allocates no data blocks; the gap reads back as zeros.
  if (fd < 0 || ftruncate(fd, 1LL << 30) != 0) return 1;
  close(fd);
  // Taken after the earlier measurements, so their peak is already included and only growth beyond
  // it is reported.
  const long before = max_rss_kib();
  const auto start = Clock::now();
  const AssetReply r = narvi::play_root::serve_asset(scope, {"GET", huge, std::nullopt}, origin);
  const std::size_t streamed = drain(r.body.get(), 65536);
  std::printf("%-44s %zu MiB in %.0f ms, peak memory grew by %ld KiB\n", "whole 1 GiB sparse file",
              streamed >> 20, ms_since(start), max_rss_kib() - before);

  std::filesystem::remove_all(dir);
  return 0;
}
