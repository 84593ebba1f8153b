// The face pack backend's analysis (preprocessing, the detector run, decoding
// and overlap removal, geometry, sharpness and its log lines) beside the
// starter detector run alone on input tensors made beforehand, over the same
// six generated photos with 1 to 6 faces (the astronaut's head pasted on a
// textured 1024 x 768 frame).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "cull/models/face_pack_backend.h"
#include "cull/models/models_fixture.h"
#include "cull/models/scrfd.h"
#include "ratio_report.h"
#include "support/image_fixtures.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/image_resize.h"

namespace lumvane::bench {
namespace {

namespace fs = std::filesystem;
using thumbnails::RgbImage;

// Fixture shared by both benchmarks: the face pack loaded from the starter models, and six
// textured frames with 1 to 6 pasted heads.
struct FacePhotos {
  std::shared_ptr<models::FacePackBackend> backend =
      models::testing_fixture::load_face_pack(fs::path(LUMVANE_STARTER_MODELS) / "pack-members/detector.onnx");
  std::vector<RgbImage> photos;
  std::size_t faces_found = 0;

  FacePhotos() {
    auto astronaut = thumbnails::decode_image_file(fs::path(LUMVANE_SAMPLE_PHOTOS) / "astronaut.png");
    // Without the sample photo, photos stays empty and both benchmarks skip.
    if (!astronaut) return;
    // The head with some margin, about 150 pixels wide.
    RgbImage head{175, 190, std::vector<std::uint8_t>(175u * 190u * 3)};
    // Copies a 175x190 block from rows 40 on and columns 140 on of the sample, one row of 175 RGB
    // pixels at a time.
    for (std::uint32_t y = 0; y < 190; ++y)
      std::copy_n(&astronaut->pixels[(std::size_t{40 + y} * astronaut->width + 140) * 3], 175 * 3,
                  &head.pixels[std::size_t{y} * 175 * 3]);
    // Scales the cut-out up to 250x271 before pasting.
    head = thumbnails::resize_triangle(head, 250, 271);
    for (std::uint32_t n = 1; n <= 6; ++n) {
      RgbImage frame = testing::textured_image(1024, 768);
      for (std::uint32_t k = 0; k < n; ++k) {
        // Heads sit three to a row: head k is at left 20 + (k % 3) * 330 and top 40 + (k / 3) *
        // 380, so k = 4 lands at (350, 420) and ends at x 600, y 691, inside the 1024x768 frame.
        const std::uint32_t left = 20 + (k % 3) * 330, top = 40 + (k / 3) * 380;
        for (std::uint32_t y = 0; y < head.height; ++y)
          std::copy_n(&head.pixels[std::size_t{y} * head.width * 3], head.width * 3,
                      &frame.pixels[(std::size_t{top + y} * 1024 + left) * 3]);
      }
      photos.push_back(std::move(frame));
    }
  }
};

// Built on first use, which happens before either timed loop.
FacePhotos& face_photos() {
  static FacePhotos photos;
  return photos;
}

void BM_AnalyzeFaces(benchmark::State& state) {
  FacePhotos& p = face_photos();
  // SkipWithError returns void, so the skip can be returned directly.
  if (p.photos.size() != 6) return state.SkipWithError("the sample photo is missing");
  std::size_t faces = 0;
  for (auto _ : state) {
    // Reset each pass, so the faces counter holds one pass's total over the six photos.
    faces = 0;
    for (const RgbImage& photo : p.photos) {
      auto found = p.backend->analyze_faces(photo, nullptr, {}, nullptr);
      if (!found) return state.SkipWithError(found.error().text().c_str());
      faces += found->size();
    }
  }
  state.counters["faces"] = static_cast<double>(faces);
  // kIsRate divides by elapsed time, so six photos per iteration becomes photos per second.
  state.counters["photos_per_s"] =
      benchmark::Counter(static_cast<double>(p.photos.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

// The detector alone: the same runs on tensors made before the clock starts.
void BM_FaceDetectorAlone(benchmark::State& state) {
  FacePhotos& p = face_photos();
  if (p.photos.size() != 6) return state.SkipWithError("the sample photo is missing");
  std::vector<models::Tensor4> prepared;
  // Preprocessing runs once, before the loop; the preprocess result is dereferenced without a
  // check.
  for (const RgbImage& photo : p.photos) prepared.push_back(models::preprocess_scrfd(photo.pixels, photo.width, photo.height)->tensor);
  for (auto _ : state) {
    state.PauseTiming();
    // Copied with timing paused, because each run takes its input tensor by move.
    std::vector<models::Tensor4> inputs = prepared;
    state.ResumeTiming();
    for (models::Tensor4& input : inputs) {
      // Runs the backend's own detector session, so both benchmarks use the same model.
      auto ran = models::run_session_timed(*p.backend->parts().detector, std::move(input));
      if (!ran) return state.SkipWithError(ran.error().text().c_str());
      benchmark::DoNotOptimize(ran->outputs.data());
    }
  }
  state.counters["photos_per_s"] =
      benchmark::Counter(static_cast<double>(p.photos.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

// Each benchmark runs for at least two seconds.
BENCHMARK(BM_AnalyzeFaces)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FaceDetectorAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The names carry "min_time:2.000" because both benchmarks set MinTime(2.0).
const bool kRatio = register_ratio("BM_AnalyzeFaces/min_time:2.000/real_time",
                                   "BM_FaceDetectorAlone/min_time:2.000/real_time");

}  // namespace
}  // namespace lumvane::bench
