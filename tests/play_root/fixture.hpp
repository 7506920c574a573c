#pragma once
// Real folders for the play-root tests, removed afterwards, and a way to run a check without
// root's power to ignore permission bits.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

namespace narvi::play_root::testing {

using narvi::test::TempDir;

inline constexpr uid_t nobody = 65534;

struct ChildOptions {
  bool unprivileged = false;      // switch to "nobody" first when running as root
  unsigned deadline_seconds = 0;  // 0: no deadline
};

// Runs `check` in a child process, so that a check which hangs or crashes fails the test
// instead of taking the whole test program with it. `check` returns an empty text on success or
// what went wrong. Skips the test when an unprivileged switch is asked for but impossible.
inline void run_in_child(const std::function<std::string()>& check, ChildOptions options) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    if (options.deadline_seconds > 0) alarm(options.deadline_seconds);
    if (options.unprivileged && geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
      _exit(77);
    const std::string problem = check();
    if (!problem.empty() && write(pipe_fds[1], problem.data(), problem.size()) < 0) _exit(2);
    _exit(problem.empty() ? 0 : 1);
  }
  close(pipe_fds[1]);
  std::string problem;
  char buffer[512];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) problem.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << (WTERMSIG(status) == SIGALRM
                          ? "no answer within the deadline"
                          : "ended by signal " + std::to_string(WTERMSIG(status)));
    return;
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot switch to an unprivileged user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << problem;
}

// Runs `check` where permission bits apply: directly when not root, otherwise in a child process
// switched to the user "nobody". Skips the test when the switch is not possible.
inline void run_unprivileged(const std::function<std::string()>& check) {
  if (geteuid() != 0) {
    const std::string problem = check();
    EXPECT_EQ(problem, "");
    return;
  }
  run_in_child(check, {.unprivileged = true});
}

}  // namespace narvi::play_root::testing
