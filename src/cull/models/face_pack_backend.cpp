/*
 * Runs the face pack's detector over one RGB image and turns its detections into face records. The
 * licence is checked first, then the image is packed into a tensor, the detector session runs, and
 * SCRFD decoding with score and overlap thresholds yields boxes, scores and five key points.
 * Geometry is set on all faces together. When the pixel buffer matches its stated size, a shared
 * copy is stored in last_image_ under its mutex, and each face's sharpness is measured on that
 * copy. Every stage is timed and logged, one line per face plus a summary, through the text
 * helpers in the anonymous namespace.
 */
#include "cull/models/face_pack_backend.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "base/debug_log.h"
#include "base/time_text.h"
#include "cull/models/face_geometry.h"
#include "cull/models/face_log_text.h"
#include "cull/models/face_sharpness.h"
#include "cull/models/preprocess.h"
#include "cull/models/scrfd.h"

namespace lumvane::models {

namespace {

using Clock = std::chrono::steady_clock;

// The fallback passed to session_input_dim when the preprocess descriptor reads the detector's
// input side.
constexpr std::uint32_t kDefaultDetectorSide = 640;

// Crop, resize, pack and inference milliseconds of one stage of one face.
struct StageMs {
  // Every field stays 0 unless a stage sets it, so stages that did not run log as 0ms.
  std::uint64_t crop = 0, resize = 0, pack = 0, onnx = 0;
  std::uint64_t sum() const { return crop + resize + pack + onnx; }
};

// sharp is set only when a pixel copy was kept; eyes and emb are never filled here, so their log
// values stay 0.
struct FaceMs {
  std::uint64_t sharp = 0;
  StageMs eyes;
  StageMs emb;
};

std::string flag(bool b) { return b ? "1" : "0"; }
std::string ms(std::uint64_t v) { return std::to_string(v) + "ms"; }

// An n of 0 prints 0.0 instead of dividing by zero; a total of 30 over n = 4 prints 7.5.
std::string average(std::uint64_t total, std::size_t n) {
  return fixed_decimals(n == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(n), 1);
}

// Absent optional fields log as 0, and absent eyes_closed logs as 0 (open). The box size is the
// absolute width and height, rounded to whole pixels, so a box given with x2 < x1 still shows a
// positive size.
std::string face_line(std::size_t i, const FaceRecord& f, const FaceMs& t) {
  return "[face] i=" + std::to_string(i) + " score=" + fixed_decimals(f.det_score, 2) +
         " area=" + fixed_decimals(f.area_ratio.value_or(0), 3) +
         " prom=" + fixed_decimals(f.relative_prominence.value_or(0), 3) +
         " pos=" + fixed_decimals(f.center_x.value_or(0), 2) + "," + fixed_decimals(f.center_y.value_or(0), 2) +
         " box=" + fixed_decimals(std::fabs(f.bbox[2] - f.bbox[0]), 0) + "x" +
         fixed_decimals(std::fabs(f.bbox[3] - f.bbox[1]), 0) + " closed=" + flag(f.eyes_closed.value_or(false)) +
         " " + face_text_pose_gaze(f) + " " + face_text_expression(f) + " sharp=" + ms(t.sharp) +
         " eyes_crop=" + ms(t.eyes.crop) + " eyes_resize=" + ms(t.eyes.resize) + " eyes_pack=" + ms(t.eyes.pack) +
         " eyes_onnx=" + ms(t.eyes.onnx) + " emb_crop=" + ms(t.emb.crop) + " emb_resize=" + ms(t.emb.resize) +
         " emb_pack=" + ms(t.emb.pack) + " emb_onnx=" + ms(t.emb.onnx);
}

// The stage's total is the sum of its four parts, and its average divides that sum by the face
// count n.
std::string stage_text(const char* name, const StageMs& total, std::size_t n) {
  return std::string(" ") + name + "=" + ms(total.sum()) + " (avg=" + average(total.sum(), n) +
         " crop=" + std::to_string(total.crop) + " resize=" + std::to_string(total.resize) +
         " pack=" + std::to_string(total.pack) + " onnx=" + std::to_string(total.onnx) + ")";
}

}  // namespace

FacePackBackend::FacePackBackend(Parts parts) : parts_(std::move(parts)) {}

PreprocessDescriptor FacePackBackend::preprocess_descriptor() const {
  // The last field reads dimension 2 of the detector's input shape, which is the height in the
  // NCHW layout named here.
  return {"RGB", "insightface", "NCHW", "f32", "1", 4, session_input_dim(*parts_.detector, 2, kDefaultDetectorSide)};
}

ModelCapabilities FacePackBackend::capabilities() const {
  ModelCapabilities caps;
  caps.detection = true;
  caps.landmarks = true;
  // Embedding is offered only when a recognition session was supplied; the other flags are fixed.
  caps.embedding = parts_.recognition != nullptr;
  caps.eye_state = true;
  return caps;
}

std::shared_ptr<const thumbnails::RgbImage> FacePackBackend::last_image() const {
  // The lock pairs with the store in analyze_faces. Because a shared pointer is handed out, the
  // caller keeps the old pixels alive even if a later analysis replaces them.
  std::lock_guard lock(last_image_mu_);
  return last_image_;
}

ModelResult<std::vector<FaceRecord>> FacePackBackend::analyze_faces(const thumbnails::RgbImage& image,
                                                                    const thumbnails::RgbImage*,
                                                                    FaceAnalysisWants wants,
                                                                    const GazeEstimator*) const {
  // A licence refusal returns before any preprocessing or inference, and its error is passed
  // through unchanged.
  if (auto cleared = check_face_clearance(pack_name(), parts_.license); !cleared) return cleared.error();
  const auto total_start = Clock::now();
  const std::uint32_t w = image.width, h = image.height;

  auto start = Clock::now();
  auto input = preprocess_scrfd(image.pixels, w, h);
  // The preprocess time is taken before the failure check. input is dereferenced later for its
  // timings, so this early return is what keeps that use valid.
  const std::uint64_t tensor_ms = base::steady_ms_since(start);
  if (!input) return ModelError::other("face preprocess failed");
  // The tensor is moved into the run. Only the outputs and timings of ran are used afterwards.
  auto ran = run_session_timed(*parts_.detector, std::move(input->tensor));
  if (!ran) return ran.error();

  start = Clock::now();
  const std::vector<FaceDetection> detections =
      detect_faces_scrfd(ran->outputs, input->det_scale, kFaceScoreThreshold, kFaceOverlapThreshold);
  const std::uint64_t nms_ms = base::steady_ms_since(start);
  std::vector<FaceRecord> faces;
  for (const FaceDetection& d : detections) {
    FaceRecord f;
    f.bbox = d.bbox;
    f.det_score = d.score;
    f.landmarks = d.points;
    faces.push_back(std::move(f));
  }
  const std::size_t n = faces.size();
  // This runs over the whole vector once every detection is in it, with the image size as
  // reference.
  set_face_geometry(faces, w, h);

  std::shared_ptr<const thumbnails::RgbImage> copy;
  // With no faces, last_image_ keeps the previous analysis's pixels. With faces but a mismatched
  // buffer, null is stored and the old copy is dropped.
  if (n > 0) {
    // 64-bit and checked: a hostile size must neither wrap nor allocate.
    const auto expected = thumbnails::checked_image_bytes(w, h, 3);
    if (expected && image.pixels.size() == *expected) {
      // This is a full copy of the image, so callers of last_image() never point into the caller's
      // buffer.
      copy = std::make_shared<const thumbnails::RgbImage>(image);
    } else {
      base::push_debug_log("[face] shared_rgb skip: pixels=" + std::to_string(image.pixels.size()) +
                           " expected=" + (expected ? std::to_string(*expected) : std::string("overflow")) + " (" +
                           std::to_string(w) + "x" + std::to_string(h) + ")");
      base::push_debug_log("[face] shared_rgb unavailable — sharpness/embed via analyze path skipped");
    }
    // The lock covers only the store, not the copy or the logging.
    std::lock_guard lock(last_image_mu_);
    last_image_ = copy;
  }

  std::vector<FaceMs> per_face(n);
  std::uint64_t sharp_total = 0;
  const StageMs eyes_total, emb_total;  // no eye or embedding stage runs yet
  // Without a copy, sharpness_score stays absent and every sharp timing stays 0. The pixels
  // measured are the same as image.pixels.
  if (copy) {
    for (std::size_t i = 0; i < n; ++i) {
      start = Clock::now();
      faces[i].sharpness_score = face_sharpness(copy->pixels, w, h, faces[i].bbox);
      per_face[i].sharp = base::steady_ms_since(start);
      sharp_total += per_face[i].sharp;
    }
  }

  for (std::size_t i = 0; i < n; ++i) base::push_debug_log(face_line(i, faces[i], per_face[i]));
  // The summary reads input's preprocess timings and ran's bind and run times. Both were checked
  // above, so neither is empty here.
  base::push_debug_log(
      "[face] pack=" + pack_name() + " n=" + std::to_string(n) + " want_eyes=" + flag(wants.eyes) +
      " want_emb=" + flag(wants.embeddings) + " has_lmk=" + flag(parts_.landmarks != nullptr) +
      " has_rec=" + flag(parts_.recognition != nullptr) + " img=" + std::to_string(w) + "x" + std::to_string(h) +
      " tensor=" + ms(tensor_ms) + " (alloc=" + std::to_string(input->alloc_ms) +
      " resize=" + std::to_string(input->resize_ms) + " tensor_pack=" + std::to_string(input->tensor_pack_ms) +
      ") ort_bind=" + ms(ran->prep_ms) + " infer=" + ms(ran->run_ms) + " nms=" + ms(nms_ms) + " sharp=" +
      ms(sharp_total) + " (avg=" + average(sharp_total, n) + ")" + stage_text("eyes", eyes_total, n) +
      stage_text("emb", emb_total, n) + " total=" + ms(base::steady_ms_since(total_start)));
  return faces;
}

ModelStatus FacePackBackend::warm_up() const {
  // Only the error is kept; the faces found in the filled image are discarded.
  auto faces = analyze_faces(filled_rgb_image(128, 100), nullptr, {}, nullptr);
  if (!faces) return faces.error();
  return model_ok();
}

}  // namespace lumvane::models
