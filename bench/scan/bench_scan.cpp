// validate_play_root + scan_play_root of a play-root holding 100,000 files in each subfolder,
// each command run as its own narvi-invoke process, against `find DIR -maxdepth 1 -type f | sort`
// of each subfolder, measured the same way in the same run: wall time and peak resident memory
// (for the pipeline, find's and sort's peaks added, as they run side by side). Goals: no more wall
// time than the pipeline, at most 2 times its memory. NARVI_BENCH_RUNS sets the number of runs
// (default 5).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFilesPerFolder = 100'000;
constexpr int kDefaultRuns = 5;

// Names of mixed case, digits, spaces, dots and some non-ASCII letters, as media folders have.
std::string file_name(int i, const char* extension) {
  static const char* stems[] = {"Intro", "scene", "Take",  "b-roll", "Ärger",
                                "outro", "clip",  "Zebra", "été"};
  return std::string(stems[i % 9]) + " " + std::to_string((i * 7919) % 1000003) + "_" +
         std::to_string(i) + extension;
}

void make_play_root(const fs::path& root) {
  for (auto [sub, extension] : {std::pair{"videos", ".mp4"}, {"images", ".png"}}) {
    fs::create_directories(root / sub);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const int fd = open((root / sub / file_name(i, extension)).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) {
        std::perror("bench_scan: creating the play-root");
        std::exit(1);
      }
      close(fd);
    }
  }
}

// Starts `argv` with stdin from `in` and stdout to `out` (-1: /dev/null).
pid_t start(const std::vector<std::string>& argv, int in, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "bench_scan: cannot start %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Peak resident memory of the ended process, in KiB.
long finish(pid_t pid) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_scan: a measured process failed\n");
    std::exit(1);
  }
  return usage.ru_maxrss;
}

struct Figures {
  double ms;
  long peak_kib;
};

Figures ours(const fs::path& root) {
  const std::string args = "{\"path\":\"" + root.string() + "\"}";
  const auto begin = std::chrono::steady_clock::now();
  long peak = 0;
  for (const char* command : {"validate_play_root", "scan_play_root"})
    peak = std::max(peak, finish(start({NARVI_INVOKE_PATH, command, args}, -1, -1)));
  return {
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count(),
      peak};
}

Figures baseline(const fs::path& root) {
  const auto begin = std::chrono::steady_clock::now();
  long peak = 0;
  for (const char* sub : {"videos", "images"}) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) std::exit(1);
    const pid_t find =
        start({"find", (root / sub).string(), "-maxdepth", "1", "-type", "f"}, -1, pipe_fds[1]);
    const pid_t sort = start({"sort"}, pipe_fds[0], -1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    peak = std::max(peak, finish(find) + finish(sort));
  }
  return {
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count(),
      peak};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  // Both sides sort in the same locale-independent order.
  setenv("LC_ALL", "C.UTF-8", 1);
  char pattern[] = "/tmp/narvi-bench-scan-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  std::printf("generating %d files in each of videos/ and images/ …\n", kFilesPerFolder);
  make_play_root(root);

  ours(root);  // both sides then find the listing in the page cache
  baseline(root);
  const char* runs_text = std::getenv("NARVI_BENCH_RUNS");
  const int runs =
      runs_text != nullptr && std::atoi(runs_text) > 0 ? std::atoi(runs_text) : kDefaultRuns;
  std::vector<double> our_ms, base_ms;
  long our_peak = 0, base_peak = 0;
  for (int run = 0; run < runs; ++run) {
    const Figures o = ours(root), b = baseline(root);
    our_ms.push_back(o.ms);
    base_ms.push_back(b.ms);
    our_peak = std::max(our_peak, o.peak_kib);
    base_peak = std::max(base_peak, b.peak_kib);
  }
  fs::remove_all(root);

  const double wall = median(our_ms) / median(base_ms);
  const double memory = static_cast<double>(our_peak) / static_cast<double>(base_peak);
  std::printf("validate + scan   %8.1f ms  peak %7.1f MiB\n", median(our_ms), our_peak / 1024.0);
  std::printf("find | sort       %8.1f ms  peak %7.1f MiB\n", median(base_ms), base_peak / 1024.0);
  constexpr double kWallGoal = 1.0, kMemoryGoal = 2.0;
  std::printf("wall time ratio   %.2f (goal <= %.2f: %s)\n", wall, kWallGoal,
              wall <= kWallGoal ? "met" : "MISSED");
  std::printf("peak memory ratio %.2f (goal <= %.2f: %s)\n", memory, kMemoryGoal,
              memory <= kMemoryGoal ? "met" : "MISSED");
  return 0;
}
