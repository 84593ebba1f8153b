/*
 * Prepares one photo for the SCRFD face detector and decodes the detector's outputs back into
 * photo pixels. preprocess_scrfd resizes the photo bilinearly, keeping its aspect ratio, into the
 * top-left corner of a zero-filled kScrfdSide square tensor. It also returns the scale factor it
 * used. detect_faces_scrfd matches the output tensors to the three stride levels by element count.
 * It then decodes anchors at or above the score threshold and divides them by that scale. Finally
 * it passes every detection to nms_faces, which orders them by score and drops lower-scored
 * overlapping boxes.
 */
#include "cull/models/scrfd.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "base/saturating_cast.h"
#include "base/time_text.h"

namespace lumvane::models {

namespace {

using Clock = std::chrono::steady_clock;

// Where output pixel i samples along an axis of `src` pixels scaled to `dst`.
struct Tap {
  // i0 and i1 are the two source pixels to blend, and f is the weight of i1; at the last source
  // pixel, i1 equals i0.
  std::size_t i0 = 0;
  std::size_t i1 = 0;
  float f = 0;
};

std::vector<Tap> taps(std::uint32_t src, std::uint32_t dst) {
  std::vector<Tap> out(dst);
  const float ratio = static_cast<float>(src) / static_cast<float>(dst);
  // src is never 0 here, because preprocess_scrfd rejects empty images before building taps.
  const float last = static_cast<float>(src - 1);
  for (std::uint32_t i = 0; i < dst; ++i) {
    // Uses pixel-centre mapping clamped to [0, src-1]. For 1000 source pixels scaled to 640, the
    // ratio is 1.5625, so output 0 samples 0.28125: i0 0, i1 1, f 0.28.
    const float s = std::clamp((static_cast<float>(i) + 0.5f) * ratio - 0.5f, 0.0f, last);
    const float floor = std::floor(s);
    out[i].i0 = static_cast<std::size_t>(floor);
    out[i].i1 = std::min<std::size_t>(out[i].i0 + 1, src - 1);
    out[i].f = s - floor;
  }
  return out;
}

// The smaller operand, or the other one when either is NaN.
float min_ignoring_nan(float a, float b) { return std::fmin(a, b); }
float max_ignoring_nan(float a, float b) { return std::fmax(a, b); }

// Computes IoU with the +1 pixel convention. Boxes [0,0,9,9] and [5,0,14,9] intersect in 5 x 10 =
// 50, giving 50 / (100 + 100 - 50) ≈ 0.33. The small constant keeps a zero denominator from
// dividing by zero.
float overlap(const FaceDetection& a, const FaceDetection& b) {
  const float iw = min_ignoring_nan(a.bbox[2], b.bbox[2]) - max_ignoring_nan(a.bbox[0], b.bbox[0]) + 1.0f;
  const float ih = min_ignoring_nan(a.bbox[3], b.bbox[3]) - max_ignoring_nan(a.bbox[1], b.bbox[1]) + 1.0f;
  const float inter = std::max(iw, 0.0f) * std::max(ih, 0.0f);
  const auto area = [](const FaceDetection& d) { return (d.bbox[2] - d.bbox[0] + 1.0f) * (d.bbox[3] - d.bbox[1] + 1.0f); };
  return inter / (area(a) + area(b) - inter + 0.000001f);
}

}  // namespace

std::optional<ScrfdInput> preprocess_scrfd(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                           std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const auto bytes = thumbnails::checked_image_bytes(width, height, 3);
  if (!bytes || rgb.size() < *bytes) return std::nullopt;
  // r is height over width. The longer side stays kScrfdSide and the shorter one is scaled by r
  // and converted with saturating_cast, so a 1000 x 750 photo keeps new_w = kScrfdSide.
  const float r = static_cast<float>(height) / static_cast<float>(width);
  const float side = static_cast<float>(kScrfdSide);
  std::uint32_t new_w = kScrfdSide;
  std::uint32_t new_h = kScrfdSide;
  if (r > 1.0f)
    new_w = base::saturating_cast<std::uint32_t>(side / r);
  else
    new_h = base::saturating_cast<std::uint32_t>(side * r);
  // The clamp keeps an extreme panorama from shrinking an axis to 0 pixels.
  new_w = std::clamp(new_w, 1u, kScrfdSide);
  new_h = std::clamp(new_h, 1u, kScrfdSide);

  ScrfdInput input;
  // det_scale is the height ratio in both cases; decoded boxes and points are divided by it to get
  // back to source pixels.
  input.det_scale = static_cast<float>(new_h) / static_cast<float>(height);
  auto start = Clock::now();
  const std::size_t plane = std::size_t{kScrfdSide} * kScrfdSide;
  input.tensor.dims = {1, 3, kScrfdSide, kScrfdSide};
  // The area right of and below the resized image stays 0, which is what a pixel value of 127.5
  // maps to.
  input.tensor.data.assign(3 * plane, 0.0f);
  input.alloc_ms = base::steady_ms_since(start);

  start = Clock::now();
  const std::vector<Tap> xs = taps(width, new_w);
  const std::vector<Tap> ys = taps(height, new_h);
  const std::size_t stride = std::size_t{width} * 3;
  for (std::uint32_t y = 0; y < new_h; ++y) {
    const std::uint8_t* row0 = rgb.data() + ys[y].i0 * stride;
    const std::uint8_t* row1 = rgb.data() + ys[y].i1 * stride;
    const float fy = ys[y].f;
    for (std::uint32_t x = 0; x < new_w; ++x) {
      const std::size_t a = xs[x].i0 * 3, b = xs[x].i1 * 3;
      const float fx = xs[x].f;
      for (std::size_t c = 0; c < 3; ++c) {
        const float top = row0[a + c] + (static_cast<float>(row0[b + c]) - row0[a + c]) * fx;
        const float bottom = row1[a + c] + (static_cast<float>(row1[b + c]) - row1[a + c]) * fx;
        const float v = top + (bottom - top) * fy;
        // (v - 127.5) / 128 maps 0..255 to roughly -1..0.99. Values are written planar, as channel
        // c, then row y, then column x, in rows of kScrfdSide.
        input.tensor.data[c * plane + std::size_t{y} * kScrfdSide + x] = (v - 127.5f) * 0.0078125f;
      }
    }
  }
  input.resize_ms = base::steady_ms_since(start);
  return input;
}

std::vector<FaceDetection> detect_faces_scrfd(std::span<const OutputTensor> outputs, float det_scale,
                                              float score_threshold, float overlap_threshold) {
  // Outputs are keyed by anchor count: a last dim of 1 means scores, 4 means boxes, and 10 means
  // keypoints, with an empty shape counted as scores. A later output with the same count replaces
  // an earlier one.
  std::unordered_map<std::size_t, const std::vector<float>*> scores, boxes, points;
  for (const OutputTensor& out : outputs) {
    const std::int64_t last = out.shape.empty() ? 1 : out.shape.back();
    if (last == 1) scores[out.data.size()] = &out.data;
    if (last == 4) boxes[out.data.size() / 4] = &out.data;
    if (last == 10) points[out.data.size() / 10] = &out.data;
  }
  std::vector<FaceDetection> found;
  // Each stride s has (kScrfdSide / s)^2 cells with two anchors each. A level without scores or
  // boxes is skipped, while missing keypoints only leave points at their defaults.
  for (const std::size_t s : {8u, 16u, 32u}) {
    const std::size_t n = kScrfdSide / s;
    const std::size_t count = n * n * 2;
    const auto score_it = scores.find(count);
    const auto box_it = boxes.find(count);
    if (score_it == scores.end() || box_it == boxes.end()) continue;
    const std::vector<float>& sc = *score_it->second;
    const std::vector<float>& bx = *box_it->second;
    const auto kps_it = points.find(count);
    const std::vector<float>* kps = kps_it == points.end() ? nullptr : kps_it->second;
    const auto stride = static_cast<float>(s);
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t a = 0; a < 2; ++a) {
          const std::size_t i = (r * n + c) * 2 + a;
          // Indices past the end of a shorter output are skipped rather than read.
          if (i >= sc.size() || 4 * i + 3 >= bx.size()) continue;
          // The negated comparison also drops a NaN score.
          if (!(sc[i] >= score_threshold)) continue;
          const float cx = static_cast<float>(c) * stride, cy = static_cast<float>(r) * stride;
          FaceDetection d;
          // Distances are in stride units from the cell's corner. With s 8 at cell r 2, c 3, cx is
          // 24, so a left distance of 1.5 gives x1 = (24 - 12) / det_scale.
          d.bbox = {(cx - bx[4 * i] * stride) / det_scale, (cy - bx[4 * i + 1] * stride) / det_scale,
                    (cx + bx[4 * i + 2] * stride) / det_scale, (cy + bx[4 * i + 3] * stride) / det_scale};
          if (kps && 10 * i + 9 < kps->size()) {
            for (std::size_t k = 0; k < 5; ++k)
              d.points[k] = {(cx + (*kps)[10 * i + 2 * k] * stride) / det_scale,
                             (cy + (*kps)[10 * i + 2 * k + 1] * stride) / det_scale};
          }
          d.score = sc[i];
          found.push_back(d);
        }
      }
    }
  }
  // Detections from all three levels are pooled before suppression.
  return nms_faces(std::move(found), overlap_threshold);
}

std::vector<FaceDetection> nms_faces(std::vector<FaceDetection> faces, float overlap_threshold) {
  // Stable insertion sort: a face moves up only past lower scores, so a NaN
  // (never greater, never smaller) keeps its place, which a library sort
  // cannot promise for an ordering that is not strict-weak.
  for (std::size_t i = 1; i < faces.size(); ++i) {
    for (std::size_t j = i; j > 0 && faces[j].score > faces[j - 1].score; --j) std::swap(faces[j], faces[j - 1]);
  }
  std::vector<bool> suppressed(faces.size(), false);
  std::vector<FaceDetection> kept;
  // Each kept face suppresses every later face whose overlap is above the threshold; an already
  // suppressed face suppresses nothing, and an overlap exactly at the threshold survives.
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (suppressed[i]) continue;
    kept.push_back(faces[i]);
    for (std::size_t j = i + 1; j < faces.size(); ++j)
      if (!suppressed[j] && overlap(faces[i], faces[j]) > overlap_threshold) suppressed[j] = true;
  }
  return kept;
}

}  // namespace lumvane::models
