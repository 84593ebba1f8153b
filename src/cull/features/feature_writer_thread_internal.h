// The batch step of the feature writer, shared with its tests.
#pragma once

#include <vector>

#include "cull/features/feature_writer_thread.h"

namespace lumvane::cull::feature_writer_internal {

// Stores the batch in one transaction; when that fails, logs the batch error
// and stores each item alone (retried while the catalogue is busy), recording
// the items that still fail in outcome. Empties the batch.
void store_feature_batch(const db::SharedDb& db, std::vector<FeatureWriteItem>& batch, FeatureWriteOutcome& outcome);

}  // namespace lumvane::cull::feature_writer_internal
