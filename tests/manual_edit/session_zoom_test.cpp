// Zoom windows of a session: the kept render, the numbered files and their
// limit of six, the output edge, and a session closed while its window is
// being rendered.
#include "manual_edit/session_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/edit_session.h"
#include "manual_edit/session_previews.h"
#include "support/edit_session_fixture.h"
#include "support/files.h"
#include "thumbnails/jpeg_decode.h"

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// x, y, width and height as fractions of the image. On 800 × 600 this is x 200 and width 400.
constexpr thumbnails::ZoomFractions kCentre{0.25f, 0.25f, 0.5f, 0.5f};

// A GPU that holds each develop until the test lets it go, then fails it
// (the CPU fallback renders instead).
class HeldGpu final : public GpuDevelopBackend {
 public:
  // The handshake between the test and the GPU: entered is set when develop starts, and released
  // when the test lets it go. Both are read and written under mu, and changed wakes the other
  // side.
  struct Gate {
    std::mutex mu;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
  };
  explicit HeldGpu(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}

  Status init_context() override { return Status::ok(); }
  // Announces that it has entered, blocks until released, then fails, so the render goes on the
  // CPU path.
  Result<GpuDevelopResult> develop(RenderQuality, std::optional<ImageIdentity>, const thumbnails::RgbImage&,
                                   const DevelopAdjustments&, bool) override {
    std::unique_lock lock(gate_->mu);
    gate_->entered = true;
    gate_->changed.notify_all();
    // The predicate keeps a spurious wake-up from ending the wait before the test sets released.
    gate_->changed.wait(lock, [&] { return gate_->released; });
    return Error{"held"};
  }
  void drop_input_cache(RenderQuality) override {}

 private:
  std::shared_ptr<Gate> gate_;
};

class SessionZoomTest : public testing::EditSessionFixture {
 protected:
  // Writes an 800 × 600 textured JPEG at the session's photo path so zoom_window has a real file
  // to decode.
  SessionZoomTest() {
    fs::create_directories(photo_.parent_path());
    testing::write_file(photo_, testing::make_jpeg(testing::textured_image(800, 600)));
  }

  // Window files of session "z" are numbered by a count that starts at 0 and rises with each
  // window.
  fs::path window_file(std::uint64_t n) {
    return state_.manual_edit_dir / ("manual_edit_z_zw_" + std::to_string(n) + ".jpg");
  }
};

// The first call renders from the decoded photo. The second reuses that render but still gets a
// new numbered file.
TEST_F(SessionZoomTest, AKeptRenderIsCutAgainUntilASliderChanges) {
  insert_session("z", default_adjustments());
  auto first = zoom_window(state_, kUser, "z", kCentre, 4096);
  ASSERT_TRUE(first) << first.message();
  EXPECT_TRUE(first->rendered);
  EXPECT_EQ(first->window.path, window_file(0));
  // Cut from the photo decoded for zooming (800 x 600), not the session's base.
  EXPECT_EQ(first->window.image_width, 800u);
  EXPECT_EQ(first->window.image_height, 600u);
  EXPECT_EQ(first->window.x, 200u);
  EXPECT_EQ(first->window.width, 400u);

  auto second = zoom_window(state_, kUser, "z", kCentre, 4096);
  ASSERT_TRUE(second) << second.message();
  EXPECT_FALSE(second->rendered);
  EXPECT_EQ(second->window.path, window_file(1));

  // Rendered again from the kept source: the photo is not decoded again.
  fs::remove(photo_);
  // Changing a setting after the photo is gone shows that the new render works from the kept
  // source and does not decode again.
  ASSERT_TRUE(set_adjustments(state_, kUser, "z", settings_with("exposure", 0.3), PreviewRender::kInteractive));
  auto third = zoom_window(state_, kUser, "z", kCentre, 4096);
  ASSERT_TRUE(third) << third.message();
  EXPECT_TRUE(third->rendered);
  EXPECT_EQ(third->window.path, window_file(2));
}

TEST_F(SessionZoomTest, ASessionKeepsItsLastSixWindowFiles) {
  insert_session("z", default_adjustments());
  // Seven windows: the seventh pushes out number 0, and 1 to 6 remain.
  for (std::uint64_t n = 0; n < 7; ++n) {
    auto window = zoom_window(state_, kUser, "z", kCentre, 256);
    ASSERT_TRUE(window) << window.message();
    EXPECT_TRUE(fs::exists(window->window.path));
  }
  EXPECT_FALSE(fs::exists(window_file(0)));
  for (std::uint64_t n = 1; n < 7; ++n) EXPECT_TRUE(fs::exists(window_file(n))) << n;

  // Closing the session removes every window file it still holds.
  close_session(state_, kUser, "z");
  for (std::uint64_t n = 1; n < 7; ++n) EXPECT_FALSE(fs::exists(window_file(n))) << n;
}

TEST_F(SessionZoomTest, TheOutputEdgeIsHeldToThirtyTwoAndNeverEnlarged) {
  insert_session("z", default_adjustments());
  // An edge of 10 is raised to 32. The 400 × 300 window shrinks to 32 × 24, keeping its 4:3 shape.
  auto limited = zoom_window(state_, kUser, "z", kCentre, 10);
  ASSERT_TRUE(limited) << limited.message();
  auto image = thumbnails::decode_jpeg_full_size(testing::read_file(limited->window.path));
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(image->width, 32u);
  EXPECT_EQ(image->height, 24u);

  // 0.02 of 800 × 600 is 16 × 12. That is below 32, and it is not enlarged to fit.
  auto small = zoom_window(state_, kUser, "z", {0.5f, 0.5f, 0.02f, 0.02f}, 10);
  ASSERT_TRUE(small) << small.message();
  auto cut = thumbnails::decode_jpeg_full_size(testing::read_file(small->window.path));
  ASSERT_TRUE(cut) << cut.message();
  EXPECT_EQ(cut->width, 16u);
  EXPECT_EQ(cut->height, 12u);
}

TEST_F(SessionZoomTest, FailuresAnswerTheirTextsAndLeaveNoWindowFile) {
  EXPECT_EQ(zoom_window(state_, kUser, "none", kCentre, 512).message(), "Edit session not found");
  insert_session("z", default_adjustments());
  EXPECT_EQ(zoom_window(state_, kOtherUser, "z", kCentre, 512).message(), "Edit session not found");
  // An x of 1.5 leaves no overlap with the image, so the rect is empty; a NaN makes it invalid.
  EXPECT_EQ(zoom_window(state_, kUser, "z", {1.5f, 0.5f, 0.1f, 0.1f}, 512).message(), "zoom window rect is empty");
  EXPECT_EQ(zoom_window(state_, kUser, "z", {NAN, 0.5f, 0.1f, 0.1f}, 512).message(), "zoom window rect is invalid");

  insert_session("y", default_adjustments());
  fs::remove(photo_);
  // Session y has no kept render and its photo is gone, so the decode fails.
  EXPECT_EQ(zoom_window(state_, kUser, "y", kCentre, 512).message(), "Could not decode the zoom source");
  // The render that "z" made before its window failed is kept.
  EXPECT_TRUE(zoom_window(state_, kUser, "z", kCentre, 512));
  std::size_t files = 0;
  // Only regular files are counted. The single one is the window from z's successful call, so no
  // failed call left a file.
  for (const auto& entry : fs::directory_iterator(state_.manual_edit_dir)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(SessionZoomTest, ASessionClosedWhileItsWindowRendersLeavesNoFile) {
  auto gate = std::make_shared<HeldGpu::Gate>();
  // Replaces the slot's backend, so every develop in this test goes through the held gate.
  state_.gpu_slot->slot.backend = std::make_unique<HeldGpu>(gate);
  insert_session("z", default_adjustments());

  // Runs the zoom on its own thread so that the test can act while develop is blocked.
  auto zoomed = std::async(std::launch::async, [&] { return zoom_window(state_, kUser, "z", kCentre, 512); });
  {
    std::unique_lock lock(gate->mu);
    // Bounded at 30 s, so the test fails instead of hanging if develop is never reached.
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->entered; }));
  }
  // The session is closed while its window is still inside develop.
  close_session(state_, kUser, "z");
  {
    std::lock_guard lock(gate->mu);
    gate->released = true;
  }
  gate->changed.notify_all();
  // Once released, the render must find the session gone, answer not found, and leave no file
  // whose name contains _zw_.
  EXPECT_EQ(zoomed.get().message(), "Edit session not found");
  for (const auto& entry : fs::directory_iterator(state_.manual_edit_dir)) {
    EXPECT_EQ(entry.path().string().find("_zw_"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace lumvane::manual_edit
