// Runs an outside tool (its full path) to its end and returns what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"

namespace lumvane::testing {

// The tool's whole standard output, each line ended by "\n"; a failing exit
// fails the test.
inline std::string tool_output(const std::vector<std::string>& argv) {
  ChildProcess child(argv, {});
  std::string out;
  while (auto line = child.read_line()) out += *line + "\n";
  EXPECT_EQ(child.wait(), 0) << argv[0] << ": " << child.stderr_text();
  return out;
}

}  // namespace lumvane::testing
