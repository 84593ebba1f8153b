// Near-duplicate groups: photos linked by near-duplicate pairs, directly or
// through one another, with the photo of the lowest id as the group's
// canonical photo.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cull/features/feature_store_reads.h"
#include "cull/grouping/scene_similarity.h"

namespace lumvane::cull {

struct DuplicateMember {
  std::int64_t photo_id = 0;
  std::int64_t canonical_photo_id = 0;
  // To the canonical photo; the canonical photo's own is that of its most
  // similar member.
  float similarity = 0.0f;
};

// "dup_" followed by the canonical photo id.
std::string duplicate_group_id(std::int64_t canonical_photo_id);

// Every photo named by a pair, groups by canonical photo id, members by
// photo id. The pairs are positions in rows.
std::vector<DuplicateMember> near_duplicate_members(std::span<const SceneEmbeddingRow> rows,
                                                    std::span<const SimilarPair> pairs);

}  // namespace lumvane::cull
