/*
 * Runs the single writer thread that drains the feature channel. It blocks for the first item,
 * then takes whatever else is already queued, up to kFeatureBatchCapacity, without waiting, and
 * stores that batch. A failed batch is replayed item by item with busy retries, and items that
 * still fail go into the outcome. The outcome sits in Shared: the thread writes it and finish
 * reads it after the join. An escaping exception closes the receiver and counts as one lost item.
 */
#include "cull/features/feature_writer_thread.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "base/debug_log.h"
#include "cull/features/feature_writer_thread_internal.h"
#include "db/busy_retry.h"

namespace lumvane::cull {

using base::push_debug_log;

// Held by both the handle and the thread's lambda, so the outcome stays alive while either one
// still holds it.
struct FeatureWriter::Shared {
  // Written by the writer thread only; read after it has been joined.
  FeatureWriteOutcome outcome;
};

namespace {

// Every lost item is counted, but a photo is listed once: two lost items of photo 7 give
// lost_items=2 and lost_photo_ids=[7].
void record_loss(FeatureWriteOutcome& outcome, const FeatureWriteItem& item, const db::DbError& error) {
  ++outcome.lost_items;
  if (!outcome.first_error) outcome.first_error = error.text();
  const std::optional<std::int64_t> photo = item.photo_id();
  if (photo && std::find(outcome.lost_photo_ids.begin(), outcome.lost_photo_ids.end(), *photo) ==
                   outcome.lost_photo_ids.end()) {
    outcome.lost_photo_ids.push_back(*photo);
  }
  push_debug_log("[cull] feature_db_writer item lost photo=" + (photo ? std::to_string(*photo) : std::string("-")) +
                 ": " + error.text());
}

// The loop ends once recv yields no item. Because try_recv never waits, a lone item is stored at
// once instead of waiting for the batch to fill.
void feature_db_writer(base::Receiver<FeatureWriteItem>& input, const db::SharedDb& db, FeatureWriteOutcome& outcome) {
  std::vector<FeatureWriteItem> batch;
  batch.reserve(kFeatureBatchCapacity);
  while (std::optional<FeatureWriteItem> first = input.recv()) {
    batch.push_back(std::move(*first));
    while (batch.size() < kFeatureBatchCapacity) {
      std::optional<FeatureWriteItem> next = input.try_recv();
      if (!next) break;
      batch.push_back(std::move(*next));
    }
    feature_writer_internal::store_feature_batch(db, batch, outcome);
  }
}

}  // namespace

namespace feature_writer_internal {

// Only the single-item replays are retried while busy. Each one commits on its own, so the good
// items of a failed batch are still kept. clear() keeps the reserved capacity for the next batch.
void store_feature_batch(const db::SharedDb& db, std::vector<FeatureWriteItem>& batch, FeatureWriteOutcome& outcome) {
  db::DbStatus whole = apply_feature_batch(db, batch);
  if (!whole) {
    push_debug_log("[cull] feature_db_writer batch error: " + whole.error().text());
    for (const FeatureWriteItem& item : batch) {
      db::DbStatus alone = db::retry_while_busy([&] { return apply_feature_batch(db, std::span(&item, 1)); });
      if (!alone) record_loss(outcome, item, alone.error());
    }
  }
  batch.clear();
}

}  // namespace feature_writer_internal

std::string FeatureWriteOutcome::failure_text() const {
  return "feature writer lost " + std::to_string(lost_items) + " item(s) of " +
         std::to_string(lost_photo_ids.size()) + " photo(s): " + first_error.value_or("");
}

FeatureWriter::FeatureWriter(FeatureSender sender, std::shared_ptr<Shared> shared, std::jthread thread)
    : sender_(std::move(sender)), shared_(std::move(shared)), thread_(std::move(thread)) {}

FeatureWriter::~FeatureWriter() {
  sender_.close();
  if (thread_.joinable()) thread_.join();
}

// Assigning an empty sender releases this handle's copy; the join then waits for the channel to
// end.
FeatureWriteOutcome FeatureWriter::finish() {
  sender_ = FeatureSender();
  if (thread_.joinable()) thread_.join();
  // A moved-from handle has no Shared and reports an empty outcome.
  return shared_ ? shared_->outcome : FeatureWriteOutcome();
}

db::DbResult<FeatureWriter> spawn_feature_db_writer(const db::SharedDb& db) {
  auto [sender, receiver] = base::make_channel<FeatureWriteItem>();
  auto shared = std::make_shared<FeatureWriter::Shared>();
  try {
    std::jthread thread([input = std::move(receiver), db, shared]() mutable {
      pthread_setname_np(pthread_self(), "feature-writer");
      try {
        feature_db_writer(input, db, shared->outcome);
      } catch (const std::exception& e) {
        input.close();
        push_debug_log(std::string("[cull] feature_db_writer stopped: ") + e.what());
        ++shared->outcome.lost_items;
        if (!shared->outcome.first_error) shared->outcome.first_error = e.what();
      } catch (...) {
        input.close();
        push_debug_log("[cull] feature_db_writer stopped: unknown exception");
        ++shared->outcome.lost_items;
        if (!shared->outcome.first_error) shared->outcome.first_error = "unknown exception";
      }
    });
    return FeatureWriter(std::move(sender), std::move(shared), std::move(thread));
  } catch (const std::system_error& e) {
    return db::DbError::message("failed to spawn thread: " + e.code().message());
  }
}

}  // namespace lumvane::cull
