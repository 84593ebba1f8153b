/*
 * Tests create_album. It checks the request's name and folder, stores an album with an import job,
 * writes a created event to the album's log and starts the import through the registry and the
 * database writer. The fixture starts a real writer thread on the catalogue file. Tests that
 * follow the import must therefore wait for the registry to go idle and for a write barrier before
 * reading job and album rows.
 */
#include "library/album_creation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/file_io.h"
#include "db/album_process_log.h"
#include "db/catalogue_fixture.h"
#include "db/db_writer.h"
#include "support/temp_dir.h"

namespace lumvane::library {
namespace {

namespace fs = std::filesystem;

class AlbumCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The album process log writes under this test's own temporary logs folder.
    db::init_album_process_log(dir_ / "logs");
    // Album logs are registered once per process and id: ids unused so far
    // keep each test's log in its own folder.
    static std::int64_t next_album_id = 810'000;
    next_album_id += 1000;
    // Raising the albums row in sqlite_sequence makes the next autoincrement id start above it.
    // The first test sets 811000, so its album gets 811001, and the next test starts 1000 higher.
    cat_.insert("INSERT INTO sqlite_sequence (name, seq) VALUES ('albums', ?1)", {next_album_id});
    auto writer = db::start_db_writer(cat_.file());
    ASSERT_TRUE(writer) << writer.error().text();
    // The writer sits in an optional because it exists only once start_db_writer has succeeded
    // here.
    writer_.emplace(std::move(writer).value());
    services_.writer = writer_->sender();
    services_.registry = &registry_;
  }

  Result<CreateAlbumResponse> create(CreateAlbumRequest request) {
    return create_album(cat_.db(), services_, dir_ / "previews", request, owner_);
  }

  std::string count(const std::string& table) { return cat_.value("SELECT COUNT(*) FROM " + table); }

  testing::TempDir dir_;
  db::testing_fixture::Catalogue cat_;
  // Initialised from cat_, which is declared above, so the catalogue exists before the user is
  // added.
  const std::int64_t owner_ = cat_.add_user();
  std::optional<db::DbWriter> writer_;
  ImportServices services_;
  ImportRegistry registry_;  // after the writer: imports stop first
};

TEST_F(AlbumCreationTest, TheNameIsCheckedBeforeTheFolderAndNothingIsStoredOnARefusal) {
  struct Case {
    const char* name;
    const char* root;
    const char* want;
  };
  // The first case has an empty folder yet fails on its name, so the name is checked first. A
  // non-ASCII space counts as whitespace.
  const Case cases[] = {{"   ", "", kAlbumNameRequired},
                        {"\xE3\x80\x80\t", "/photos", kAlbumNameRequired},  // ideographic space and a tab
                        {"Wedding", " \n ", kFolderPathRequired}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto created = create({c.name, c.root, "weddings", true, true});
    ASSERT_FALSE(created);
    EXPECT_EQ(created.message(), c.want);
  }
  // A refusal stores neither an album nor a job.
  EXPECT_EQ(count("albums"), "0");
  EXPECT_EQ(count("jobs"), "0");
}

TEST_F(AlbumCreationTest, NameAndFolderAreStoredTrimmedTheTypeAsSentAndTheFolderIsNotChecked) {
  const fs::path missing = dir_ / "not-there";
  // Surrounding whitespace, including a non-ASCII trailing space, is trimmed. The empty
  // photography type and the false include_subfolders are stored as sent.
  auto created = create({"  Ann & Bob \xC2\xA0", "  " + missing.string() + "\t", "", false, true});
  ASSERT_TRUE(created) << created.message();
  EXPECT_EQ(cat_.rows("SELECT name, root_path, photography_type, include_subfolders, generate_previews FROM albums"),
            std::vector<std::string>{"Ann & Bob|" + missing.string() + "||0|1|"});
  EXPECT_EQ(cat_.value("SELECT job_type FROM jobs WHERE id = " + std::to_string(created->job_id)), "import");

  // The folder's absence is the import's to report.
  ASSERT_TRUE(registry_.wait_until_idle(std::chrono::seconds(20)));
  ASSERT_TRUE(db::wait_write_barrier(writer_->sender(), std::chrono::seconds(10)));
  EXPECT_EQ(cat_.rows("SELECT status, error_message FROM jobs"),
            std::vector<std::string>{"failed|Root path not found: " + missing.string() + "|"});
  EXPECT_EQ(cat_.value("SELECT status FROM albums"), "error");

  // The log file name is the album name with runs of unsafe characters merged into one underscore,
  // followed by the album id. For example, "Ann & Bob" becomes "Ann_Bob".
  auto log = base::read_file_bytes(dir_ / "logs" / ("Ann_Bob_" + std::to_string(created->album_id) + ".jsonl"));
  ASSERT_TRUE(log) << log.message();
  // Only the first line, the created event, is parsed.
  const auto first = nlohmann::json::parse(log->substr(0, log->find('\n')));
  EXPECT_EQ(first["stage"], "album");
  EXPECT_EQ(first["event"], "created");
  EXPECT_EQ(first["albumName"], "Ann & Bob");
  // nlohmann::json dumps object keys in sorted order, so the expected text lists them
  // alphabetically.
  EXPECT_EQ(first["data"].dump(), R"({"generatePreviews":true,"includeSubfolders":false,"jobId":)" +
                                      std::to_string(created->job_id) + R"(,"photographyType":"","rootPath":")" +
                                      missing.string() + R"("})");
}

TEST_F(AlbumCreationTest, ANameThatLooksLikeAPathKeepsItsLogInsideTheLogsFolder) {
  const std::string hostile = std::string("../../x/\\..") + '\0' + "\x01name";
  auto created = create({hostile, "/photos", "weddings", true, true});
  ASSERT_TRUE(created) << created.message();
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(dir_ / "logs")) logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  // Slashes, backslashes, NUL and control bytes collapse into underscores while dots are kept. The
  // name therefore cannot climb out of the logs folder.
  EXPECT_EQ(logs[0].filename().string(), ".._.._x_.._name_" + std::to_string(created->album_id) + ".jsonl");
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(AlbumCreationTest, AnImportThatCannotStartFailsTheJobAndTheAlbumWithItsText) {
  // Starting any thread whose name begins with "import-" is refused, so the pipeline cannot
  // launch.
  services_.tuning.refuse_thread = [](std::string_view name) { return name.starts_with("import-"); };
  auto created = create({"Wedding", "/photos", "weddings", true, true});
  ASSERT_FALSE(created);
  const std::string job_id = cat_.value("SELECT id FROM jobs");
  // The thread name carries the job id. The same text is stored on the job, and the album goes to
  // error.
  EXPECT_EQ(created.message(), "spawn import pipeline: could not start import-" + job_id + ": refused");
  EXPECT_EQ(cat_.rows("SELECT status, error_message FROM jobs"),
            std::vector<std::string>{"failed|" + created.message() + "|"});
  EXPECT_EQ(cat_.value("SELECT status FROM albums"), "error");
}

}  // namespace
}  // namespace lumvane::library
