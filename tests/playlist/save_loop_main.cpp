// Helper of the crash test: saves two documents in turn into the play-root given as its argument
// until it is killed (or until the optional count of saves is reached). It writes one line to
// standard output when the first save begins.
#include <cstdio>
#include <cstdlib>

#include "crash_docs.hpp"
#include "playlist/save.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PLAY_ROOT [SAVES]\n", argv[0]);
    return 2;
  }
  const long saves = argc > 2 ? std::atol(argv[2]) : -1;
  const narvi::PlaylistFile docs[2] = {narvi::test::crash_document('a'),
                                       narvi::test::crash_document('b')};
  // Tell the test that saving starts now, so that its kills land among the saves.
  std::fputs("saving\n", stdout);
  std::fflush(stdout);
  for (long n = 0; saves < 0 || n < saves; ++n) {
    const auto saved = narvi::save_playlist_file(argv[1], docs[n % 2], "bloom");
    if (!saved.ok()) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().at(0).c_str());
      return 1;
    }
  }
  return 0;
}
