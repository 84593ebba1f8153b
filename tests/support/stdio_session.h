// The real lumvaneai through the stdio host in a fresh data folder: calls
// commands one at a time and keeps every event it sends on the way.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace lumvane::testing {

class StdioSession {
 public:
  // Starts the program with its data under `root`/data, crash reports and
  // the gallery service off, and `extra_env` on top.
  explicit StdioSession(const std::filesystem::path& root,
                        const std::map<std::string, std::optional<std::string>>& extra_env = {})
      : process_({LUMVANE_BINARY}, environment(root, extra_env), root.string()) {}

  // Reads lines until `done` holds for one (returned), keeping the events;
  // null when the program goes quiet for `quiet` (30 s unless said).
  template <class Done>
  nlohmann::json read_until(Done done, std::chrono::seconds quiet = std::chrono::seconds(30)) {
    for (;;) {
      auto line = process_.read_line(quiet);
      if (!line) return nlohmann::json();
      nlohmann::json j = nlohmann::json::parse(*line);
      if (j.contains("event")) events.push_back(j);
      if (done(j)) return j;
    }
  }

  // Sends one command and returns its answer {id, resolve} or {id, reject}.
  nlohmann::json call(const std::string& cmd, nlohmann::json payload,
                      std::chrono::seconds quiet = std::chrono::seconds(30)) {
    const int id = ++last_id;
    send_line(nlohmann::json{{"id", id}, {"cmd", cmd}, {"payload", std::move(payload)}}.dump());
    return answer_for(id, quiet);
  }

  // Writes one line as it is, for calls a JSON writer would not produce
  // (a key given twice, say); answer_for then reads its answer.
  void send_line(const std::string& line) { process_.write_line(line); }

  nlohmann::json answer_for(int id, std::chrono::seconds quiet = std::chrono::seconds(30)) {
    return read_until([&](const nlohmann::json& j) { return j.value("id", -1) == id; }, quiet);
  }

  // Asks for a new album on `root` with subfolders and previews on; returns
  // the answer.
  nlohmann::json create_album(const std::string& name, const std::filesystem::path& root) {
    return call("create_album", {{"request",
                                  {{"name", name},
                                   {"rootPath", root.string()},
                                   {"photographyType", "weddings"},
                                   {"includeSubfolders", true},
                                   {"generatePreviews", true}}}});
  }

  // Closes stdin and returns the exit status.
  int finish() {
    process_.close_stdin();
    return process_.wait(std::chrono::seconds(30));
  }

  int pid() const { return process_.pid(); }

  std::vector<nlohmann::json> events;
  int last_id = 0;

 private:
  static std::map<std::string, std::optional<std::string>> environment(
      const std::filesystem::path& root, const std::map<std::string, std::optional<std::string>>& extra) {
    std::map<std::string, std::optional<std::string>> env = {{"LUMVANE_SHELL", "stdio"},
                                                             {"XDG_DATA_HOME", (root / "data").string()},
                                                             {"SENTRY_DSN", std::nullopt},
                                                             {"VITE_LUMVANE_GALLERY_API_URL", std::nullopt}};
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
  }

  ChildProcess process_;
};

}  // namespace lumvane::testing
