// A stand-in for Lightroom Classic and its Lumvane plug-in, for the hand-off
// tests. Its settings are in "<its own path>.conf" (key=value lines), since
// the hand-off starts it without arguments:
//   state_dir    where it notes "launch N", "quit" and "import <folder>" in
//                events.log, and counts its launches
//   console_log  the log it writes the catalog line to, a moment after start
//   plugin_dir   the installed plug-in folder holding import-request.txt
//   take         always | never | second: when the link takes the request
//                (on every launch, never, from the second launch on)
//   ignore_sigterm  1: stays when asked to quit
//   catalog_line    0: never writes the catalog line
// Started with the plug-in's link as its one argument it acts as the link's
// handler: it takes the request as the plug-in would and ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr const char* kLink = "lightroom://com.lumvane.export/importUI";
constexpr std::chrono::seconds kLifetime{60};
constexpr std::chrono::milliseconds kCatalogDelay{50};

int g_events_fd = -1;

std::map<std::string, std::string> read_settings(const std::string& self) {
  std::map<std::string, std::string> out;
  std::ifstream in(self + ".conf");
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

void append(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

int launches(const std::string& state_dir) {
  std::ifstream in(state_dir + "/launches");
  int n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

void on_sigterm(int) {
  static const char kQuit[] = "quit\n";
  (void)!::write(g_events_fd, kQuit, sizeof kQuit - 1);
  ::_exit(0);
}

int run_instance(std::map<std::string, std::string>& settings) {
  const std::string& state = settings["state_dir"];
  append(state + "/launches", "x\n");
  const std::string events = state + "/events.log";
  g_events_fd = ::open(events.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (settings["ignore_sigterm"] == "1") {
    ::signal(SIGTERM, SIG_IGN);
  } else {
    ::signal(SIGTERM, on_sigterm);
  }
  append(events, "launch " + std::to_string(launches(state)) + "\n");
  std::this_thread::sleep_for(kCatalogDelay);
  if (settings["catalog_line"] != "0" && !settings["console_log"].empty()) {
    append(settings["console_log"], "Catalog Preferences (CatalogOpened)\n");
  }
  std::this_thread::sleep_for(kLifetime);
  return 0;
}

int handle_link(const std::string& link, std::map<std::string, std::string>& settings) {
  if (link != kLink) return 2;
  const std::string& take = settings["take"];
  const int n = launches(settings["state_dir"]);
  if (take == "never" || (take == "second" && n < 2)) return 0;
  const std::string request = settings["plugin_dir"] + "/import-request.txt";
  std::ifstream in(request);
  std::string folder;
  if (!in || !std::getline(in, folder)) return 0;
  append(settings["state_dir"] + "/events.log", "import " + folder + "\n");
  ::unlink(request.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 3;
  self[n] = '\0';
  std::map<std::string, std::string> settings = read_settings(self);
  if (argc == 2) return handle_link(argv[1], settings);
  return run_instance(settings);
}
