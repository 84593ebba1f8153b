// Reads every #include under src/ and checks it against the layer table of
// cmake/layers.cmake: a folder may include only itself and the folders it is
// built on, and the folders form no cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lumvane {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = LUMVANE_SOURCE_DIR;

using LayerTable = std::map<std::string, std::vector<std::string>>;

// The "name=below,below" entries of the LUMVANE_LAYERS list.
LayerTable read_layer_table() {
  std::ifstream in(kSourceDir / "cmake" / "layers.cmake");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  LayerTable table;
  const auto start = s.find("set(LUMVANE_LAYERS");
  const auto end = s.find(')', start);
  if (start == std::string::npos || end == std::string::npos) return table;
  std::size_t pos = start;
  while ((pos = s.find('"', pos)) != std::string::npos && pos < end) {
    const auto close = s.find('"', pos + 1);
    const std::string entry = s.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    const auto eq = entry.find('=');
    std::vector<std::string> below;
    std::stringstream deps(entry.substr(eq + 1));
    for (std::string d; std::getline(deps, d, ',');)
      if (!d.empty()) below.push_back(d);
    table[entry.substr(0, eq)] = below;
  }
  return table;
}

std::set<std::string> reachable(const LayerTable& table, const std::string& layer) {
  std::set<std::string> seen{layer};
  std::vector<std::string> todo{layer};
  while (!todo.empty()) {
    auto at = table.find(todo.back());
    todo.pop_back();
    if (at == table.end()) continue;
    for (const auto& d : at->second)
      if (seen.insert(d).second) todo.push_back(d);
  }
  return seen;
}

struct Include {
  std::string file;  // relative to src/
  std::string folder;
  std::string target_folder;
};

// Project includes ("folder/file.h") of every source file under src/.
std::vector<Include> project_includes() {
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "src")) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string rel = fs::relative(entry.path(), kSourceDir / "src").generic_string();
    const std::string folder = rel.substr(0, rel.find('/'));
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      auto p = line.find_first_not_of(" \t");
      if (p == std::string::npos || line[p] != '#') continue;
      p = line.find_first_not_of(" \t", p + 1);
      if (line.compare(p, 7, "include") != 0) continue;
      const auto open = line.find('"', p);
      if (open == std::string::npos) continue;  // a system header
      const auto close = line.find('"', open + 1);
      const std::string target = line.substr(open + 1, close - open - 1);
      const auto slash = target.find('/');
      if (slash == std::string::npos) continue;
      out.push_back({rel, folder, target.substr(0, slash)});
    }
  }
  return out;
}

TEST(IncludeLayers, EveryFolderOfTheSourceTreeIsALayer) {
  const LayerTable table = read_layer_table();
  ASSERT_FALSE(table.empty()) << "no layer table in cmake/layers.cmake";
  for (const auto& entry : fs::directory_iterator(kSourceDir / "src")) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(table.count(entry.path().filename().string()))
        << entry.path().filename() << " is not in the layer table";
  }
}

TEST(IncludeLayers, NoIncludePointsUpTheGraph) {
  const LayerTable table = read_layer_table();
  std::map<std::string, std::set<std::string>> allowed;
  for (const auto& [layer, below] : table) allowed[layer] = reachable(table, layer);
  std::size_t checked = 0;
  for (const Include& inc : project_includes()) {
    ++checked;
    auto it = allowed.find(inc.folder);
    ASSERT_NE(it, allowed.end()) << inc.file << " lies in no layer";
    EXPECT_TRUE(it->second.count(inc.target_folder))
        << inc.file << " includes from " << inc.target_folder << "/, above or beside " << inc.folder << "/";
  }
  EXPECT_GT(checked, 0u) << "no include was read: wrong source folder?";
}

TEST(IncludeLayers, FoldersFormNoCycle) {
  // The graph of includes actually written, folder to folder.
  std::map<std::string, std::set<std::string>> edges;
  for (const Include& inc : project_includes())
    if (inc.target_folder != inc.folder) edges[inc.folder].insert(inc.target_folder);
  enum class Mark { Unseen, Open, Done };
  std::map<std::string, Mark> mark;
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& f) {
    mark[f] = Mark::Open;
    path.push_back(f);
    for (const auto& to : edges[f]) {
      if (mark[to] == Mark::Open) {
        std::string cycle;
        for (const auto& p : path) cycle += p + " -> ";
        ADD_FAILURE() << "include cycle: " << cycle << to;
      } else if (mark[to] == Mark::Unseen) {
        visit(to);
      }
    }
    path.pop_back();
    mark[f] = Mark::Done;
  };
  for (const auto& [folder, _] : edges)
    if (mark[folder] == Mark::Unseen) visit(folder);
}

}  // namespace
}  // namespace lumvane
