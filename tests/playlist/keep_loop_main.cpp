// Helper of the crash test: keeps a copy of two documents in turn, as the editor does while its
// document has unsaved changes, into the state folder given as its argument until it is killed
// (or until the optional count of copies is reached). It writes one line to standard output when
// the first copy begins.
#include <cstdio>
#include <cstdlib>

#include "crash_docs.hpp"
#include "playlist/unsaved_copies.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STATE_FOLDER [COPIES]\n", argv[0]);
    return 2;
  }
  const long count = argc > 2 ? std::atol(argv[2]) : -1;
  const std::string folder = argv[1];
  narvi::UnsavedCopies copies([&] { return narvi::Result<std::string>(folder); });
  const std::string documents[2] = {narvi::write_compact(narvi::test::crash_document('a')),
                                    narvi::write_compact(narvi::test::crash_document('b'))};
  std::fputs("keeping\n", stdout);
  std::fflush(stdout);
  for (long n = 0; count < 0 || n < count; ++n) {
    const auto kept = copies.keep(narvi::test::kCrashPlayRoot, std::nullopt, documents[n % 2]);
    if (!kept.ok()) {
      std::fprintf(stderr, "keeping failed: %s\n", kept.error().c_str());
      return 1;
    }
  }
  return 0;
}
