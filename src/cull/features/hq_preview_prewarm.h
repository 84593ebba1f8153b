// The first step of the features phase: every photo about to be analysed
// gets its high-quality preview before decoding starts, made by a few short
// worker threads, with "hq_prewarm" progress.
#pragma once

#include <cstddef>
#include <span>

#include "cull/features/features_phase.h"
#include "cull/jobs/job_store_cull_album.h"

namespace lumvane::cull {

struct PrewarmPlan {
  std::size_t workers = 0;     // planned, as the log reports them
  std::size_t chunk_size = 0;  // consecutive photos per thread
  std::size_t threads = 0;     // chunks, which can be fewer than workers
};

// processors 0 (unknown) counts as 4; otherwise clamped to 4..8, then at
// most `missing` and at least 1.
PrewarmPlan plan_prewarm_workers(unsigned processors, std::size_t missing);

// Makes the missing high-quality previews of `photos` and answers whether the
// run's cancel flag was raised (before the start or while the workers ran).
// A preview that cannot be made is skipped. The workers stop before their
// next photo once cancelled and are joined before this returns.
bool prewarm_hq_previews(const FeaturesPhaseInput& run, std::span<const CullPhoto> photos);

}  // namespace lumvane::cull
