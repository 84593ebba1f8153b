/*
 * Drives the model bootstrap end to end and checks its phase sequence, exact JSON payloads, global
 * status, debug log and preloaded bundle. Each test builds BootstrapInputs with an event sink that
 * records every progress payload, plus config and preload hooks that follow scripted outcomes. It
 * then runs prepare_models_task directly or through a ModelBootstrap. The ready, finished and
 * last-error flags, the debug log and the preloaded bundle are process-wide, so SetUp resets the
 * flags and log, and tests that load a bundle clear it before they end.
 */
#include "cull/models/active_model_bundle.h"
#include "cull/models/model_bootstrap.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <stdexcept>

#include "base/debug_log.h"
#include "cull/models/model_paths.h"
#include "db/open_db.h"
#include "support/temp_dir.h"

namespace lumvane::models {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// One scripted answer of the config or preload hook: success, or this error.
using Outcome = std::optional<std::string>;

// Owns a temporary app folder with an opened database, and the recorded events, which sit behind a
// mutex because the sink can be called from a bootstrap thread.
class ModelBootstrapTest : public ::testing::Test {
 protected:
  // Table tests also call this by hand between cases; it leaves events_ alone, so callers clear
  // that themselves.
  void SetUp() override {
    base::clear_debug_logs();
    set_models_bootstrap_ready(false);
    set_models_bootstrap_finished(false);
    set_models_last_error(std::nullopt);
  }

  // Inputs whose ensure runs on the starter set (from the build tree) or
  // fails with the scripted text, and whose preload follows its script
  // (the real load once the script is used up).
  BootstrapInputs inputs(std::deque<Outcome> configs, std::deque<Outcome> preloads) {
    // Held by shared_ptr because the hooks are copied into BootstrapInputs and may outlive this
    // call, and every copy must pop from the same queue in order.
    auto config_script = std::make_shared<std::deque<Outcome>>(std::move(configs));
    auto preload_script = std::make_shared<std::deque<Outcome>>(std::move(preloads));
    return {[this](const std::string&, const ordered_json& payload) {
              std::lock_guard lock(mu_);
              events_.push_back(payload);
            },
            dir_.path(), db_,
            [config_script]() -> Result<ModelStoreConfig> {
              // A used-up config script answers with the default config. For example,
              // {std::nullopt, "gone"} succeeds on the first call, fails with "gone" on the
              // second, and succeeds from then on.
              Outcome next = config_script->empty() ? Outcome{} : config_script->front();
              if (!config_script->empty()) config_script->pop_front();
              if (next) return Error{*next};
              return default_model_store_config();
            },
            [preload_script](const db::SharedDb& db, const fs::path& dir) -> Status {
              // A used-up preload script runs the real preload, so these calls load an actual
              // bundle.
              if (preload_script->empty()) return preload_models(db, dir);
              Outcome next = preload_script->front();
              preload_script->pop_front();
              // A scripted success returns without loading anything, so no bundle is preloaded by
              // that call.
              if (next) return Error{*next};
              return Status::ok();
            }};
  }

  // The phases sent, each run of "download" events counted as one.
  std::vector<std::string> phases() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      // Runs of download events collapse to one entry. For example, download, download, ready,
      // preload, download gives download, ready, preload, download.
      std::string phase = e["phase"];
      if (!(phase == "download" && !out.empty() && out.back() == "download")) out.push_back(phase);
    }
    return out;
  }

  testing::TempDir dir_;
  // Members are built in declaration order, so dir_ exists before its path is used here; the
  // dereference assumes open_db succeeded.
  db::SharedDb db_ = *db::open_db(dir_.path());
  std::mutex mu_;
  std::vector<ordered_json> events_;  // guarded by mu_
};

// Matches a whole log message exactly, not a substring.
bool logged(const std::string& line) {
  for (const auto& e : base::get_debug_logs())
    if (e.message == line) return true;
  return false;
}

TEST_F(ModelBootstrapTest, PreparesTheStarterSetAndPreloadsItsBundle) {
  prepare_models_task(inputs({}, {}));
  EXPECT_EQ(phases(), (std::vector<std::string>{"download", "ready", "preload"}));
  // The first event reports a small fraction with ready still false; only the ready and preload
  // events carry fraction 1.0 and ready true.
  EXPECT_EQ(events_.front().dump(), R"({"phase":"download","message":"Preparing AI models…","fraction":0.02,"ready":false,"error":null})");
  EXPECT_EQ(events_[events_.size() - 2].dump(), R"({"phase":"ready","message":"Ready","fraction":1.0,"ready":true,"error":null})");
  EXPECT_EQ(events_.back().dump(), R"({"phase":"preload","message":"Loading runtime…","fraction":1.0,"ready":true,"error":null})");
  // Download progress never reaches 1.0, so only the ready event announces completion.
  for (const auto& e : events_) {
    if (e["phase"] == "download") {
      EXPECT_LT(e["fraction"].get<double>(), 1.0) << e;
    }
  }
  EXPECT_EQ(models_bootstrap_status().dump(), R"({"ready":true,"finished":true,"error":null})");
  EXPECT_TRUE(logged("[models] all cull models ready"));
  EXPECT_TRUE(logged("[models] ActiveModelBundle preloaded"));
  // The scene model is installed on disk at its alias path under the models folder.
  EXPECT_TRUE(fs::is_regular_file(model_alias_path(models_dir(dir_.path()), *lookup_model_alias("scene"))));
  // The starter set fills every slot, so the first cull finds it ready.
  auto bundle = preloaded_model_bundle();
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(bundle->scene && bundle->has_face() && bundle->has_object() && bundle->has_expression());
  // Clears the process-wide bundle so later tests do not find it already loaded.
  clear_preloaded_models();
}

TEST_F(ModelBootstrapTest, EnsureFailuresAndTheHealEndAsTheirTableSays) {
  struct Case {
    const char* name;
    std::deque<Outcome> configs, preloads;
    std::vector<std::string> phases;
    const char* status;
    const char* last_log;
  };
  // Each row gives the config script, the preload script, the expected collapsed phases, the
  // status JSON and one log line. In the heal row, the first preload fails with "bad file", the
  // heal ensures again (download, ready), and the scripted success then ends the run with no
  // further preload event.
  const Case cases[] = {
      {"ensure fails", {"mirror unreachable"}, {}, {"download", "error"},
       R"({"ready":false,"finished":true,"error":"mirror unreachable"})", "[models] ensure failed: mirror unreachable"},
      {"preload fails once, the heal succeeds", {}, {"bad file", std::nullopt},
       {"download", "ready", "preload", "download", "ready"}, R"({"ready":true,"finished":true,"error":null})",
       "[models] ActiveModelBundle preloaded (after heal)"},
      {"the heal's ensure fails", {std::nullopt, "gone"}, {"bad file"},
       {"download", "ready", "preload", "error"},
       R"({"ready":false,"finished":true,"error":"gone"})", "[models] ensure failed after heal: gone"},
      // The models stay usable, but the failure is not passed off as a clean start.
      {"both preloads fail", {}, {"bad file", "still bad"},
       {"download", "ready", "preload", "download", "ready", "preload"},
       R"({"ready":true,"finished":true,"error":"still bad"})",
       "[models] preload failed after heal (still bad); cull will load on demand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the global flags and the log for this case; events_ is cleared next, so phases() sees
    // only this run.
    SetUp();
    events_.clear();
    prepare_models_task(inputs(c.configs, c.preloads));
    EXPECT_EQ(phases(), c.phases);
    EXPECT_EQ(models_bootstrap_status().dump(), c.status);
    EXPECT_TRUE(logged(c.last_log));
    // Every row that ends in error must close with the generic failure message.
    if (c.phases.back() == "error") {
      EXPECT_EQ(events_.back()["message"], "Couldn't prepare models");
    }
    if (std::string(c.name) == "both preloads fail") {
      EXPECT_EQ(events_.back().dump(),
                R"({"phase":"preload","message":"Models will load when a cull starts","fraction":1.0,"ready":true,"error":"still bad"})");
    }
  }
  // SetUp clears the log per case, so this line comes from the last row, whose first preload also
  // failed with "bad file".
  EXPECT_TRUE(logged("[models] preload failed (bad file); ensuring the models once more"));
}

TEST_F(ModelBootstrapTest, AThrowingPreloadIsAFailedOneAndTheHealStillRuns) {
  BootstrapInputs in = inputs({}, {});
  auto calls = std::make_shared<int>(0);
  // The shared counter makes the first call throw and every later call run the real preload, so
  // the heal's preload loads a bundle.
  in.preload = [calls](const db::SharedDb& db, const fs::path& dir) -> Status {
    if ((*calls)++ == 0) throw std::runtime_error("boom");
    return preload_models(db, dir);
  };
  prepare_models_task(in);
  EXPECT_TRUE(logged("[models] preload failed (preload worker panicked); ensuring the models once more"));
  EXPECT_TRUE(logged("[models] ActiveModelBundle preloaded (after heal)"));
  EXPECT_EQ(phases(), (std::vector<std::string>{"download", "ready", "preload", "download", "ready"}));
  EXPECT_TRUE(preloaded_model_bundle());
  clear_preloaded_models();
}

TEST_F(ModelBootstrapTest, ARetryIsRefusedWhileAPreparationRunsAndAcceptedAfterIt) {
  ModelBootstrap bootstrap;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  BootstrapInputs held = inputs({}, {});
  // Blocks until release is set, so the spawned preparation is still running when the retry below
  // is attempted.
  held.preload = [released](const db::SharedDb&, const fs::path&) {
    released.wait();
    return Status::ok();
  };
  ASSERT_TRUE(spawn_models_bootstrap(bootstrap, held));
  // The slot is held by the blocked run, so this retry is refused without starting anything.
  Status refused = models_bootstrap_retry(bootstrap, inputs({}, {std::nullopt}));
  EXPECT_EQ(refused.message(), "model bootstrap still in progress");
  release.set_value();

  // A throwing body ends its thread with an error event and frees the slot.
  BootstrapInputs throwing = inputs({}, {});
  // The config hook throws, so this run's body throws instead of returning an error.
  throwing.config = []() -> Result<ModelStoreConfig> { throw std::runtime_error("boom"); };
  Status retried;
  // Polls for up to 500 × 10 ms = 5 s until the released run has finished and a retry is accepted.
  for (int i = 0; i < 500 && !(retried = models_bootstrap_retry(bootstrap, throwing)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(retried) << retried.message();
  Status after;
  // This retry is accepted only once the throwing run has given up the slot; its "offline" config
  // then fails fast.
  for (int i = 0; i < 500 && !(after = models_bootstrap_retry(bootstrap, inputs({"offline"}, {}))); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(after) << after.message();
  EXPECT_TRUE(logged("[models] bootstrap stopped: boom"));
}

TEST_F(ModelBootstrapTest, OnlyTheFirstStartInTheProcessSpawnsAPreparation) {
  int configs = 0;
  // Each call builds inputs whose config hook counts its calls and fails at once with "offline".
  auto counted = [&configs, this] {
    BootstrapInputs in = inputs({}, {});
    in.config = [&configs]() -> Result<ModelStoreConfig> {
      ++configs;
      return Error{"offline"};
    };
    return in;
  };
  {
    ModelBootstrap bootstrap;
    start_models_bootstrap(bootstrap, counted());
    // The second start in the same process must not spawn another preparation.
    start_models_bootstrap(bootstrap, counted());
  }  // joined here
  // Another AppState of this test binary may have made the first start.
  EXPECT_LE(configs, 1);
}

}  // namespace
}  // namespace lumvane::models
