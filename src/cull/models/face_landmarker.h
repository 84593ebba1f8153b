// The face landmarker: a face-mesh library that finds faces and their dense
// landmarks from a task file held in memory. The library does not exist on
// this platform, so every creation fails and callers take their fallback
// roads; the pool and the creation calls keep the shape the face backends use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"

namespace lumvane::models {

// One landmarker instance. None can be made here; the type exists so the
// pools and backends that hold one are written once for every platform.
class FaceLandmarker {
 public:
  FaceLandmarker(const FaceLandmarker&) = delete;
  FaceLandmarker& operator=(const FaceLandmarker&) = delete;
  ~FaceLandmarker() = default;

 private:
  FaceLandmarker() = default;
};

// Task bytes shared by every landmarker made from them.
using LandmarkerTaskBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The library's refusal on this platform.
inline constexpr const char* kFaceLandmarkerUnavailable = "face landmarker library is not available on this platform";

// A landmarker for up to `max_faces` faces with the detection, presence and
// tracking confidences at 0.5; the library's error text on failure.
Result<std::unique_ptr<FaceLandmarker>> build_face_landmarker(const LandmarkerTaskBytes& task, std::uint32_t max_faces);

// A landmarker for up to 4 faces, or none when the library refuses (its error
// is dropped).
std::unique_ptr<FaceLandmarker> create_face_landmarker(const LandmarkerTaskBytes& task);

// The face pack backend's eye landmarkers: the task bytes and up to two idle
// landmarkers, borrowed last-in first-out. Shared by reference.
struct LandmarkerPool {
  static constexpr std::size_t kMaxIdle = 2;

  LandmarkerTaskBytes task;
  std::mutex mu;
  // Guarded by mu.
  std::vector<std::unique_ptr<FaceLandmarker>> idle;

  // Always 2.
  std::size_t capacity() const { return kMaxIdle; }
};

// The names the loaders of the model store use for the same types.
using EyesLandmarkerPool = LandmarkerPool;

}  // namespace lumvane::models
