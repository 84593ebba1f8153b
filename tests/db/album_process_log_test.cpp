/*
 * Exercises the per-album JSON Lines log end to end: turning an album name into a file name,
 * fixing one file per album id at first registration, the layout of each record, routing debug log
 * lines by the calling thread's album context, keeping lines whole under concurrent appends, and
 * handling invalid UTF-8. Before each fixture test the log is pointed at a fresh "logs" folder in
 * a temp dir, and afterwards the thread's album context is cleared. Files are read back line by
 * line and each line is parsed as JSON.
 */
#include "db/album_process_log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <thread>

#include "app/debug_log_commands.h"
#include "base/debug_log.h"
#include "support/temp_dir.h"

namespace lumvane::db {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the bytes as written. getline drops each '\n', so a file that ends in a
// newline gives no trailing empty entry, and a missing file gives an empty vector.
std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The album table lives for the process, so each test uses its own ids.
class AlbumProcessLog : public ::testing::Test {
 protected:
  // UnregisteredAlbumWritesNothing calls fs::is_empty on this folder, which throws if the folder
  // does not exist, so that test expects initialisation to create it.
  void SetUp() override { init_album_process_log(dir_ / "logs"); }
  // Without this, a context entered on the test thread would still be active in the next test and
  // would send its debug lines to an album of this test.
  void TearDown() override { clear_album_log_context(); }
  testing::TempDir dir_;
};

// The cases imply an order: characters that are not kept become underscores, runs made this way
// fold into one, leading and trailing underscores are trimmed, the result is cut to 80 characters,
// and "album" replaces an empty result. In the last case 79 k's, '_' and 'z' are cut to 79 k's
// plus '_', which is not trimmed again, so the file name shows "__5".
TEST(AlbumLogFileName, SanitisesTheAlbumName) {
  struct Case {
    const char* name;
    std::string album_name;
    std::string want;
  };
  const Case cases[] = {
      {"accents and space", "\xC3\x89t\xC3\xA9 2024", "t_2024_5.jsonl"},
      {"runs folded", "My  Wedding!!", "My_Wedding_5.jsonl"},
      {"copied underscores stay", "a__b", "a__b_5.jsonl"},
      {"underscore then space", "a_ b", "a_b_5.jsonl"},
      {"empty", "", "album_5.jsonl"},
      {"only underscores", "___", "album_5.jsonl"},
      {"only non-ASCII", "\xC3\xA9\xC3\xA8", "album_5.jsonl"},
      {"control characters", "a\tb\nc", "a_b_c_5.jsonl"},
      {"kept punctuation", "-x.y-", "-x.y-_5.jsonl"},
      {"cut at 80", std::string(100, 'k'), std::string(80, 'k') + "_5.jsonl"},
      {"cut may leave an underscore", std::string(79, 'k') + " z", std::string(79, 'k') + "__5.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(album_log_file_name(c.album_name, 5), c.want);
  }
  // The id is written as a signed decimal, so a negative id keeps its minus sign.
  EXPECT_EQ(album_log_file_name("x", -12), "x_-12.jsonl");
}

TEST_F(AlbumProcessLog, FirstRegistrationFixesPathAndNameAndCreatesAnEmptyFile) {
  auto first = register_album_log(1007, "A");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, dir_ / "logs" / "A_1007.jsonl");
  EXPECT_TRUE(fs::exists(*first));
  EXPECT_EQ(fs::file_size(*first), 0u);

  auto second = register_album_log(1007, "B");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);

  // The record names the album "A", so the second registration changed neither the path nor the
  // name.
  append_album_log(1007, "cull", "started", json::object());
  auto lines = read_lines(*first);
  ASSERT_EQ(lines.size(), 1u);
  json record = json::parse(lines[0]);
  EXPECT_EQ(record["albumName"], "A");
}

// ordered_json keeps the keys in file order, so the fixed order can be checked. tsMs changes on
// every run, so it is erased before the rest is compared as exact text.
TEST_F(AlbumProcessLog, RecordIsOneCompactLineWithKeysInOrder) {
  auto path = register_album_log(1008, "Shoot");
  ASSERT_TRUE(path);
  nlohmann::ordered_json data{{"jobId", 3}, {"rootPath", "/p"}};
  append_album_log(1008, "album", "created", data);

  std::ifstream in(*path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  auto record = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : record.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"tsMs", "albumId", "albumName", "stage", "event", "data"}));
  EXPECT_TRUE(record["tsMs"].is_number_unsigned());
  EXPECT_GT(record["tsMs"].get<std::uint64_t>(), 1'600'000'000'000u);
  record.erase("tsMs");
  EXPECT_EQ(record.dump(),
            R"({"albumId":1008,"albumName":"Shoot","stage":"album","event":"created","data":{"jobId":3,"rootPath":"/p"}})");
}

// An append for an id that was never registered creates no file at all.
TEST_F(AlbumProcessLog, UnregisteredAlbumWritesNothing) {
  append_album_log(1009, "cull", "progress", json::object());
  EXPECT_TRUE(fs::is_empty(dir_ / "logs"));
}

// A debug line is copied only into the album that its own thread has entered. After a clear, or on
// a thread with no context, it goes nowhere. Each copied line becomes a record with stage "debug",
// event "line" and the text under data.message.
TEST_F(AlbumProcessLog, DebugLinesReachOnlyTheCurrentAlbumOfTheirThread) {
  app::install_debug_log_sink();  // the program's sink carries log lines into album logs
  auto path = register_album_log(1010, "Cull");
  ASSERT_TRUE(path);
  std::jthread worker([] {
    enter_album_log_context(1010);
    base::push_debug_log("[cull] phase features");
    clear_album_log_context();
    base::push_debug_log("after clear");
  });
  worker.join();
  // The test thread never entered an album, so this line must not show up in the file.
  base::push_debug_log("from a thread without an album");

  auto lines = read_lines(*path);
  ASSERT_EQ(lines.size(), 1u);
  json record = json::parse(lines[0]);
  EXPECT_EQ(record["stage"], "debug");
  EXPECT_EQ(record["event"], "line");
  EXPECT_EQ(record["data"], json::parse(R"({"message":"[cull] phase features"})"));

  // Entering an unknown album leaves the thread's album as it was.
  set_album_log_context(1011, "Fresh album");
  enter_album_log_context(999'999);
  // This first line registers 1011 under the name given to set_album_log_context. The file name is
  // the sanitised form of that name, and the record keeps it as given.
  base::push_debug_log("registered on first line");
  auto fresh = dir_ / "logs" / "Fresh_album_1011.jsonl";
  ASSERT_EQ(read_lines(fresh).size(), 1u);
  EXPECT_EQ(json::parse(read_lines(fresh)[0])["albumName"], "Fresh album");
}

// 8 threads append 200 records each, every one over 3000 bytes. The file must hold exactly 1600
// lines, each one must parse, and each (t, i) pair must be distinct, so no record is torn, merged
// or lost.
TEST_F(AlbumProcessLog, ConcurrentAppendsNeverInterleaveWithinALine) {
  auto path = register_album_log(1012, "Busy");
  ASSERT_TRUE(path);
  constexpr int kThreads = 8, kRecords = 200;
  const std::string padding(3000, 'x');  // records larger than a pipe buffer's atomic size
  {
    // The jthreads join when this vector leaves scope, so every append has finished before the
    // file is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRecords; ++i)
          append_album_log(1012, "import", "progress",
                           nlohmann::ordered_json{{"t", t}, {"i", i}, {"pad", padding}});
      });
  }
  auto lines = read_lines(*path);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRecords));
  std::set<std::pair<int, int>> seen;
  for (const auto& line : lines) {
    json record = json::parse(line);  // throws on a torn line
    seen.emplace(record["data"]["t"].get<int>(), record["data"]["i"].get<int>());
  }
  EXPECT_EQ(seen.size(), lines.size());
}

// 0xFF is not valid UTF-8. The record is still written, and that byte becomes the replacement
// sequence the test expects.
TEST_F(AlbumProcessLog, InvalidUtf8InAMessageIsReplacedNotLost) {
  auto path = register_album_log(1013, "Paths");
  ASSERT_TRUE(path);
  append_album_log(1013, "debug", "line", nlohmann::ordered_json{{"message", "bad \xFF byte"}});
  auto lines = read_lines(*path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0])["data"]["message"], "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace lumvane::db
