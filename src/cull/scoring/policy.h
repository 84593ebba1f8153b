// The cull policy: what one photo's quality, scene rank, faces and exposure
// make of it (a label, the reason, how sure, and the scores it rests on).
// Pure functions without state; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cull/scoring/exposure.h"

namespace lumvane::cull {

struct CullLabelDecision {
  std::string label;            // "selected", "review" or "rejected"
  std::string label_reason;     // a reason key of the cull tags
  std::string confidence_band;  // "high", "medium" or "low"
  std::string scores_json;      // compact, keys ascending
};

struct CullPolicyInput {
  bool corrupted = false;
  bool blurry = false;
  double sharpness = 0.0;
  std::int32_t group_rank = 1;  // 1 is the top of its scene group
  bool closed_eyes = false;
  std::string_view photography_type;
  std::optional<ExposureAssessment> exposure;  // none: exposure analysis off
};

// The first of the eight rules that matches decides: corrupted; closed eyes
// in a sharp top frame (not in "sports"); an exposure issue in a sharp top
// frame; blurry and low-ranked; badly exposed by the fixed strict test and
// low-ranked; sharp top frame selected; low quality; otherwise review.
// Never fails.
CullLabelDecision decide_cull_label(const CullPolicyInput& in);

// {"closed_eyes":true (only when set), "exposure" (when the assessment has
// a score), "exposure_issue" (when it has a verdict), "exposure_sensitivity"
// (with an assessment), "rank", "sharp" (null when not finite)} as compact
// text.
std::string build_cull_scores_json(double sharpness, std::int32_t rank, bool closed_eyes,
                                   const std::optional<ExposureAssessment>& exposure);

}  // namespace lumvane::cull
