// The develop dispatch: the CPU tone fallback's arithmetic, and how GPU
// failures fall back (the GPU pipeline is a stand-in here: this machine's
// build carries none, so only its answers are faked).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/debug_log.h"
#include "manual_edit/cpu_develop.h"
#include "manual_edit/develop.h"
#include "support/image_fixtures.h"

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;
using thumbnails::RgbImage;

// One pixel per value, grey.
RgbImage grey_ramp(const std::vector<std::uint8_t>& values) {
  RgbImage img{static_cast<std::uint32_t>(values.size()), 1, {}};
  for (std::uint8_t v : values) img.pixels.insert(img.pixels.end(), {v, v, v});
  return img;
}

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
  const json basic_hidden = {{"sectionVisibility", {{"basic", false}}}, {"exposure", 2}, {"saturation", -100}};
  // Saturation -100 leaves the luminance, 0.2126 R + 0.7152 G + 0.0722 B, in every channel.
  EXPECT_EQ(cpu_develop(pixel, settings(basic_hidden)).pixels, (std::vector<std::uint8_t>{118, 118, 118}));
  const json colour_hidden = {{"sectionVisibility", {{"color", false}}}, {"saturation", -100}, {"temperature", 50}};
  EXPECT_EQ(cpu_develop(pixel, settings(colour_hidden)).pixels, pixel.pixels);
}

// A GPU pipeline whose answers the test sets.
class ScriptedBackend : public GpuDevelopBackend {
 public:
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
    if (call < develop_results.size() && !develop_results[call]) return develop_results[call].error();
    EditImage rgba = to_rgba(to_edit_image(image));
    return GpuDevelopResult{std::move(rgba), 1.5, 2.5, key.has_value()};
  }
  void drop_input_cache(RenderQuality) override {}
};

GpuDevelopSlot slot_with(std::unique_ptr<ScriptedBackend> backend, ScriptedBackend*& seen) {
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
    EXPECT_EQ(second.message(), "GPU previously failed to initialize");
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
  backend->develop_results = {Error{"read-back failed"}};

  const DevelopOutput first = develop_image(slot, img, 3, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_TRUE(first.cpu_fallback);
  const DevelopOutput second = develop_image(slot, img, 3, RenderQuality::kFull, default_adjustments(), false);
  EXPECT_FALSE(second.cpu_fallback);
  EXPECT_EQ(second.image.channels, 4u);
  EXPECT_TRUE(second.cache_hit);
  EXPECT_EQ(second.gpu_run_ms, 2.5);
  EXPECT_EQ(backend->init_calls, 1);
  EXPECT_EQ(backend->develop_calls, 2);
}

// This build has no GPU pipeline: every develop runs on the CPU and the
// fallback is logged at most once in the process (the end-to-end test sees
// it logged exactly once by a fresh program).
TEST(DevelopDispatch, WithoutAPipelineEveryDevelopRunsOnTheCpuAndLogsOnce) {
  base::clear_debug_logs();
  const RgbImage img = testing::gradient_image(8, 6);
  for (int slot_no = 0; slot_no < 2; ++slot_no) {
    GpuDevelopSlot slot;
    slot.backend = make_gpu_develop_backend();
    for (int call = 0; call < 2; ++call) {
      const DevelopOutput out = develop_image(slot, img, std::nullopt, RenderQuality::kFull, default_adjustments(), false);
      EXPECT_TRUE(out.cpu_fallback);
      EXPECT_EQ(out.image.channels, 3u);
    }
  }
  const auto logs = base::get_debug_logs();
  const auto lines = std::count_if(logs.begin(), logs.end(), [](const base::DebugLogEntry& e) {
    return e.message ==
           "manual_edit: GPU unavailable, using CPU tone fallback (no GPU develop pipeline in this build)";
  });
  EXPECT_LE(lines, 1);
}

}  // namespace
}  // namespace lumvane::manual_edit
