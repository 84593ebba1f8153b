// Saving a session (final preview, edit record, the translation report) and
// the session's side of an export (its photo, settings and renderer).
#include "manual_edit/session_output.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "manual_edit/edit_commands.h"
#include "manual_edit/edit_record.h"
#include "manual_edit/edit_session.h"
#include "manual_edit/session_previews.h"
#include "support/edit_session_fixture.h"
#include "support/files.h"

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Borrows the fixture's session helpers, its user ids, its record() path, its hand-moved clock_
// and workers_idle().
class SessionOutputTest : public testing::EditSessionFixture {};

// The settle schedules a sidecar write that sleeps on the test clock; wait_for_sleepers(1) makes
// sure it is waiting. The interactive change to exposure 2 then updates only the session's
// settings.
TEST_F(SessionOutputTest, SaveWritesThePreviewAndTheRecordAndCancelsAPendingSettleWrite) {
  insert_session("s", settings_with("exposure", 1));
  ASSERT_TRUE(settle_preview(state_, kUser, "s"));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  ASSERT_TRUE(set_adjustments(state_, kUser, "s", settings_with("exposure", 2), PreviewRender::kInteractive));

  auto saved = save_session(state_, kUser, "s");
  ASSERT_TRUE(saved) << saved.message();
  // The sidecar path answered by the save is the fixture's record path.
  EXPECT_EQ(saved->sidecar_path, record());
  EXPECT_EQ(saved->preview_path, state_.manual_edit_dir / "manual_edit_s.jpg");
  // FF D8 is the JPEG start-of-image marker, so the preview file is a JPEG.
  EXPECT_EQ(testing::read_file(saved->preview_path).substr(0, 2), "\xFF\xD8");
  // Compared as a dumped string, so the key order and the three empty report arrays are both part
  // of what is expected.
  EXPECT_EQ(save_edit_session_response(*saved).dump(),
            R"({"sidecarPath":")" + record().string() + R"(","previewPath":")" + saved->preview_path.string() +
                R"(","translationReport":{"per_mask_notes":[],"session_toasts":[],"soft_cap_dropped":[]}})");

  // The settle's write, scheduled before the save, must not bring back exposure 1.
  clock_->advance(std::chrono::milliseconds(300));
  // 300 ms is the settle's delay; once the workers are idle, any write it was going to make has
  // either happened or been dropped.
  ASSERT_TRUE(workers_idle());
  EXPECT_EQ(read_rrdata_sidecar(record()), settings_with("exposure", 2));
}

// An unknown id and someone else's session give the same answer, so the caller cannot tell the two
// apart.
TEST_F(SessionOutputTest, SaveFailuresAnswerTheirTexts) {
  EXPECT_EQ(save_session(state_, kUser, "none").message(), "Edit session not found");
  insert_session("s", default_adjustments());
  EXPECT_EQ(save_session(state_, kOtherUser, "s").message(), "Edit session not found");

  // A non-empty directory at the record path makes the save's final rename fail; the message keeps
  // the failing step as its prefix.
  fs::create_directories(record() / "x");
  auto blocked = save_session(state_, kUser, "s");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.message().starts_with("rename ")) << blocked.message();
}

TEST_F(SessionOutputTest, ExportHandsOverThePhotoTheSettingsAndARendererOfThem) {
  // A crop of 50% of the width and 25% of the height, given in percent.
  const json settings = settings_with("crop", {{"x", 0}, {"y", 0}, {"width", 50}, {"height", 25}, {"unit", "%"}});
  insert_session("s", settings);
  fs::path given_photo;
  json given_settings;
  auto exported = export_session(state_, kUser, "s",
                                 [&](const fs::path& photo, const DevelopAdjustments& adjustments,
                                     const SessionExportRender& render) -> Result<fs::path> {
                                   given_photo = photo;
                                   given_settings = adjustments;
                                   // An image decoded for export, larger than the session's base.
                                   auto rendered = render(testing::gradient_image(400, 300));
                                   if (!rendered) return rendered.error();
                                   // The crop is taken from the image handed to render: 400 × 50%
                                   // = 200 and 300 × 25% = 75.
                                   EXPECT_EQ(rendered->image.width, 200u);
                                   EXPECT_EQ(rendered->image.height, 75u);
                                   return fs::path("/out/a_edited.jpg");
                                 });
  ASSERT_TRUE(exported) << exported.message();
  EXPECT_EQ(*exported, "/out/a_edited.jpg");
  EXPECT_EQ(given_photo, photo_);
  EXPECT_EQ(given_settings, settings);

  // The exporter passed for the failing calls records whether it was ever run; the lookup failure
  // must come first.
  bool called = false;
  const auto never = [&](const fs::path&, const DevelopAdjustments&, const SessionExportRender&) -> Result<fs::path> {
    called = true;
    return fs::path();
  };
  EXPECT_EQ(export_session(state_, kOtherUser, "s", never).message(), "Edit session not found");
  EXPECT_EQ(export_session(state_, kUser, "none", never).message(), "Edit session not found");
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace lumvane::manual_edit
