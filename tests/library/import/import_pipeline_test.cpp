/*
 * Runs the whole import pipeline against a real catalogue and checks what it leaves behind: the
 * "import-*" events, the jobs, albums and photos rows, the preview queues, the album's JSON-lines
 * log and the debug log. ImportHarness builds the catalogue, a DB writer, an album row and a
 * pending import job, and ImportServices hands the pipeline the event sink, writer sender, queues,
 * registry and tuning hooks. run spawns the pipeline, then settle waits for the registry to go
 * idle and for a write barrier, so rows and events are complete before any assertion. Tests
 * replace tuning hooks (refuse_thread, wait_barrier, on_stages_done, timeouts) to force failures
 * and stalls. event_outline and the log folding absorb the progress reporter's timing.
 */
#include "library/import/import_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/debug_log.h"
#include "db/album_process_log.h"
#include "db/catalogue_fixture.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/preview_events.h"
#include "support/temp_dir.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::library {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Event = testing::PreviewEventLog::Event;
using testing::write_file;

// The event log also holds events such as "thumbnail-generated"; only lifecycle events take part
// in the outline checks.
bool is_import_event(const Event& e) { return e.name.starts_with("import-"); }

// A real catalogue and writer, an album with its pending import job, and
// the queues and event log one import is handed.
class ImportHarness {
 public:
  // The writer starts first, and a failure throws, so a broken catalogue fails the test at
  // construction instead of hanging later on a barrier.
  ImportHarness() {
    auto started = db::start_db_writer(cat_.file());
    if (!started) throw std::runtime_error(started.error().text());
    // writer_ is an optional so it can be filled only after the start result has been checked.
    writer_.emplace(std::move(started).value());
    // Album logs are registered once per process and album id: every
    // harness takes an id of its own.
    static std::atomic<std::int64_t> next_album{7000};
    // The album starts in 'importing'; tests check that the pipeline moves it to 'ready' or
    // 'error'.
    album = cat_.insert(
        "INSERT INTO albums (id, user_id, name, root_path, photography_type, status) "
        "VALUES (?1, ?2, 'Shoot', '/photos', 'wedding', 'importing')",
        {next_album++, cat_.add_user()});
    // The job row is 'pending'; its id goes into every request and every event payload.
    job = cat_.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'pending')", {album});
    db::init_album_process_log(dir / "logs");
    // The log name matches the album name passed in request(), and the returned path is kept to
    // read the log back.
    album_log_ = *db::register_album_log(album, "Shoot " + std::to_string(album));
  }
  // Shutting the registry down in the body stops import threads while the writer and catalogue
  // still exist. Members are then destroyed in reverse order, so writer_ goes before cat_.
  ~ImportHarness() { registry.shutdown(); }

  testing::TempDir dir;
  db::testing_fixture::Catalogue& cat() { return cat_; }
  ImportRegistry registry;
  testing::PreviewEventLog events;
  // The tests never read these queues' results, only waiting_jobs(), to count what an import
  // queued.
  std::shared_ptr<thumbnails::LoupeQueue> loupe = std::make_shared<thumbnails::LoupeQueue>(thumbnails::kMaxFitJobs);
  std::shared_ptr<thumbnails::ThumbnailQueue> fast =
      std::make_shared<thumbnails::ThumbnailQueue>(thumbnails::PendingCount::kNotCounted);
  std::int64_t album = 0;
  std::int64_t job = 0;

  // Short poll and progress intervals let the completion poll and several reporter passes fit
  // inside a quick test.
  ImportServices services() {
    ImportServices s;
    s.events = events.sink();
    s.writer = writer_->sender();
    s.loupe_fit_queue = loupe;
    s.fast_thumbnail_queue = fast;
    s.registry = &registry;
    s.tuning.completion_poll = 10ms;
    s.tuning.progress_interval = 20ms;
    return s;
  }
  // The last field is whether subfolders are walked, and it defaults to true.
  ImportRequest request(const fs::path& root, bool subfolders = true) {
    return ImportRequest{album, job, "Shoot " + std::to_string(album), root, dir / "previews", subfolders};
  }

  // Runs one import to its end event and until its last thread ended.
  std::vector<Event> run(const ImportServices& s, const ImportRequest& r) {
    // A false Status means the pipeline never started, so no end event will come; throwing stops
    // the test instead of waiting for 60 s.
    if (Status st = spawn_import_pipeline(s, r); !st) throw std::runtime_error(st.message());
    return settle();
  }
  std::vector<Event> run(const fs::path& root) { return run(services(), request(root)); }

  // Waits up to 60 s for every import thread, then up to 10 s for the writer to apply all queued
  // writes. EXPECT rather than ASSERT lets the events be returned and checked even after a
  // timeout.
  std::vector<Event> settle() {
    EXPECT_TRUE(registry.wait_until_idle(60s));
    EXPECT_TRUE(db::wait_write_barrier(writer_->sender(), 10s));
    std::vector<Event> all = events.events();
    std::vector<Event> imports;
    std::copy_if(all.begin(), all.end(), std::back_inserter(imports), is_import_event);
    return imports;
  }

  // Rows come back pipe-joined with a trailing pipe and NULL for null, e.g.
  // "completed|6|6|5|1|NULL|NULL|" for status, total, processed, valid, invalid, error_message and
  // phase.
  std::string job_row() {
    return cat_.rows("SELECT status, total, processed, valid_count, invalid_count, error_message, phase FROM jobs "
                     "WHERE id = " + std::to_string(job)).at(0);
  }
  std::string album_status() { return cat_.value("SELECT status FROM albums WHERE id = " + std::to_string(album)); }

  // The album log's import records as "event" or "event:data".
  std::vector<nlohmann::json> album_log_records(const std::string& stage = "import") {
    // Each line of the log is one JSON object; a line that does not parse throws and fails the
    // test.
    std::vector<nlohmann::json> out;
    std::ifstream in(album_log_);
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line);
      if (j["stage"] == stage) out.push_back(j);
    }
    return out;
  }

 private:
  db::testing_fixture::Catalogue cat_;
  std::optional<db::DbWriter> writer_;
  fs::path album_log_;
};

// The event names in order, runs of "import-progress" folded into one.
std::vector<std::string> event_outline(const std::vector<Event>& events) {
  std::vector<std::string> names;
  for (const Event& e : events) {
    // Only consecutive "import-progress" events merge. Other repeats are kept, so started,
    // progress, progress, complete becomes started, progress, complete.
    if (names.empty() || names.back() != e.name || e.name != "import-progress") names.push_back(e.name);
  }
  // The reporter runs on its own thread: its last pass may land after the end
  // event, and on a busy machine so may its first.
  if (names.size() >= 2 && names.back() == "import-progress") {
    // Example: started, complete, progress pops to started, complete, and then progress is put
    // back before the end event to give started, progress, complete.
    names.pop_back();
    if (std::find(names.begin(), names.end(), "import-progress") == names.end()) {
      names.insert(names.end() - 1, "import-progress");
    }
  }
  return names;
}

const Event& find_event(const std::vector<Event>& events, const std::string& name) {
  // Returns the first event with that name. Throwing turns a missing event into a test failure
  // instead of a read past the end.
  auto it = std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.name == name; });
  if (it == events.end()) throw std::runtime_error("no event " + name);
  return *it;
}

bool debug_log_has(const std::string& text) {
  // The debug log is shared by the whole process, so tests that match exact text clear it first to
  // keep earlier tests' lines from matching.
  for (const auto& e : base::get_debug_logs()) {
    if (e.message.find(text) != std::string::npos) return true;
  }
  return false;
}

// The folder has eight entries. "._a.jpg" and "notes.txt" are never discovered, which leaves six:
// five that validate and the empty JPEG, which is invalid. The truncated JPEG still counts as
// valid.
TEST(ImportPipeline, ImportsAMixedFolderAndRecordsEveryPhoto) {
  ImportHarness h;
  const fs::path root = h.dir / "shoot";
  fs::create_directories(root / "day2");
  const std::string jpeg = testing::make_jpeg(testing::textured_image(320, 240));
  write_file(root / "a.jpg", jpeg);
  write_file(root / "day2" / "b.jpg", testing::make_jpeg(240, 160));
  write_file(root / "copy-of-a.jpg", jpeg);
  write_file(root / "cut.jpg", jpeg.substr(0, jpeg.size() / 3));
  write_file(root / "empty.jpg", "");
  write_file(root / "._a.jpg", "AppleDouble");
  write_file(root / "notes.txt", "not a photo");
  testing::DngOptions dng;
  dng.preview_jpeg = testing::make_jpeg(640, 426);
  testing::write_dng(root / "d.dng", dng);

  const std::vector<Event> events = h.run(root);
  EXPECT_EQ(event_outline(events),
            (std::vector<std::string>{"import-started", "import-progress", "import-complete"}));
  const nlohmann::ordered_json& done = find_event(events, "import-complete").payload;
  EXPECT_EQ(done.dump(), nlohmann::ordered_json({{"albumId", h.album},
                                                 {"jobId", h.job},
                                                 {"discovered", 6},
                                                 {"processed", 6},
                                                 {"valid", 5},
                                                 {"invalid", 1}})
                             .dump());
  // Completion clears phase, and no error message is stored.
  EXPECT_EQ(h.job_row(), "completed|6|6|5|1|NULL|NULL|");
  EXPECT_EQ(h.album_status(), "ready");
  // The empty file still gets a photos row, with status 'invalid'. Format comes from the
  // extension, upper-cased.
  EXPECT_EQ(h.cat().rows("SELECT file_name, status, format FROM photos ORDER BY file_name"),
            (std::vector<std::string>{"a.jpg|indexed|JPG|", "b.jpg|indexed|JPG|", "copy-of-a.jpg|indexed|JPG|",
                                      "cut.jpg|indexed|JPG|", "d.dng|indexed|DNG|", "empty.jpg|invalid|JPG|"}));
  // Same bytes, same fingerprint; the empty file is marked corrupted.
  EXPECT_EQ(h.cat().value("SELECT COUNT(DISTINCT file_hash) FROM photos WHERE file_name IN ('a.jpg', 'copy-of-a.jpg')"),
            "1");
  EXPECT_EQ(h.cat().value("SELECT q.is_corrupted FROM photo_quality q JOIN photos p ON p.id = q.photo_id "
                          "WHERE p.file_name = 'empty.jpg'"),
            "1");
  EXPECT_EQ(h.cat().value("SELECT COUNT(*) FROM photo_quality q JOIN photos p ON p.id = q.photo_id "
                          "WHERE p.status = 'indexed' AND q.sharpness_score IS NOT NULL"),
            "4");  // the cut JPEG may or may not measure; the others do
  EXPECT_EQ(h.cat().value("SELECT width FROM photo_metadata m JOIN photos p ON p.id = m.photo_id "
                          "WHERE p.file_name = 'a.jpg'"),
            "320");
  // The raw file's embedded preview is announced and recorded.
  const std::string dng_preview =
      thumbnails::fast_preview_path(h.dir / "previews", h.album, root / "d.dng").string();
  EXPECT_EQ(h.cat().value("SELECT preview_path FROM photos WHERE file_name = 'd.dng'"), dng_preview);
  bool announced = false;
  for (const Event& e : h.events.events()) {
    announced |= e.name == "thumbnail-generated" && e.payload["previewPath"] == dng_preview;
  }
  EXPECT_TRUE(announced);
  // One loupe fit job per valid photo (5), and one fast-thumbnail job per discovered file (6),
  // including the invalid one.
  EXPECT_EQ(h.loupe->waiting_jobs().size(), 5u);
  EXPECT_EQ(h.fast->waiting_jobs().size(), 6u);

  std::vector<std::string> log_events;
  // Folds repeated records and drops a reporter pass that lands after "complete", as event_outline
  // does for events.
  for (const auto& r : h.album_log_records()) {
    if (log_events.empty() || log_events.back() != r["event"]) log_events.push_back(r["event"]);
  }
  if (log_events.size() >= 2 && log_events.back() == "progress") log_events.pop_back();
  EXPECT_EQ(log_events, (std::vector<std::string>{"started", "progress", "complete"}));
}

// An empty folder still produces a started, a progress and a complete event, with every count
// zero.
TEST(ImportPipeline, AnEmptyFolderCompletesWithZeroCounts) {
  ImportHarness h;
  fs::create_directories(h.dir / "empty");
  const std::vector<Event> events = h.run(h.dir / "empty");
  EXPECT_EQ(event_outline(events),
            (std::vector<std::string>{"import-started", "import-progress", "import-complete"}));
  const nlohmann::ordered_json& progress = find_event(events, "import-progress").payload;
  EXPECT_EQ(progress.dump(),
            nlohmann::ordered_json({{"albumId", h.album},
                                    {"jobId", h.job},
                                    {"discovered", 0},
                                    {"processed", 0},
                                    {"valid", 0},
                                    {"invalid", 0},
                                    {"phase", progress["phase"]}})
                .dump());
  EXPECT_EQ(h.job_row(), "completed|0|0|0|0|NULL|NULL|");
  EXPECT_EQ(h.album_status(), "ready");
  // With zero files, the validate stage logs total_ms=0 and avg_ms=0, so the average over no files
  // comes out as 0.
  EXPECT_TRUE(debug_log_has("[import] validate done album=" + std::to_string(h.album) + " files=0 total_ms=0 avg_ms=0"));
}

// Three ways the root fails: missing from the start, a plain file that cannot be listed, and
// removed after indexing. Each must end with an "import-error", a failed job carrying the message,
// and an album in 'error'.
TEST(ImportPipeline, RootFailuresEndTheJobFailedWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<fs::path(ImportHarness&)> prepare;
    std::string message_prefix;
    bool photos_recorded;
  };
  const Case cases[] = {
      {"missing root", [](ImportHarness& h) { return h.dir / "nowhere"; }, "Root path not found: ", false},
      {"root that cannot be listed",
       [](ImportHarness& h) {
         write_file(h.dir / "file-root", "x");
         return h.dir / "file-root";
       },
       "Root path not readable: ", false},
      {"root deleted after indexing",
       [](ImportHarness& h) {
         fs::create_directories(h.dir / "gone");
         write_file(h.dir / "gone" / "a.jpg", testing::make_jpeg(64, 48));
         return h.dir / "gone";
       },
       "Root path not found: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::clear_debug_logs();
    ImportHarness h;
    const fs::path root = c.prepare(h);
    ImportServices s = h.services();
    // The hook deletes the root once the stages have finished. It is kept only for the third case,
    // whose photo row is already written when the root vanishes.
    s.tuning.on_stages_done = [root] { fs::remove_all(root); };
    if (!c.photos_recorded) s.tuning.on_stages_done = nullptr;
    const std::vector<Event> events = h.run(s, h.request(root));
    EXPECT_EQ(event_outline(events), (std::vector<std::string>{"import-started", "import-progress", "import-error"}));
    const std::string message = find_event(events, "import-error").payload["message"];
    // Only the prefix plus the root path is compared, so any text after the path is free to vary.
    EXPECT_EQ(message.substr(0, c.message_prefix.size() + root.string().size()), c.message_prefix + root.string());
    EXPECT_EQ(h.cat().value("SELECT status FROM jobs"), "failed");
    EXPECT_EQ(h.cat().value("SELECT error_message FROM jobs"), message);
    EXPECT_EQ(h.album_status(), "error");
    EXPECT_EQ(h.cat().value("SELECT COUNT(*) FROM photos WHERE status = 'indexed'"), c.photos_recorded ? "1" : "0");
    // A not-found root is logged to the debug log under the fixed text "root path missing"; the
    // other failures log their own message.
    const std::string reported = c.message_prefix == "Root path not found: " ? "root path missing" : message;
    EXPECT_TRUE(debug_log_has("[import] pipeline error: " + reported));
    // Only the reporter's last pass may follow the error record.
    auto records = h.album_log_records();
    while (!records.empty() && records.back()["event"] == "progress") records.pop_back();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["event"], "error");
  }
}

TEST(ImportPipeline, AThreadThatCannotStartFailsTheJobWithoutAHang) {
  ImportHarness h;
  fs::create_directories(h.dir / "shoot");
  // Twenty files with non-JPEG bytes give the import work for each thread, so every named thread
  // is started.
  for (int i = 0; i < 20; ++i) write_file(h.dir / "shoot" / ("p" + std::to_string(i) + ".jpg"), "jpeg-ish");
  // Each refused thread name fails the running import through an "import-error" event and a failed
  // job. A fresh harness per case gives each run its own album and job.
  for (const char* refused : {"validator-2", "quality-0", "import-scan"}) {
    SCOPED_TRACE(refused);
    ImportHarness h2;
    ImportServices s = h2.services();
    s.tuning.refuse_thread = [refused](std::string_view name) { return name == refused; };
    const std::vector<Event> events = h2.run(s, h2.request(h.dir / "shoot"));
    EXPECT_EQ(events.back().name, "import-error");
    EXPECT_EQ(events.back().payload["message"],
              std::string("Import could not start its worker: could not start ") + refused + ": refused");
    EXPECT_EQ(h2.job_row().substr(0, 7), "failed|");
    EXPECT_EQ(h2.album_status(), "error");
  }
  ImportServices s = h.services();
  // Refusing every "import-" thread except the reporter stops the job's own "import-<job>" thread.
  // spawn_import_pipeline then returns the error directly instead of emitting an event.
  s.tuning.refuse_thread = [](std::string_view name) { return name.starts_with("import-") && name != "import-report"; };
  Status spawned = spawn_import_pipeline(s, h.request(h.dir / "shoot"));
  EXPECT_EQ(spawned.message(), "spawn import pipeline: could not start import-" + std::to_string(h.job) + ": refused");
}

TEST(ImportPipeline, AWriterThatNeverAnswersBarriersSkipsStatisticsAndSaysNotFlushed) {
  base::clear_debug_logs();
  ImportHarness h;
  fs::create_directories(h.dir / "shoot");
  write_file(h.dir / "shoot" / "a.jpg", testing::make_jpeg(64, 48));
  ImportServices s = h.services();
  std::vector<std::chrono::milliseconds> asked;
  std::mutex mu;
  // The hook is called from several pipeline threads, hence the mutex, and returning false tells
  // each waiter its writes were never confirmed.
  s.tuning.wait_barrier = [&](const db::WriteSender&, std::chrono::milliseconds timeout) {
    std::lock_guard lock(mu);
    asked.push_back(timeout);
    return false;
  };
  std::atomic<int> stats{0};
  s.refresh_owner_stats = [&](std::int64_t) { ++stats; };
  const std::vector<Event> events = h.run(s, h.request(h.dir / "shoot"));
  // The end event is either last or followed by one late reporter pass.
  EXPECT_EQ(events.back().name == "import-complete" || events.at(events.size() - 2).name == "import-complete", true);
  // Owner statistics are not refreshed when the writer never confirms a flush.
  EXPECT_EQ(stats.load(), 0);
  std::sort(asked.begin(), asked.end());
  // Three barrier waits, two of 30 s and one of 120 s. They are sorted because they come from
  // different threads in no fixed order.
  EXPECT_EQ(asked, (std::vector<std::chrono::milliseconds>{30'000ms, 30'000ms, 120'000ms}));
  EXPECT_TRUE(debug_log_has("[import] quality done album=" + std::to_string(h.album) + " files=1 workers="));
  EXPECT_TRUE(debug_log_has("db_flushed=false"));

  // In the control run the real barrier answers, and refresh_owner_stats is called with the
  // album's id, stored in the same counter.
  ImportHarness answered;
  fs::create_directories(answered.dir / "empty");
  ImportServices s2 = answered.services();
  s2.refresh_owner_stats = [&](std::int64_t album) { stats = static_cast<int>(album); };
  answered.run(s2, answered.request(answered.dir / "empty"));
  EXPECT_EQ(stats.load(), answered.album);
}

// A thousand identical JPEGs; identical bytes do not make any of them invalid.
TEST(ImportPipeline, AThousandPhotosGetUniqueQualityNumbersAndTheJobRowMatchesTheEnd) {
  base::clear_debug_logs();
  ImportHarness h;
  const fs::path root = h.dir / "big";
  fs::create_directories(root);
  const std::string jpeg = testing::make_jpeg(16, 16);
  for (int i = 0; i < 1000; ++i) write_file(root / ("IMG_" + std::to_string(i) + ".jpg"), jpeg);
  const std::vector<Event> events = h.run(root);
  const nlohmann::ordered_json& done = find_event(events, "import-complete").payload;
  EXPECT_EQ(done["processed"], 1000);
  EXPECT_EQ(h.job_row(), "completed|1000|1000|1000|0|NULL|NULL|");
  const std::string prefix = "[import] quality file album=" + std::to_string(h.album) + " #";
  std::set<int> numbers;
  for (const auto& e : base::get_debug_logs()) {
    if (e.message.starts_with(prefix)) numbers.insert(std::stoi(e.message.substr(prefix.size())));
  }
  // A thousand distinct numbers whose least is 1 and greatest is 1000 can only be 1 through 1000,
  // each used once.
  ASSERT_EQ(numbers.size(), 1000u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 1000);
  EXPECT_EQ(h.cat().value("SELECT COUNT(*) FROM photo_quality"), "1000");
}

TEST(ImportPipeline, TheJobSaysQualityIsStillRunningAfterCompletion) {
  ImportHarness h;
  fs::create_directories(h.dir / "shoot");
  write_file(h.dir / "shoot" / "a.jpg", testing::make_jpeg(64, 48));
  ImportServices s = h.services();
  // A timeout value no other barrier uses lets the hook recognise the quality stage's barrier wait
  // and hold only that one.
  s.tuning.quality_barrier_timeout = 7'777ms;
  std::promise<void> release;
  // std::function needs a copyable lambda, and a shared_future can be copied where a plain future
  // cannot.
  std::shared_future<void> released = release.get_future().share();
  s.tuning.wait_barrier = [released](const db::WriteSender& w, std::chrono::milliseconds timeout) {
    if (timeout == 7'777ms) released.wait();
    return db::wait_write_barrier(w, 10s);
  };
  ASSERT_TRUE(spawn_import_pipeline(s, h.request(h.dir / "shoot")));
  auto until_complete = [&] {
    for (const Event& e : h.events.events()) {
      if (e.name == "import-complete") return true;
    }
    return false;
  };
  // Polls for up to 500 × 10 ms = 5 s.
  for (int i = 0; i < 500 && !until_complete(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(until_complete());
  // While the quality barrier is held, the job already reads 'completed' but its phase is still
  // "quality".
  for (int i = 0; i < 500 && h.job_row() != "completed|1|1|1|0|NULL|quality|"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(h.job_row(), "completed|1|1|1|0|NULL|quality|");
  release.set_value();
  h.settle();
  // Once released, the phase is cleared to NULL and the quality row is written.
  EXPECT_EQ(h.job_row(), "completed|1|1|1|0|NULL|NULL|");
  EXPECT_EQ(h.cat().value("SELECT COUNT(*) FROM photo_quality"), "1");
}

TEST(ImportPipeline, CancellingStopsTheImportAndItsWritesAtOnce) {
  ImportHarness h;
  const fs::path root = h.dir / "big";
  fs::create_directories(root);
  // Four hundred textured 800 × 600 JPEGs keep the import busy long enough to cancel it mid-way.
  const std::string jpeg = testing::make_jpeg(testing::textured_image(800, 600));
  for (int i = 0; i < 400; ++i) write_file(root / ("IMG_" + std::to_string(i) + ".jpg"), jpeg);
  ASSERT_TRUE(spawn_import_pipeline(h.services(), h.request(root)));
  // Waits for up to 1000 × 5 ms = 5 s for the first photo row, so the cancel lands during the
  // import.
  for (int i = 0; i < 1000 && h.cat().value("SELECT COUNT(*) FROM photos") == "0"; ++i) {
    std::this_thread::sleep_for(5ms);
  }
  h.registry.cancel_album_import(h.album);
  // A zero timeout succeeds only if cancel_album_import has already stopped every import thread.
  EXPECT_TRUE(h.registry.wait_until_idle(0ms));
  const std::string rows = h.cat().value("SELECT COUNT(*) FROM photos");
  const std::size_t events = h.events.events().size();
  const std::uint64_t dropped = h.services().writer.dropped_op_count();
  // Deleting the album now leaves nothing that a late write could trip on.
  h.cat().exec("DELETE FROM albums WHERE id = " + std::to_string(h.album));
  // Gives any write or event still in flight time to land before the counts are compared.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(db::wait_write_barrier(h.services().writer, 10s));
  EXPECT_EQ(h.events.events().size(), events);
  for (const Event& e : h.events.events()) EXPECT_NE(e.name, "import-complete");
  EXPECT_EQ(h.cat().value("SELECT COUNT(*) FROM photos"), "0");
  EXPECT_NE(rows, "0");
  // No further operation is counted as dropped, so nothing was handed to the writer after the
  // cancel.
  EXPECT_EQ(h.services().writer.dropped_op_count(), dropped);
}

TEST(ImportPipeline, AFileNameThatIsNotUtf8IsCountedInvalidAndReported) {
  ImportHarness h;
  const fs::path root = h.dir / "odd";
  fs::create_directories(root);
  // A 0xFF byte makes the file name invalid UTF-8; it sits beside a normal file to show that only
  // the odd one is affected.
  write_file(root / std::string("IMG_\xff.jpg"), testing::make_jpeg(32, 32));
  write_file(root / "fine.jpg", testing::make_jpeg(32, 32));
  const std::vector<Event> events = h.run(root);
  EXPECT_EQ(find_event(events, "import-complete").payload["invalid"], 1);
  // The invalid row is stored under the name "unknown".
  EXPECT_EQ(h.cat().rows("SELECT file_name, status FROM photos ORDER BY status"),
            (std::vector<std::string>{"fine.jpg|indexed|", "unknown|invalid|"}));
  bool reported = false;
  for (const auto& r : h.album_log_records()) reported |= r["event"] == "name-not-utf8";
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace lumvane::library
