// The develop dispatch: the CPU tone fallback's arithmetic, and how GPU
// failures fall back: to the CPU reference of the passes, or to the tone
// adjustment when that fails too (scripted backends stand in for failures a
// working device cannot show; the real device is used without a driver).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/debug_log.h"
#include "manual_edit/cpu_develop.h"
#include "manual_edit/develop.h"
#include "support/image_fixtures.h"
#include "support/scoped_env.h"

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;
using thumbnails::RgbImage;

// One pixel per value, grey.
RgbImage grey_ramp(const std::vector<std::uint8_t>& values) {
  // Each value becomes one grey RGB pixel, so reading a channel back gives the tone curve at that
  // value.
  RgbImage img{static_cast<std::uint32_t>(values.size()), 1, {}};
  for (std::uint8_t v : values) img.pixels.insert(img.pixels.end(), {v, v, v});
  return img;
}

// Collects the first channel of each RGB pixel.
std::vector<std::uint8_t> reds(const RgbImage& img) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < img.pixels.size(); i += 3) out.push_back(img.pixels[i]);
  return out;
}

json settings(const json& changes) {
  json s = default_adjustments();
  s.merge_patch(changes);
  return s;
}

TEST(CpuDevelop, NeutralSettingsReturnTheInputUnchanged) {
  const RgbImage img = testing::textured_image(64, 48);
  // An empty object is neutral too, and -40 blacks clamps to a black point of 0, changing nothing.
  EXPECT_EQ(cpu_develop(img, default_adjustments()).pixels, img.pixels);
  EXPECT_EQ(cpu_develop(img, json::object()).pixels, img.pixels);
  EXPECT_EQ(cpu_develop(img, settings({{"blacks", -40}})).pixels, img.pixels);  // a negative black point is 0
}

TEST(CpuDevelop, ToneSlidersMoveTheLevelsAsSpecified) {
  struct Case {
    const char* name;
    json changes;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> want;
  };
  // Exposure +1 doubles and clips: 128 → 256 → 255. Whites +60 puts the white point at 0.5, so 64
  // → 128. Blacks +80 puts the black point at 0.5, and (v − 127.5)/127.5 · 255 gives 127 → 0, 128
  // → 1 and 191 → 127. Hiding basic drops exposure and contrast, and non-numeric sliders count as
  // 0.
  const Case cases[] = {
      {"exposure +1 doubles", {{"exposure", 1}}, {0, 50, 100, 127, 128, 200}, {0, 100, 200, 254, 255, 255}},
      {"whites +60: white point 0.5", {{"whites", 60}}, {0, 64, 127, 128, 255}, {0, 128, 254, 255, 255}},
      {"blacks +80: black point 0.5", {{"blacks", 80}}, {0, 127, 128, 191, 255}, {0, 0, 1, 127, 255}},
      {"basic hidden", {{"exposure", 1}, {"contrast", 50}, {"sectionVisibility", {{"basic", false}}}},
       {0, 100, 200}, {0, 100, 200}},
      {"non-numeric sliders are 0", {{"exposure", "1"}, {"whites", true}}, {0, 100, 200}, {0, 100, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reds(cpu_develop(grey_ramp(c.in), settings(c.changes))), c.want);
  }
}

TEST(CpuDevelop, ColourSlidersStillActWhenBasicIsHidden) {
  const RgbImage pixel{1, 1, {200, 100, 50}};
  // Exposure 2 is ignored because basic is hidden, yet saturation -100 still acts: 0.2126 · 200 +
  // 0.7152 · 100 + 0.0722 · 50 ≈ 117.65, which rounds to 118.
  const json basic_hidden = {{"sectionVisibility", {{"basic", false}}}, {"exposure", 2}, {"saturation", -100}};
  // Saturation -100 leaves the luminance, 0.2126 R + 0.7152 G + 0.0722 B, in every channel.
  EXPECT_EQ(cpu_develop(pixel, settings(basic_hidden)).pixels, (std::vector<std::uint8_t>{118, 118, 118}));
  // With the colour section hidden, neither saturation nor temperature acts, so the pixel is
  // unchanged.
  const json colour_hidden = {{"sectionVisibility", {{"color", false}}}, {"saturation", -100}, {"temperature", 50}};
  EXPECT_EQ(cpu_develop(pixel, settings(colour_hidden)).pixels, pixel.pixels);
}

// A GPU pipeline whose answers the test sets.
class ScriptedBackend : public GpuDevelopBackend {
 public:
  // Returned by every init_context call; a default-constructed Status is taken as success, as the
  // tests that never set it show.
  Status init_result;
  std::vector<Status> develop_results;  // one per call, then success
  int init_calls = 0;
  int develop_calls = 0;

  Status init_context() override {
    ++init_calls;
    return init_result;
  }
  Result<GpuDevelopResult> develop(RenderQuality, std::optional<ImageIdentity> key, const RgbImage& image,
                                   const DevelopAdjustments&, bool) override {
    const std::size_t call = develop_calls++;
    // A failing Status at this call's index is returned as the error. Calls past the list, or at a
    // successful entry, succeed.
    if (call < develop_results.size() && !develop_results[call]) return develop_results[call].error();
    EditImage rgba = to_rgba(to_edit_image(image));
    // Success returns the input as RGBA with fixed timings, the second being gpu_run_ms, and
    // reports a cache hit whenever a key was passed.
    return GpuDevelopResult{std::move(rgba), 1.5, 2.5, key.has_value()};
  }
  void drop_input_cache(RenderQuality) override {}
};

GpuDevelopSlot slot_with(std::unique_ptr<ScriptedBackend> backend, ScriptedBackend*& seen) {
  // The raw pointer is taken before ownership moves into the slot, so tests can script the backend
  // and count its calls. It stays valid while that backend lives.
  seen = backend.get();
  GpuDevelopSlot slot;
  slot.backend = std::move(backend);
  return slot;
}

TEST(DevelopDispatch, AFailedContextIsNeverTriedAgain) {
  const RgbImage img = testing::gradient_image(8, 6);
  struct Case {
    const char* name;
    Status init;
    std::string first_error;
  };
  // An error with empty text is replaced by a fixed message.
  const Case cases[] = {
      {"with a text", Error{"no Vulkan adapter"}, "no Vulkan adapter"},
      {"without a text", Error{""}, "GPU context missing after init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBackend* backend = nullptr;
    GpuDevelopSlot slot = slot_with(std::make_unique<ScriptedBackend>(), backend);
    backend->init_result = c.init;
    auto first = develop_on_gpu(slot, img, std::nullopt, RenderQuality::kFull, default_adjustments(), false);
    EXPECT_EQ(first.message(), c.first_error);
    auto second = develop_on_gpu(slot, img, std::nullopt, RenderQuality::kFull, default_adjustments(), false);
    // The failure is remembered: the second call neither retries init nor reaches develop.
    EXPECT_EQ(second.message(), "GPU previously failed to initialize");
    // develop_image falls back to the CPU tone path. Under the defaults this returns the RGB input
    // unchanged, with no upload and no cache hit.
    const DevelopOutput fallback = develop_image(slot, img, 7, RenderQuality::kInteractive, default_adjustments(), false);
    EXPECT_TRUE(fallback.cpu_fallback);
    EXPECT_EQ(fallback.image.channels, 3u);
    EXPECT_EQ(fallback.image.pixels, img.pixels);
    EXPECT_FALSE(fallback.cache_hit);
    EXPECT_EQ(fallback.upload_ms, 0);
    EXPECT_EQ(backend->init_calls, 1);
    EXPECT_EQ(backend->develop_calls, 0);
  }
}

TEST(DevelopDispatch, APipelineErrorFallsBackForThatCallOnly) {
  const RgbImage img = testing::gradient_image(8, 6);
  ScriptedBackend* backend = nullptr;
  GpuDevelopSlot slot = slot_with(std::make_unique<ScriptedBackend>(), backend);
  // Only the first develop call fails, and the next succeeds.
  backend->develop_results = {Error{"read-back failed"}};

  const DevelopOutput first = develop_image(slot, img, 3, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_TRUE(first.cpu_fallback);
  const DevelopOutput second = develop_image(slot, img, 3, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_FALSE(second.cpu_fallback);
  EXPECT_EQ(second.image.channels, 4u);
  // The second call uses the GPU again. With key 3 it reports a cache hit and the scripted 2.5 ms,
  // and init ran only once.
  EXPECT_TRUE(second.cache_hit);
  EXPECT_EQ(second.gpu_run_ms, 2.5);
  EXPECT_EQ(backend->init_calls, 1);
  EXPECT_EQ(backend->develop_calls, 2);
}

TEST(DevelopDispatch, ALostDeviceMarksTheSlotFailed) {
  const RgbImage img = testing::gradient_image(8, 6);
  class LostBackend : public ScriptedBackend {
   public:
    // Reports the device lost once any develop call has been made. The first failure therefore
    // also marks the slot failed, and the next call gets the init message.
    bool is_lost() const override { return develop_calls > 0; }
  };
  auto lost = std::make_unique<LostBackend>();
  lost->develop_results = {Error{"Failed while polling mapped GPU buffer: wait: VK_ERROR_DEVICE_LOST"}};
  GpuDevelopSlot slot;
  slot.backend = std::move(lost);
  auto first = develop_on_gpu(slot, img, std::nullopt, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_EQ(first.message(), "Failed while polling mapped GPU buffer: wait: VK_ERROR_DEVICE_LOST");
  auto second = develop_on_gpu(slot, img, std::nullopt, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_EQ(second.message(), "GPU previously failed to initialize");
}

TEST(DevelopDispatch, TheFallbackIsTheReferenceAndThenTheToneAdjustment) {
  const RgbImage img = testing::textured_image(64, 48);
  ScriptedBackend* gpu = nullptr;
  GpuDevelopSlot slot = slot_with(std::make_unique<ScriptedBackend>(), gpu);
  gpu->init_result = Error{"no adapter"};
  // With the GPU failed, the reference backend develops the image. Under the defaults its RGBA
  // output must be within 1 of the input per channel.
  slot.reference = make_reference_develop_backend();
  const DevelopOutput referenced = develop_image(slot, img, 5, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_TRUE(referenced.cpu_fallback);
  EXPECT_EQ(referenced.image.channels, 4u);  // the passes' RGBA
  EXPECT_EQ(referenced.gpu_run_ms, 0);
  EXPECT_FALSE(referenced.cache_hit);
  const RgbImage back = to_rgb(referenced.image);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) ASSERT_LE(std::abs(back.pixels[i] - img.pixels[i]), 1) << i;

  ScriptedBackend* failing_reference = nullptr;
  // The temporary slot only lends its backend here. failing_reference stays valid because that
  // backend moves into slot.reference.
  slot.reference = slot_with(std::make_unique<ScriptedBackend>(), failing_reference).backend;
  // Setting reference_ready to false makes the slot initialise the new reference. When that init
  // fails, the tone fallback returns the three-channel input unchanged.
  slot.reference_ready = false;
  failing_reference->init_result = Error{"no threads"};
  const DevelopOutput toned = develop_image(slot, img, 5, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_TRUE(toned.cpu_fallback);
  EXPECT_EQ(toned.image.channels, 3u);
  EXPECT_EQ(toned.image.pixels, img.pixels);
}

// The real backend with a driver list that names nothing: no adapter, then
// the remembered failure, and frames from the reference.
TEST(DevelopDispatch, WithoutAVulkanDriverTheReferenceDevelops) {
  testing::ScopedEnv env;
  // A driver list naming a missing file leaves the Vulkan loader with no driver, so the real
  // backend finds no adapter on any machine.
  env.set("VK_ICD_FILENAMES", "/nonexistent/icd.json");
  // Clearing first means the count below covers only lines logged from here on.
  base::clear_debug_logs();
  const RgbImage img = testing::gradient_image(40, 30);
  GpuDevelopSlot slot;
  slot.backend = make_gpu_develop_backend();
  slot.reference = make_reference_develop_backend();
  auto first = develop_on_gpu(slot, img, std::nullopt, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_TRUE(first.message().starts_with("Failed to find a Vulkan adapter (GPU required for Manual Edit): "))
      << first.message();
  auto second = develop_on_gpu(slot, img, std::nullopt, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_EQ(second.message(), "GPU previously failed to initialize");
  // Both calls develop through the reference and give RGBA.
  for (int call = 0; call < 2; ++call) {
    const DevelopOutput out = develop_image(slot, img, 9, RenderQuality::kFull, default_adjustments(), false);
    EXPECT_TRUE(out.cpu_fallback);
    EXPECT_EQ(out.image.channels, 4u);
  }
  // Once per process: another test may have logged it first.
  const auto logs = base::get_debug_logs();
  const auto lines = std::count_if(logs.begin(), logs.end(), [](const base::DebugLogEntry& e) {
    return e.message.starts_with("manual_edit: GPU unavailable, using CPU tone fallback (");
  });
  EXPECT_LE(lines, 1);
}

}  // namespace
}  // namespace lumvane::manual_edit
