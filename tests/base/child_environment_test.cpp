/*
 * Checks child_environment, which filters a null-terminated environ-style array. It keeps the
 * user's ordinary variables in input order and drops the program's LUMVANE_ and VITE_ settings and
 * credential-like names. environment_pointers then builds a pointer list over the kept strings
 * with a trailing nullptr.
 */
#include "base/child_environment.h"

#include <gtest/gtest.h>

namespace lumvane::base {
namespace {

TEST(ChildEnvironment, KeepsTheUsersOwnVariablesAndWithholdsTheProgramsAndSecrets) {
  const char* entries[] = {"HOME=/home/ann",
                           "PATH=/usr/bin",
                           "DISPLAY=:0",
                           "LUMVANE_JWT_SECRET=s",
                           "LUMVANE_SHELL=stdio",
                           "VITE_GOOGLE_CLIENT_ID_LOGIN=id",
                           "SENTRY_DSN=https://k@x/1",
                           "GOOGLE_CLIENT_SECRET=g",
                           "GITHUB_TOKEN=t",
                           "DB_PASSWORD=p",
                           "XDG_RUNTIME_DIR=/run/user/1000",
                           nullptr};
  std::vector<std::string> kept = child_environment(const_cast<char* const*>(entries));
  EXPECT_EQ(kept, (std::vector<std::string>{"HOME=/home/ann", "PATH=/usr/bin", "DISPLAY=:0",
                                            "XDG_RUNTIME_DIR=/run/user/1000"}));
  std::vector<char*> pointers = environment_pointers(kept);
  // Four kept entries plus the terminating nullptr give five pointers.
  ASSERT_EQ(pointers.size(), 5u);
  EXPECT_EQ(pointers.back(), nullptr);
}

}  // namespace
}  // namespace lumvane::base
