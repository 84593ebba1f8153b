/*
 * Implements ProcessControl by scanning /proc. find keeps each numeric entry owned by the
 * effective user whose exe link has the wanted file name and whose stat line shows a live state,
 * and the other calls build on it. Ages compare the stat start time, in clock ticks, against
 * /proc/uptime. Processes started by launch are recorded in children_ under mu_ and reaped at the
 * start of every scan, so ended children do not stay as zombies.
 */
#include "export/lightroom/proc_process_control.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "base/child_environment.h"
#include "base/file_io.h"

extern char** environ;

namespace lumvane::exporting::lightroom {

namespace fs = std::filesystem;

namespace {

// Field 22 of the stat line is the start time; fields 3 on follow the
// command name's closing parenthesis.
constexpr int kStartTimeFieldAfterName = 22 - 3;

// Accepts only a whole decimal string: "123" gives 123, while "", "12a" and "-1" give none. This
// is how /proc entries that are not process IDs, such as "self", are skipped.
std::optional<std::uint64_t> read_u64(std::string_view text) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// strtod reads the first number, seconds since boot. A non-number, infinity or NaN gives none.
std::optional<double> read_uptime_seconds() {
  auto text = base::read_file_bytes("/proc/uptime");
  if (!text) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The executable's file name, without the " (deleted)" the kernel adds
// after an update replaced it.
std::optional<std::string> executable_name(const std::string& proc_dir) {
  std::error_code ec;
  // The uid check in find runs first, so only this user's exe links are read here.
  const fs::path exe = fs::read_symlink(proc_dir + "/exe", ec);
  if (ec) return std::nullopt;
  std::string name = exe.filename().string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view line) {
  const std::size_t close = line.rfind(')');
  // The last ')' ends the command name, so a name containing ") " cannot shift the fields. If no
  // '(' comes before it, find gives npos and the line is rejected.
  if (close == std::string_view::npos || line.find('(') > close) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  std::vector<std::string_view> fields;
  while (!rest.empty()) {
    const std::size_t begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    // For the last field find_first_of gives npos, which min turns into the remaining length.
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // Needs at least 20 fields after the name, so that index 19 (field 22, the start time) exists,
  // and a one-character state as field 3.
  if (fields.size() <= static_cast<std::size_t>(kStartTimeFieldAfterName) || fields[0].size() != 1) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> start = read_u64(fields[kStartTimeFieldAfterName]);
  if (!start) return std::nullopt;
  return ProcStat{fields[0][0], *start};
}

std::uint64_t process_age_seconds(std::uint64_t start_ticks, double uptime_seconds, long ticks_per_second) {
  if (ticks_per_second <= 0) return 0;
  const double started = static_cast<double>(start_ticks) / static_cast<double>(ticks_per_second);
  if (!(uptime_seconds > started)) return 0;
  return static_cast<std::uint64_t>(std::floor(uptime_seconds - started));
}

void ProcProcessControl::reap_ended_children() {
  std::lock_guard lock(mu_);
  // WNOHANG never blocks. A finished child is reaped and dropped, a running one (result 0) is
  // kept, and a waitpid error drops the PID too.
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || r < 0;
  });
}

std::vector<ProcProcessControl::Found> ProcProcessControl::find(const std::string& process_name) {
  reap_ended_children();
  std::vector<Found> out;
  // The unique_ptr closes the directory on every return path.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), &::closedir);
  if (!dir) return out;
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(dir.get())) {
    const std::optional<std::uint64_t> pid = read_u64(e->d_name);
    if (!pid) continue;
    const std::string proc_dir = std::string("/proc/") + e->d_name;
    struct stat st {};
    // Entries that vanish mid-scan fail stat and are skipped, as are those owned by other users.
    if (::stat(proc_dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    if (executable_name(proc_dir) != process_name) continue;
    auto line = base::read_file_bytes(proc_dir + "/stat");
    if (!line) continue;
    const std::optional<ProcStat> stat = parse_proc_stat(*line);
    // The zombie (Z) and dead (X) states are excluded, so a process that has exited never counts
    // as running.
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    out.push_back({static_cast<pid_t>(*pid), stat->start_ticks});
  }
  return out;
}

bool ProcProcessControl::any_running(const std::string& process_name) { return !find(process_name).empty(); }

std::optional<std::uint64_t> ProcProcessControl::oldest_age_seconds(const std::string& process_name) {
  const std::vector<Found> found = find(process_name);
  if (found.empty()) return std::nullopt;
  const std::optional<double> uptime = read_uptime_seconds();
  if (!uptime) return std::nullopt;
  std::uint64_t oldest_start = found.front().start_ticks;
  // The smallest start tick is the earliest start, which belongs to the oldest process.
  for (const Found& f : found) oldest_start = std::min(oldest_start, f.start_ticks);
  return process_age_seconds(oldest_start, *uptime, ::sysconf(_SC_CLK_TCK));
}

Status ProcProcessControl::launch(const fs::path& executable) {
  std::string program = executable.string();
  std::vector<char*> argv = {program.data(), nullptr};
  std::vector<std::string> env = base::child_environment(environ);
  std::vector<char*> envp = base::environment_pointers(env);
  pid_t pid = 0;
  // Unlike the link opener, this does no PATH search; the path is used as given. The PID is
  // recorded only after a successful spawn.
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) return base::io_error(rc);
  std::lock_guard lock(mu_);
  children_.push_back(pid);
  return Status::ok();
}

void ProcProcessControl::signal_all(const std::string& process_name, int signal) {
  // Results of kill are not checked, so a process that ended after the scan is passed over
  // quietly.
  for (const Found& f : find(process_name)) ::kill(f.pid, signal);
}

void ProcProcessControl::request_quit(const std::string& process_name) { signal_all(process_name, SIGTERM); }

void ProcProcessControl::force_quit(const std::string& process_name) { signal_all(process_name, SIGKILL); }

}  // namespace lumvane::exporting::lightroom
