// tests/support/unprivileged_run.h: runs a test's body as an ordinary user,
// for tests of file permissions that root would pass straight through
// (root reads and writes every file whatever its mode).
//
// Example:
//   TEST(Planner, UnreadableFileIsAnIssue) {
//     testing_support::runUnprivileged([] { ... the test's body ... });
//   }
#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tests/support/temp_dir.h"

namespace zelto::testing_support {

/// Runs `body` here when this process is not root. As root, runs it in a
/// child process that has dropped to the user "nobody" (its groups cleared,
/// TMPDIR a folder that user may write) and expects the child to pass; the
/// child's failures are printed as they happen.
inline void runUnprivileged(const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "there is no user nobody to run as";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  TempDir scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      std::fprintf(stderr, "could not become the user nobody\n");
      std::_Exit(2);
    }
    if (::geteuid() == 0) std::_Exit(3);
    body();
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the test's body ended by a signal as the user nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the test's body failed as the user nobody (see above)";
}

}  // namespace zelto::testing_support
