// Reads every #include under src/ and checks it against the layer table of
// cmake/layers.cmake: a layer includes only itself and the layers its entry
// lists, every listed layer is included, every entry has its folder, every
// source file lies in a layer, and neither the layers nor the files inside
// one layer form a cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane {
namespace {

namespace fs = std::filesystem;

// The repository root; cmake/layers.cmake and src/ are both read relative to it.
const fs::path kSourceDir = LUMVANE_SOURCE_DIR;

// Layer name ("cull/models") to the layers its entry lists.
using LayerTable = std::map<std::string, std::set<std::string>>;

// The "name=used,used" entries of the LUMVANE_LAYERS list.
LayerTable read_layer_table() {
  // A missing or unreadable file leaves `s` empty, so both finds fail and an empty table is
  // returned, which SetUp then reports.
  std::ifstream in(kSourceDir / "cmake" / "layers.cmake");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  LayerTable table;
  // Only quoted strings between "set(LUMVANE_LAYERS" and the first ')' after it are read, each as
  // one entry: "cull/models=base,db" becomes table["cull/models"] = {base, db}, and "base="
  // becomes an empty set.
  const auto start = s.find("set(LUMVANE_LAYERS");
  const auto end = s.find(')', start);
  if (start == std::string::npos || end == std::string::npos) return table;
  std::size_t pos = start;
  while ((pos = s.find('"', pos)) != std::string::npos && pos < end) {
    const auto close = s.find('"', pos + 1);
    const std::string entry = s.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    const auto eq = entry.find('=');
    std::set<std::string> used;
    std::stringstream deps(entry.substr(eq + 1));
    // Empty pieces, as from a trailing comma in "a=b,", are dropped.
    for (std::string d; std::getline(deps, d, ',');)
      if (!d.empty()) used.insert(d);
    // A name listed twice keeps the entry read last.
    table[entry.substr(0, eq)] = used;
  }
  return table;
}

// The layer a path under src/ lies in: the longest layer name it starts with.
std::optional<std::string> layer_of(const LayerTable& table, const std::string& path) {
  // The trailing "/" keeps "cullx/a.h" out of layer "cull", and the longest match wins, so
  // "cull/models/x.h" lies in "cull/models" even when "cull" is a layer too.
  std::optional<std::string> best;
  for (const auto& [layer, _] : table) {
    if (path.rfind(layer + "/", 0) == 0 && (!best || layer.size() > best->size())) best = layer;
  }
  return best;
}

struct SourceFile {
  std::string path;                   // relative to src/
  std::vector<std::string> includes;  // the quoted ones with a folder
};

std::vector<SourceFile> source_files() {
  std::vector<SourceFile> out;
  // Only .h and .cpp files count; paths are made relative to src/ with forward slashes so they
  // compare directly with layer names and include targets.
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "src")) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    SourceFile file{fs::relative(entry.path(), kSourceDir / "src").generic_string(), {}};
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      // Accepts spaces or tabs before and after '#'. Angle-bracket includes are skipped, and
      // quoted targets without a '/' (same-folder headers) are dropped, so only cross-folder
      // includes are checked.
      auto p = line.find_first_not_of(" \t");
      if (p == std::string::npos || line[p] != '#') continue;
      p = line.find_first_not_of(" \t", p + 1);
      if (p == std::string::npos || line.compare(p, 7, "include") != 0) continue;
      const auto open = line.find('"', p);
      if (open == std::string::npos) continue;  // a system header
      const auto close = line.find('"', open + 1);
      const std::string target = line.substr(open + 1, close - open - 1);
      if (target.find('/') != std::string::npos) file.includes.push_back(target);
    }
    out.push_back(std::move(file));
  }
  // Directory iteration order is unspecified; sorting keeps the order of reported failures the
  // same from run to run.
  std::sort(out.begin(), out.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return out;
}

// Decides whether an include that matches no layer still points into src/ (an error) or outside
// it, such as a third-party path (ignored).
bool is_top_source_folder(const std::string& include) {
  const std::string top = include.substr(0, include.find('/'));
  return fs::is_directory(kSourceDir / "src" / top);
}

// Every cycle through `edges`, each reported once as "a -> b -> a".
std::vector<std::string> cycles(const std::map<std::string, std::set<std::string>>& edges) {
  // Depth-first search with three marks: an edge to an Open node closes a cycle, which is read
  // from that node's place on the current path; edges to Done nodes are skipped. A node that
  // appears only as a target gets Unseen from mark[] default construction and is still visited.
  enum class Mark { Unseen, Open, Done };
  std::map<std::string, Mark> mark;
  std::vector<std::string> path;
  std::vector<std::string> found;
  // Held in a std::function so the lambda can call itself.
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    mark[node] = Mark::Open;
    path.push_back(node);
    if (auto it = edges.find(node); it != edges.end()) {
      for (const auto& to : it->second) {
        if (mark[to] == Mark::Open) {
          std::string cycle;
          for (auto p = std::find(path.begin(), path.end(), to); p != path.end(); ++p) cycle += *p + " -> ";
          found.push_back(cycle + to);
        } else if (mark[to] == Mark::Unseen) {
          visit(to);
        }
      }
    }
    path.pop_back();
    mark[node] = Mark::Done;
  };
  // Starts from every node not yet reached, in map order, so the list of cycles is deterministic.
  for (const auto& [node, _] : edges)
    if (mark[node] == Mark::Unseen) visit(node);
  return found;
}

class IncludeLayers : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so an empty table gives one clear message rather
  // than every test passing vacuously.
  void SetUp() override { ASSERT_FALSE(table_.empty()) << "no layer table in cmake/layers.cmake"; }

  // Both members are filled anew for each test, before SetUp runs.
  const LayerTable table_ = read_layer_table();
  const std::vector<SourceFile> files_ = source_files();
};

TEST_F(IncludeLayers, EveryEntryHasItsFolderAndEverySourceFileALayer) {
  for (const auto& [layer, used] : table_) {
    EXPECT_TRUE(fs::is_directory(kSourceDir / "src" / layer)) << "layer " << layer << " has no folder src/" << layer;
    // Each listed name must itself be a layer in the table.
    for (const auto& u : used) EXPECT_TRUE(table_.count(u)) << layer << " lists " << u << ", which is no layer";
  }
  // With no files read, the loop below would pass for any layer table, for example when the source
  // root is wrong.
  ASSERT_FALSE(files_.empty()) << "no source file read: wrong source folder?";
  for (const SourceFile& f : files_) EXPECT_TRUE(layer_of(table_, f.path)) << f.path << " lies in no layer";
}

TEST_F(IncludeLayers, EachLayerIncludesExactlyTheLayersItsEntryLists) {
  std::map<std::string, std::set<std::string>> included;
  for (const SourceFile& f : files_) {
    const auto from = layer_of(table_, f.path);
    // Files in no layer are reported by the test above and skipped here.
    if (!from) continue;
    for (const std::string& inc : f.includes) {
      const auto to = layer_of(table_, inc);
      if (!to) {
        // An include that matches no layer is an error only if its first folder exists under src/.
        EXPECT_FALSE(is_top_source_folder(inc)) << f.path << " includes " << inc << ", which lies in no layer";
        continue;
      }
      if (*to == *from) continue;
      included[*from].insert(*to);
      EXPECT_TRUE(table_.at(*from).count(*to))
          << f.path << " includes from " << *to << "/, which the entry of " << *from << " does not list";
    }
  }
  // The reverse check: a listed layer that no file includes is reported as well, so the table
  // cannot keep stale entries. operator[] yields an empty set for a layer that includes nothing.
  for (const auto& [layer, used] : table_)
    for (const auto& u : used)
      EXPECT_TRUE(included[layer].count(u)) << "the entry of " << layer << " lists " << u << ", which it never includes";
}

TEST_F(IncludeLayers, LayersFormNoCycle) {
  std::map<std::string, std::set<std::string>> edges;
  // The layer graph comes from the table; the test above keeps the table equal to the real
  // includes.
  for (const auto& [layer, used] : table_) edges[layer] = used;
  EXPECT_EQ(cycles(edges), std::vector<std::string>{});
}

// A header, its source and its "_internal" header are one node: a.cpp ->
// b.h -> a.h is a cycle, a.cpp -> a_internal.h -> a.h is not.
TEST_F(IncludeLayers, FilesOfALayerFormNoCycle) {
  // Drops the extension and a trailing "_internal": "cull/a_internal.h", "cull/a.h" and
  // "cull/a.cpp" all become "cull/a".
  auto unit = [](const std::string& path) {
    std::string u = path.substr(0, path.rfind('.'));
    if (u.ends_with("_internal")) u.resize(u.size() - std::string_view("_internal").size());
    return u;
  };
  std::map<std::string, std::set<std::string>> edges;
  for (const SourceFile& f : files_) {
    const auto from = layer_of(table_, f.path);
    for (const std::string& inc : f.includes) {
      // Only includes between different units of the same layer become edges; files in no layer
      // give no edges, since an empty optional is excluded.
      if (from && layer_of(table_, inc) == from && unit(inc) != unit(f.path)) edges[unit(f.path)].insert(unit(inc));
    }
  }
  EXPECT_EQ(cycles(edges), std::vector<std::string>{});
}

TEST(IncludeLayersCycles, FindsAFileCycleThroughAHeaderAndItsSource) {
  const std::map<std::string, std::set<std::string>> edges = {
      {"cull/phases", {"cull/pipeline"}}, {"cull/pipeline", {"cull/phases", "cull/store"}}, {"cull/store", {}}};
  // phases is visited first, reaches pipeline, and pipeline's edge back to the Open phases node
  // gives the one cycle; store ends Done without closing anything, and an acyclic graph gives an
  // empty list.
  EXPECT_EQ(cycles(edges), std::vector<std::string>{"cull/phases -> cull/pipeline -> cull/phases"});
  EXPECT_EQ(cycles({{"a", {"b"}}, {"b", {}}}), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumvane
