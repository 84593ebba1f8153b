// The generated test models and the debug-log lines the inference code writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_log.h"

namespace lumvane::models::testing_fixture {

// A model written by make_test_models.py into the build tree.
inline std::filesystem::path test_model(const std::string& file_name) {
  return std::filesystem::path(LUMVANE_TEST_MODELS) / file_name;
}

// The debug-log lines that start with prefix, oldest first.
inline std::vector<std::string> log_lines_starting(std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& e : base::get_debug_logs()) {
    if (e.message.starts_with(prefix)) out.push_back(e.message);
  }
  return out;
}

}  // namespace lumvane::models::testing_fixture
