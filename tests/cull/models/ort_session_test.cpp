/*
 * Exercises loading and running ONNX Runtime sessions on small generated models: what the loader
 * reads from the first input, and how missing files, broken files and failing provider
 * registration are reported. It also covers how runs return outputs, fail or stop. Each run holds
 * the SharedSession's mu, so tests try-lock it afterwards to show that failures leave it free.
 * Lock waits go to the LockWaitTally of the LockWaitScope open on the running thread, and past 4
 * ms to the debug log, which tests clear and then read back by prefix. The last test covers
 * min_chunk_cosine.
 */
#include "cull/models/ort_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "cull/models/infer_backend.h"
#include "cull/models/models_fixture.h"
#include "cull/models/ort_session_internal.h"
#include "support/temp_dir.h"

namespace lumvane::models {
namespace {

using testing_fixture::log_lines_starting;
using testing_fixture::test_model;

// Returns null after a non-fatal failure carrying the loader's text, so callers stop at ASSERT_NE
// instead of dereferencing.
std::shared_ptr<SharedSession> load_cpu(const std::string& name) {
  auto session = load_ort_session(test_model(name), SessionMode::CpuBasic, 0);
  if (!session) ADD_FAILURE() << session.error().text();
  return session ? *session : nullptr;
}

// Fills the tensor with 0, 1, 2, ... in memory order; a (1, 3, 2, 2) tensor holds 0 to 11, so
// identity outputs compare value by value.
Tensor4 counting_tensor(std::int64_t n, std::int64_t c, std::int64_t h, std::int64_t w) {
  Tensor4 t{{n, c, h, w}, std::vector<float>(static_cast<std::size_t>(n * c * h * w))};
  for (std::size_t i = 0; i < t.data.size(); ++i) t.data[i] = static_cast<float>(i);
  return t;
}

bool lock_is_free(SharedSession& s) {
  // The try-lock succeeds only if no run still holds the session mutex, and it is released on
  // return.
  std::unique_lock lock(s.mu, std::try_to_lock);
  return lock.owns_lock();
}

// Per the table, a zero or symbolic batch dimension and a scalar input read as Dynamic, and fixed
// dimensions as Fixed(n). A model with no input or with a sequence input reads as Fixed(1), under
// the names listed.
TEST(OrtSession, FirstInputGivesTheInputNameAndBatchCapability) {
  struct Case {
    const char* model;
    std::string input_name;
    BatchCapability batch;
  };
  const Case cases[] = {
      {"dynamic_batch.onnx", "images", BatchCapability::any()},
      {"symbolic_batch.onnx", "images", BatchCapability::any()},
      {"zero_batch.onnx", "images", BatchCapability::any()},
      {"fixed_batch_1.onnx", "images", BatchCapability::fixed(1)},
      {"fixed_batch_8.onnx", "images", BatchCapability::fixed(8)},
      {"scalar_input.onnx", "images", BatchCapability::any()},
      {"no_input.onnx", "input", BatchCapability::fixed(1)},
      {"sequence_input.onnx", "items", BatchCapability::fixed(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto session = load_cpu(c.model);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->input_name, c.input_name);
    // Capabilities are compared as their text, which is also what a failure prints.
    EXPECT_EQ(tensor_dim_text(session->batch), tensor_dim_text(c.batch));
  }
  EXPECT_EQ(tensor_dim_text(BatchCapability::fixed(16)), "Fixed(16)");
  EXPECT_EQ(tensor_dim_text(BatchCapability::any()), "Dynamic");
}

TEST(OrtSession, MissingOrUnreadableModelFilesAreErrorsWithTheirPath) {
  lumvane::testing::TempDir dir;
  const auto missing = dir / "absent.onnx";
  auto r = load_ort_session(missing, SessionMode::CpuBasic, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ModelError::Kind::MissingFile);
  EXPECT_EQ(r.error().text(), "model file missing: " + missing.string());

  // A directory is reported the same way as an absent file.
  r = load_ort_session(dir.path(), SessionMode::CpuBasic, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "model file missing: " + dir.path().string());

  const auto garbage = dir / "garbage.onnx";
  std::ofstream(garbage) << "this is not a model";
  r = load_ort_session(garbage, SessionMode::CpuThreads, 3);
  ASSERT_FALSE(r);
  // A file that exists but is no model fails inside ONNX Runtime, and its message follows the
  // path.
  EXPECT_EQ(r.error().text(),
            "ort load " + garbage.string() + ": Failed to load model because protobuf parsing failed.");
}

// Fails any build whose provider list has two entries, which the accelerated attempt uses below.
// It registers a one-entry list for real, so the CPU rebuild works.
Status fail_with_accelerator(OrtSessionOptions* options, const ProviderList& list) {
  if (list.size() == 2) return Error{"injected accelerator failure"};
  return register_execution_providers(options, list);
}

// Fails every build and puts the list length in the text, so the test can tell which attempt's
// error came back.
Status always_fail(OrtSessionOptions*, const ProviderList& list) {
  return Error{"injected failure " + std::to_string(list.size())};
}

TEST(OrtSession, FailedAcceleratorBuildIsRebuiltOnceOnTheCpu) {
  const auto model = test_model("two_outputs.onnx");
  const std::string fell_back = "[ort] GPU session failed for " + model.string() +
                                " (injected accelerator failure); falling back to CPU for this model";
  base::clear_debug_logs();
  // The two-entry accelerated build fails, the failure is logged once, and the session is rebuilt
  // on the CPU and then runs.
  auto session = load_ort_session_on(model, SessionMode::Accelerated, 0, InferBackend::Cuda, fail_with_accelerator);
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_EQ(log_lines_starting("[ort] "), std::vector<std::string>{fell_back});
  EXPECT_TRUE(run_session(**session, counting_tensor(1, 3, 2, 2)));

  // Both builds failing: the second error is returned, the first only logged.
  base::clear_debug_logs();
  auto failed = load_ort_session_on(model, SessionMode::AcceleratedBasic, 0, InferBackend::DirectMl, always_fail);
  ASSERT_FALSE(failed);
  // The 1 in the text shows that the error returned is the one-entry rebuild's.
  EXPECT_EQ(failed.error().text(), "ort load " + model.string() + ": injected failure 1");
  EXPECT_EQ(log_lines_starting("[ort] ").size(), 1u);

  // A one-entry list is never rebuilt, whatever the backend.
  base::clear_debug_logs();
  failed = load_ort_session_on(model, SessionMode::CpuBasic, 0, InferBackend::DirectMl, always_fail);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "ort load " + model.string() + ": injected failure 1");
  EXPECT_TRUE(log_lines_starting("[ort] ").empty());
}

TEST(OrtSession, AcceleratedModeOnThisMachineDecidesTheBackendAndRunsOnCpu) {
  auto session = load_ort_session(test_model("conv224.onnx"), SessionMode::Accelerated, 0);
  ASSERT_TRUE(session) << session.error().text();
  // The expectation holds on a test machine whose accelerated load resolves to the CPU backend.
  EXPECT_EQ(infer_backend().backend, InferBackend::Cpu);
  auto out = run_session_timed(**session, counting_tensor(2, 3, 224, 224));
  ASSERT_TRUE(out) << out.error().text();
  // conv224 turns each of the two 224 x 224 images into a row of 16 values.
  EXPECT_EQ(out->outputs.at(0).shape, (std::vector<std::int64_t>{2, 16}));
}

TEST(OrtSession, TimedRunReturnsEveryOutputInOrderWithItsShape) {
  auto session = load_cpu("two_outputs.onnx");
  ASSERT_NE(session, nullptr);
  // two_outputs returns the input unchanged as its first output and negated as its second; index 5
  // holds 5, so -5.
  auto out = run_session_timed(*session, counting_tensor(2, 3, 2, 2));
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(out->outputs.size(), 2u);
  const std::vector<std::int64_t> shape{2, 3, 2, 2};
  EXPECT_EQ(out->outputs[0].shape, shape);
  EXPECT_EQ(out->outputs[1].shape, shape);
  EXPECT_EQ(out->outputs[0].data, counting_tensor(2, 3, 2, 2).data);
  EXPECT_EQ(out->outputs[1].data[5], -5.0f);

  // run_session gives only the first output's values.
  auto first = run_session(*session, counting_tensor(1, 3, 2, 2));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, counting_tensor(1, 3, 2, 2).data);
}

TEST(OrtSession, FailedRunsReportTheirTextAndLeaveTheLockFree) {
  auto ints = load_cpu("int_output.onnx");
  ASSERT_NE(ints, nullptr);
  // The model's output is not f32, so reading it fails, yet the lock is free afterwards.
  auto r = run_session(*ints, counting_tensor(1, 3, 2, 2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "ort output out is not an f32 tensor");
  EXPECT_TRUE(lock_is_free(*ints));
  // Warm-up fails the same way.
  EXPECT_FALSE(warm_up_session(*ints, counting_tensor(1, 3, 2, 2)));

  auto session = load_cpu("two_outputs.onnx");
  ASSERT_NE(session, nullptr);
  // A 5 x 5 input does not fit the model, and ORT's error names the input images.
  r = run_session(*session, counting_tensor(1, 3, 5, 5));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("images"), std::string::npos) << r.error().text();
  EXPECT_TRUE(lock_is_free(*session));

  // A buffer shorter than its dimensions is refused before any lock.
  Tensor4 short_buffer{{1, 3, 2, 2}, std::vector<float>(3)};
  EXPECT_FALSE(run_session(*session, std::move(short_buffer)));
  // The refused run leaves the session usable.
  EXPECT_TRUE(run_session(*session, counting_tensor(1, 3, 2, 2)));
}

TEST(OrtSession, StopRequestEndsTheRunThroughTheTerminateFlag) {
  auto session = load_cpu("conv224.onnx");
  ASSERT_NE(session, nullptr);
  std::stop_source stop;
  stop.request_stop();
  // Stop was requested before the call, so the run ends with ORT's terminate message.
  auto r = run_session(*session, counting_tensor(1, 3, 224, 224), stop.get_token());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Exiting due to terminate flag being set to true.");
  EXPECT_TRUE(lock_is_free(*session));
  // The flag belongs to that run only.
  EXPECT_TRUE(run_session(*session, counting_tensor(1, 3, 224, 224), std::stop_source().get_token()));
}

TEST(OrtSession, NamedRunTakesOnlyThePresentSlots) {
  auto session = load_cpu("head_pose_only.onnx");
  ASSERT_NE(session, nullptr);
  // Only the third slot is filled; the two nullopt slots add no inputs, and the model doubles its
  // one input.
  auto out = run_named_inputs(*session, std::nullopt, std::nullopt, NamedInput{"head_pose_angles", {1, 3}, {1, -2, 3}});
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].name, "doubled");
  EXPECT_EQ((*out)[0].shape, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ((*out)[0].data, (std::vector<float>{2, -4, 6}));

  // With every slot empty there is nothing to run, which is an error rather than an empty result.
  auto none = run_named_inputs(*session, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "ort named run: no inputs");
}

// From the rows: a 0 ms wait is not counted, and 1 ms or more is counted in the open scope's
// tally. Over4Ms logs waits of 5 ms or more, and Off never logs.
TEST(OrtSession, LockWaitsAreCountedFromOneMillisecondAndLoggedPastFour) {
  struct Case {
    std::uint64_t wait_ms;
    LockWaitLog log;
    std::uint64_t counted;
    bool logged;
  };
  const Case cases[] = {
      {0, LockWaitLog::Over4Ms, 0, false},
      {1, LockWaitLog::Over4Ms, 1, false},
      {4, LockWaitLog::Over4Ms, 1, false},
      {5, LockWaitLog::Over4Ms, 1, true},
      {9, LockWaitLog::Off, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait_ms);
    base::clear_debug_logs();
    LockWaitTally tally;
    {
      LockWaitScope scope(tally);
      record_ort_lock_wait(c.wait_ms, c.log);
    }
    record_ort_lock_wait(c.wait_ms, c.log);  // outside any scope: counted nowhere
    EXPECT_EQ(tally.waits.load(), c.counted);
    EXPECT_EQ(tally.wait_ms_total.load(), c.counted ? c.wait_ms : 0);
    const auto lines = log_lines_starting("[ort] session lock_wait_ms=");
    if (c.logged) {
      // Both calls log once over the limit, including the one outside a scope, hence two equal
      // lines.
      EXPECT_EQ(lines, std::vector<std::string>(2, "[ort] session lock_wait_ms=" + std::to_string(c.wait_ms) +
                                                       " (workers contending on shared EP)"));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(OrtSession, ContendingRunWaitsForTheSessionAndIsCounted) {
  auto session = load_cpu("two_outputs.onnx");
  ASSERT_NE(session, nullptr);
  base::clear_debug_logs();
  LockWaitTally tally;
  LockWaitTally other_run;  // another album's run at the same time
  RunOutputs ran;
  {
    // The main thread holds the session mutex, so the other thread's run has to wait for it.
    std::unique_lock held(session->mu);
    std::latch started(1);
    std::jthread other([&] {
      LockWaitScope scope(tally);
      started.count_down();
      auto r = run_session_timed(*session, counting_tensor(1, 3, 2, 2));
      if (r) ran = std::move(r).value();
    });
    // The latch only shows that the thread has started; the sleep gives its run time to reach the
    // lock.
    started.wait();
    // The other run is now waiting for the lock this thread holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Unlocking has to come first: the jthread is destroyed before held and joins its thread,
    // which cannot finish while the lock is held.
    held.unlock();
  }
  {
    // This follow-up run is uncontended, so its scope sees no counted wait.
    LockWaitScope scope(other_run);
    ASSERT_TRUE(run_session_timed(*session, counting_tensor(1, 3, 2, 2)));
  }
  // The 40 ms hold leaves room for timing, so only 20 ms of wait is required.
  EXPECT_GE(ran.lock_wait_ms, 20u);
  EXPECT_EQ(tally.waits.load(), 1u);
  // The tally's total equals the wait the run itself reports.
  EXPECT_EQ(tally.wait_ms_total.load(), ran.lock_wait_ms);
  EXPECT_EQ(other_run.waits.load(), 0u);
  // Only the contended wait is logged.
  EXPECT_EQ(log_lines_starting("[ort] session lock_wait_ms=").size(), 1u);
}

TEST(OrtSession, WarmUpGivesTheFasterRunAndTheLastValues) {
  auto session = load_cpu("two_outputs.onnx");
  ASSERT_NE(session, nullptr);
  const Tensor4 input = counting_tensor(1, 3, 2, 2);
  // Returns a duration and the values of the last run; with two_outputs those values equal the
  // input.
  auto warm = warm_up_session(*session, input);
  ASSERT_TRUE(warm);
  EXPECT_GT(warm->first.count(), 0);
  EXPECT_EQ(warm->second, input.data);
}

// min_chunk_cosine splits both vectors into equal chunks by k and returns the lowest cosine among
// matching chunks. For {1,0,1,0} against {1,0,0,1} with k 2, the halves give 1 and 0, so the
// result is 0. A zero-norm chunk, a length not divisible by k, k of 0, unequal lengths or empty
// input each give -1.
TEST(OrtSession, MinChunkCosineIsTheWorstChunk) {
  const std::vector<float> v{1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    std::vector<float> a, b;
    unsigned k;
    float want;
  };
  const Case cases[] = {
      {"itself", v, v, 3, 1.0f},
      {"one orthogonal chunk", {1, 0, 1, 0}, {1, 0, 0, 1}, 2, 0.0f},
      {"opposite chunk", {1, 1, 1, 1}, {1, 1, -1, -1}, 2, -1.0f},
      {"zero chunk in a", {0, 0, 3, 4}, {1, 2, 3, 4}, 2, -1.0f},
      {"zero chunk in b", {1, 2, 3, 4}, {1, 2, 0, 0}, 2, -1.0f},
      {"length not divisible", std::vector<float>(10, 1), std::vector<float>(10, 1), 3, -1.0f},
      {"k zero", v, v, 0, -1.0f},
      {"different lengths", v, {1, 2, 3}, 1, -1.0f},
      {"empty", {}, {}, 1, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(min_chunk_cosine(c.a, c.b, c.k), c.want);
  }
}

}  // namespace
}  // namespace lumvane::models
