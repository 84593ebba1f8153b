// The feature writer of one cull run's feature phase: its producers (decode,
// scene and enrichment workers) send FeatureWriteItems into one unbounded
// channel, and one thread stores them in batches of up to 64 items, one
// transaction per batch, on the shared connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "cull/features/feature_store_writes.h"
#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::cull {

inline constexpr std::size_t kFeatureBatchCapacity = 64;

// What the writer could not store. A run whose outcome is not complete must
// not end 'completed' as if every photo had been analysed.
struct FeatureWriteOutcome {
  std::uint64_t lost_items = 0;
  std::vector<std::int64_t> lost_photo_ids;  // each photo once, in the order of loss
  std::optional<std::string> first_error;

  bool complete() const { return lost_items == 0; }
  // "feature writer lost {n} item(s) of {m} photo(s): {first error}".
  std::string failure_text() const;
};

using FeatureSender = base::Sender<FeatureWriteItem>;

// Owns the writer thread. Destroying it closes the channel (later sends
// fail), stores what was queued and joins.
class FeatureWriter {
 public:
  FeatureWriter(FeatureWriter&&) noexcept = default;
  FeatureWriter& operator=(FeatureWriter&&) = delete;
  ~FeatureWriter();

  // A sender for one producer. Sending never blocks; a failed send (the
  // writer has ended) drops the item.
  FeatureSender sender() const { return sender_; }

  // Drops this handle's sender and waits until every item is stored and the
  // thread has ended; then reports what was lost.
  // REQUIRES: every producer has dropped its sender, or this waits for it.
  FeatureWriteOutcome finish();

 private:
  struct Shared;
  friend db::DbResult<FeatureWriter> spawn_feature_db_writer(const db::SharedDb& db);
  FeatureWriter(FeatureSender sender, std::shared_ptr<Shared> shared, std::jthread thread);

  FeatureSender sender_;
  std::shared_ptr<Shared> shared_;
  std::jthread thread_;
};

// Starts the writer thread ("feature-writer") with its own copy of the
// shared catalogue. A batch that fails is logged ("[cull] feature_db_writer
// batch error: {error}") and stored again item by item, so one bad item
// does not take the rest with it; items that still fail are logged and
// counted in the outcome. Fails with "failed to spawn thread: {system text}".
db::DbResult<FeatureWriter> spawn_feature_db_writer(const db::SharedDb& db);

}  // namespace lumvane::cull
