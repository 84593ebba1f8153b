// Runs slot loaders on worker threads, at most two at a time, and collects
// their results in start order. A loader that throws becomes the error
// "preload worker panicked" in its place; nothing escapes a worker.
#pragma once

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "base/result.h"
#include "cull/models/model_loaders.h"

namespace lumvane::models {

// What one loader gives: the content of its slot (possibly none).
using SlotContent = std::variant<std::shared_ptr<const SceneModel>, std::shared_ptr<const FaceBackend>,
                                 std::shared_ptr<const ObjectDetectorModel>,
                                 std::shared_ptr<const ExpressionClassifier>>;

// A one-shot job that owns everything it needs.
struct SlotLoader {
  ModelSlot slot = ModelSlot::Scene;
  std::function<Result<SlotContent>()> run;
};

inline constexpr const char* kPreloadWorkerPanicked = "preload worker panicked";

// Each loader, in order, starts once one of two permits is free (so the first
// two start together and each later one when an earlier one ends); the
// results come back in the loaders' order. Logs "[models] parallel preload
// elapsed_ms=N loaders=K". Blocks until every worker has ended.
std::vector<Result<SlotContent>> run_preload_scope(std::vector<SlotLoader> loaders);

}  // namespace lumvane::models
