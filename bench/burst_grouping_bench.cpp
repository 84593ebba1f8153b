// A burst of 3,000 near-identical frames through the grouping phase on a real
// catalogue while the user keeps calling a command that reads it: how long
// the grouping and the near-duplicate rows take, and the longest any of
// those commands waited meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "app/command_dispatch.h"
#include "auth/local_accounts.h"
#include "base/debug_log.h"
#include "cull/features/feature_store_reads.h"
#include "cull/features/feature_store_writes.h"
#include "cull/grouping/grouping_store.h"
#include "support/app_state.h"
#include "support/temp_dir.h"

namespace lumvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Length of each generated scene embedding.
constexpr std::size_t kDim = 384;

// One scene seen n times with a little noise: every pair is a near-duplicate.
std::vector<std::vector<float>> burst(std::size_t n) {
  // A fixed seed, so each run groups the same vectors.
  std::mt19937 rng(11);
  std::normal_distribution<float> normal;
  std::vector<float> base(kDim);
  for (float& v : base) v = normal(rng);
  std::vector<std::vector<float>> out;
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<float> e = base;
    // Noise with a standard deviation of 0.01 around a shared base keeps every pair close.
    for (float& v : e) v += 0.01f * normal(rng);
    float norm = 0.0f;
    for (float v : e) norm += v * v;
    // Each vector is scaled to unit length, so the dot product of any two equals their cosine
    // similarity.
    for (float& v : e) v /= std::sqrt(norm);
    out.push_back(std::move(e));
  }
  return out;
}

// When the phase logged its clustering summary: the groups are known, the
// rows not yet written.
std::atomic<Clock::rep> g_clustered_at{0};

void note_clustering_done(const base::DebugLogEntry& entry) {
  if (entry.message.starts_with("[cull] grouping dinov2")) g_clustered_at = Clock::now().time_since_epoch().count();
}

// A failure during seeding throws and ends the benchmark instead of skipping it.
void must(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Calls a command that reads the catalogue and waits for its answer.
std::chrono::nanoseconds timed_list_albums(app::AppState* state, const shell::AppHandle& app) {
  // The responder sets the flag, and the caller spins with yield until it does, so the measured
  // time includes any wait for the catalogue.
  std::atomic<bool> answered{false};
  const auto start = Clock::now();
  app::Payload payload;
  shell::Responder responder([&](shell::CallAnswer) { answered = true; });
  app::dispatch_command("list_albums", std::move(payload), responder, state, app);
  while (!answered) std::this_thread::yield();
  return Clock::now() - start;
}

void BM_BurstGrouping(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  testing::TempDir dir;
  auto app_state = testing::make_app_state(dir);
  shell::TaskRuntime runtime(2, 2);
  shell::AppHandle app(nullptr, &runtime);
  // Registers a user to own the seeded album; the album insert below uses its id.
  auto user = auth::auth_register(app_state->sign_in, {"bench@example.com", "secret123", std::nullopt, std::nullopt});
  must(user.is_ok(), "register");
  const db::SharedDb& db = app_state->db;
  // Looks up the id of the 'scene' model in model_registry; the embeddings are stored and loaded
  // under this id.
  const std::int64_t scene = *db::with_conn(db, [](db::Connection& c) {
    return c.query_int64("SELECT id FROM model_registry WHERE name = 'scene'");
  });
  const auto embeddings = burst(n);
  std::int64_t album = 0;
  std::int64_t run = 0;
  auto seeded = db::with_conn(db, [&](db::Connection& c) {
    // Seeds everything in one immediate transaction: the album, a cull run, then n photos, each
    // followed by the embedding for the row just inserted.
    return db::in_transaction(c, db::TransactionBehavior::Immediate, [&](db::Connection& t) -> db::DbStatus {
      if (auto r = t.execute("INSERT INTO albums (user_id, name, root_path, photography_type, status) "
                             "VALUES (?1, 'Burst', '/burst', 'wedding', 'culling')",
                             {user->user.id});
          !r) {
        return r.error();
      }
      album = t.last_insert_rowid();
      if (auto r = t.execute("INSERT INTO cull_runs (album_id) VALUES (?1)", {album}); !r) return r.error();
      run = t.last_insert_rowid();
      for (std::size_t k = 0; k < n; ++k) {
        const std::string file = "/burst/IMG_" + std::to_string(k) + ".jpg";
        if (auto r = t.execute("INSERT INTO photos (album_id, file_path, file_name, status) VALUES (?1, ?2, ?2, "
                               "'indexed')",
                               {album, file});
            !r) {
          return r.error();
        }
        if (auto s = cull::upsert_scene_embedding(t, t.last_insert_rowid(), album, scene, embeddings[k], true); !s) {
          return s;
        }
      }
      return db::DbStatus::ok();
    });
  });
  must(seeded.is_ok(), "seed");
  // Loaded once, before the timed loop, and reused by every iteration.
  auto rows = cull::load_scene_embeddings(db, album, scene);
  must(rows.is_ok() && rows->size() == n, "embeddings");

  double grouping_s = 0;
  double clustering_s = 0;
  std::chrono::nanoseconds longest{0};
  std::size_t commands = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    // A background thread calls list_albums about every 10 ms while grouping runs. Only this
    // thread writes longest and commands, and they are read only after join.
    std::thread user_calls([&] {
      while (!done) {
        longest = std::max(longest, timed_list_albums(app_state.get(), app));
        ++commands;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    // The sink is installed just for the timed call, so only its log lines can set the clustering
    // mark.
    base::set_debug_log_sink(&note_clustering_done);
    const auto start = Clock::now();
    auto s = cull::write_scene_groups(db, run, album, *rows, scene, 0.1f, std::nullopt);
    grouping_s = std::chrono::duration<double>(Clock::now() - start).count();
    base::set_debug_log_sink(nullptr);
    // The tick count stored by the sink minus the start, both taken from steady_clock since its
    // epoch: a start at 1,000 ms and a summary at 1,350 ms give 0.35 s. If no summary line is
    // logged, the stored count is still 0 and the result is negative.
    clustering_s = std::chrono::duration<double>(Clock::duration(g_clustered_at.load()) - start.time_since_epoch())
                       .count();
    // The caller thread stops only after write_scene_groups returns, so its waits cover the whole
    // phase.
    done = true;
    user_calls.join();
    if (!s) state.SkipWithError(s.error().text().c_str());
  }
  // The pair rows are counted once, after the loop; pair_rows becomes -1 when this query fails.
  const auto pairs = db::with_conn(db, [](db::Connection& c) {
    return c.query_int64("SELECT COUNT(*) FROM photo_duplicate_pairs");
  });
  state.counters["clustering_s"] = clustering_s;
  state.counters["grouping_s"] = grouping_s;
  state.counters["longest_command_wait_ms"] = std::chrono::duration<double, std::milli>(longest).count();
  state.counters["commands"] = static_cast<double>(commands);
  state.counters["pair_rows"] = pairs ? static_cast<double>(*pairs) : -1.0;
}

// One iteration over 3,000 frames, reported in seconds of wall time.
BENCHMARK(BM_BurstGrouping)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace lumvane::bench
