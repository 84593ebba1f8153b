/*
 * Tests run_export_batch, which exports a list of paths into one folder with several workers. It
 * reports counts, written paths and per-photo errors instead of failing the batch on a bad photo.
 * Hooks let a caller refuse a photo before it is read (admit), follow progress after each photo
 * and hear of each written file. SavedEdits supplies a photo's saved edit and the renderer that
 * applies it, both stubbed here by FakeEdits. Only batch-level problems, an unavailable format or
 * an output folder that cannot be made, fail the whole call. resize_for_export and crop_factor_of,
 * which set output and decode sizes, are tested at the end.
 */
#include "export/export_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "base/debug_log.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/image_resize.h"
#include "thumbnails/jpeg_decode.h"

namespace lumvane::exporting {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// size_value is the long edge in pixels used by custom mode; quality is fixed at 80.
ExportSettingsDto settings(ExportImageType type, DimensionMode mode = DimensionMode::kFull, double long_px = 0) {
  ExportSettingsDto s;
  s.image_type = type;
  s.dimension_mode = mode;
  s.size_value = long_px;
  s.quality = 80;
  return s;
}

// Saved edits as a test declares them; the renderer notes the size it is
// given and answers as `render` says.
struct FakeEdits {
  // Keyed by path string. A path missing here makes find return an empty optional, so that photo
  // is exported without rendering.
  std::map<std::string, json> saved;
  // The default returns the image unchanged, so the rendered size equals the decoded size.
  std::function<Result<RenderedEdit>(const json&, thumbnails::RgbImage)> render = [](const json&,
                                                                                    thumbnails::RgbImage image) {
    return Result<RenderedEdit>(RenderedEdit{std::move(image), "cpu"});
  };
  // Guards rendered_sizes, since workers may render at the same time.
  std::mutex mu;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rendered_sizes;

  SavedEdits services() {
    SavedEdits edits;
    // Both lambdas capture this, so FakeEdits must outlive the batch it serves.
    edits.find = [this](const fs::path& photo) -> Result<std::optional<json>> {
      auto it = saved.find(photo.string());
      if (it == saved.end()) return std::optional<json>();
      return std::optional<json>(it->second);
    };
    // Each renderer logs the size handed to it and then defers to the member render, so a test may
    // replace render at any point before the batch runs.
    edits.start_renderer = [this] {
      return EditRenderer([this](const json& s, thumbnails::RgbImage image) {
        {
          std::lock_guard lock(mu);
          rendered_sizes.emplace_back(image.width, image.height);
        }
        return render(s, std::move(image));
      });
    };
    return edits;
  }
};

std::set<std::string> file_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(ExportEngine, FailedPhotosAreCountedAndTheRestWritten) {
  testing::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) {
    const fs::path p = dir / ("p" + std::to_string(i) + ".jpg");
    // Indexes 1, 4 and 7 hold bytes that are not an image, so three photos fail and seven are
    // written.
    testing::write_file(p, i % 3 == 1 ? std::string("broken") : testing::make_jpeg(64, 48));
    paths.push_back(p.string());
  }
  std::mutex mu;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> progress;
  std::vector<std::string> announced;
  ExportBatchHooks hooks;
  // The arguments are completed, total, exported and failed. Calls can come from several workers,
  // hence the lock.
  hooks.on_progress = [&](std::uint32_t c, std::uint32_t t, std::uint32_t e, std::uint32_t f) {
    std::lock_guard lock(mu);
    progress.emplace_back(c, t, e, f);
  };
  hooks.on_output = [&](const std::string& p) {
    std::lock_guard lock(mu);
    announced.push_back(p);
  };
  auto r = run_export_batch(paths, settings(ExportImageType::kPng), dir / "out", SavedEdits{}, hooks);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->exported, 7u);
  EXPECT_EQ(r->failed, 3u);
  EXPECT_EQ(r->output_dir, (dir / "out").string());
  EXPECT_EQ(r->output_paths.size(), 7u);
  EXPECT_EQ(std::set<std::string>(announced.begin(), announced.end()),
            std::set<std::string>(r->output_paths.begin(), r->output_paths.end()));
  // There is one call per photo, each with its own completed count, and only one carries the final
  // totals 10, 10, 7, 3. The checks do not rely on the order of the calls.
  ASSERT_EQ(progress.size(), 10u);
  EXPECT_EQ(std::count(progress.begin(), progress.end(), std::make_tuple(10u, 10u, 7u, 3u)), 1);
  std::set<std::uint32_t> completed;
  for (const auto& p : progress) completed.insert(std::get<0>(p));
  EXPECT_EQ(completed.size(), 10u);
  ASSERT_EQ(r->errors.size(), 3u);
  // Errors follow input order and start with the photo's path and the decoder's message.
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string prefix = paths[1 + 3 * k] + ": JPEG turbo decode failed: ";
    EXPECT_EQ(r->errors[k].substr(0, prefix.size()), prefix) << r->errors[k];
  }
  EXPECT_EQ(file_names(dir / "out").size(), 7u);  // no temporary file left
}

TEST(ExportEngine, PhotosOfOneNameFromManyFoldersGetDistinctNamesEveryTime) {
  testing::TempDir dir;
  std::vector<std::string> paths;
  const char* exts[] = {"jpg", "JPG", "jpeg", "png", "jpg", "JPEG", "png", "jpg"};
  for (int i = 0; i < 8; ++i) {
    const fs::path folder = dir / ("card" + std::to_string(i));
    fs::create_directories(folder);
    const fs::path p = folder / (std::string("IMG_1.") + exts[i]);
    const auto image = testing::gradient_image(48 + i, 32);
    testing::write_file(p, std::string(exts[i]) == "png" ? testing::make_png(image) : testing::make_jpeg(image));
    paths.push_back(p.string());
  }
  // Every output is a JPEG, so the differing extensions vanish and the names are numbered _1 to
  // _7. The test checks the set, not which source got which number.
  const std::set<std::string> want = {"IMG_1.jpg",   "IMG_1_1.jpg", "IMG_1_2.jpg", "IMG_1_3.jpg",
                                      "IMG_1_4.jpg", "IMG_1_5.jpg", "IMG_1_6.jpg", "IMG_1_7.jpg"};
  // Repeating the run into fresh folders gives concurrent naming several chances to collide.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const fs::path out = dir / ("out" + std::to_string(round));
    auto r = run_export_batch(paths, settings(ExportImageType::kJpg), out, SavedEdits{}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exported, 8u);
    EXPECT_EQ(file_names(out), want);
  }
}

TEST(ExportEngine, OriginalsAreCopiedWithTheirSidecarsUnderTheirOwnExtension) {
  testing::TempDir dir;
  testing::write_file(dir / "IMG_1.Jpeg", "jpeg bytes");
  testing::write_file(dir / "IMG_1.Jpeg.xmp", "<x:xmpmeta rating/>");
  testing::write_file(dir / "RAW_2.CR2", "raw bytes");
  testing::write_file(dir / "RAW_2.xmp", "<x:xmpmeta raw/>");
  testing::write_file(dir / "scan", "scan bytes");
  FakeEdits edits;
  edits.saved[(dir / "IMG_1.Jpeg").string()] = json::object();  // a saved edit travels in the sidecar
  const std::vector<std::string> paths = {(dir / "IMG_1.Jpeg").string(), (dir / "RAW_2.CR2").string(),
                                          (dir / "scan").string()};
  // Even with a saved edit, the original type copies bytes and never renders, as the last check
  // shows.
  auto r = run_export_batch(paths, settings(ExportImageType::kOriginal), dir / "out", edits.services(), {});
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->exported, 3u);
  // Extensions keep their case. A sidecar is copied whether it is named after the full file name
  // (IMG_1.Jpeg.xmp) or the stem (RAW_2.xmp), and a file with no extension gets .bin.
  EXPECT_EQ(file_names(dir / "out"),
            (std::set<std::string>{"IMG_1.Jpeg", "IMG_1.Jpeg.xmp", "RAW_2.CR2", "RAW_2.xmp", "scan.bin"}));
  EXPECT_EQ(testing::read_file(dir / "out" / "IMG_1.Jpeg"), "jpeg bytes");
  EXPECT_EQ(testing::read_file(dir / "out" / "IMG_1.Jpeg.xmp"), "<x:xmpmeta rating/>");
  EXPECT_EQ(testing::read_file(dir / "out" / "RAW_2.xmp"), "<x:xmpmeta raw/>");
  EXPECT_EQ(testing::read_file(dir / "out" / "scan.bin"), "scan bytes");
  EXPECT_TRUE(edits.rendered_sizes.empty());
}

TEST(ExportEngine, UneditedJpegIsWrittenAsItIsOnlyForJpegOutput) {
  testing::TempDir dir;
  const std::string bytes = testing::make_jpeg(64, 48);
  testing::write_file(dir / "a.jpg", bytes);
  // An unedited JPEG exported as JPEG is copied byte for byte.
  auto jpg = run_export_batch({(dir / "a.jpg").string()}, settings(ExportImageType::kJpg), dir / "out", {}, {});
  ASSERT_TRUE(jpg);
  EXPECT_EQ(testing::read_file(dir / "out" / "a.jpg"), bytes);

  // The same source exported as PNG is decoded and encoded again, keeping its 64-pixel width.
  auto png = run_export_batch({(dir / "a.jpg").string()}, settings(ExportImageType::kPng), dir / "out", {}, {});
  ASSERT_TRUE(png);
  auto decoded = thumbnails::decode_image_file(dir / "out" / "a.png");
  ASSERT_TRUE(decoded) << decoded.message();
  EXPECT_EQ(decoded->width, 64u);
}

TEST(ExportEngine, ASavedCropWidensTheDecodeAndTheResultIsResizedAfterTheEdit) {
  testing::TempDir dir;
  testing::write_file(dir / "pct.jpg", testing::make_jpeg(400, 300));
  testing::write_file(dir / "px.jpg", testing::make_jpeg(400, 300));
  FakeEdits edits;
  // A percent crop keeping at most half the width gives crop factor 2; the pixel crop gives 1.
  edits.saved[(dir / "pct.jpg").string()] = {{"crop", {{"x", 0}, {"y", 0}, {"width", 50}, {"height", 25}, {"unit", "%"}}}};
  edits.saved[(dir / "px.jpg").string()] = {{"crop", {{"width", 3000}, {"height", 2000}, {"unit", "px"}}}};
  for (const char* name : {"pct.jpg", "px.jpg"}) {
    SCOPED_TRACE(name);
    edits.rendered_sizes.clear();
    auto r = run_export_batch({(dir / name).string()}, settings(ExportImageType::kJpg, DimensionMode::kCustom, 100),
                              dir / "out", edits.services(), {});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->exported, 1u) << (r->errors.empty() ? "" : r->errors[0]);
    ASSERT_EQ(edits.rendered_sizes.size(), 1u);
    // The custom long edge of 100 times the crop factor sets the decode size. 400x300 decodes to
    // 200x150 for the percent crop and to 100x75 for the pixel crop.
    const std::uint32_t budget = std::string(name) == "pct.jpg" ? 200 : 100;
    EXPECT_EQ(edits.rendered_sizes[0], std::make_pair(budget, budget * 3 / 4));
    auto written = thumbnails::read_image_dimensions(testing::read_file(r->output_paths[0]));
    ASSERT_TRUE(written);
    // The fake renderer does not crop, so the final resize after the edit brings both to 100x75.
    EXPECT_EQ(*written, std::make_pair(100u, 75u));
  }
}

TEST(ExportEngine, ARenderErrorFailsThatPhotoWithItsText) {
  testing::TempDir dir;
  testing::write_file(dir / "edited.jpg", testing::make_jpeg(64, 48));
  testing::write_file(dir / "plain.jpg", testing::make_jpeg(64, 48));
  FakeEdits edits;
  edits.saved[(dir / "edited.jpg").string()] = json::object();
  // The edited photo fails with its path followed by the renderer's text. The unedited one is
  // still written, and the failed one leaves no file.
  edits.render = [](const json&, thumbnails::RgbImage) { return Result<RenderedEdit>(Error{"render refused"}); };
  auto r = run_export_batch({(dir / "edited.jpg").string(), (dir / "plain.jpg").string()},
                            settings(ExportImageType::kJpg), dir / "out", edits.services(), {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exported, 1u);
  EXPECT_EQ(r->errors, (std::vector<std::string>{(dir / "edited.jpg").string() + ": render refused"}));
  EXPECT_EQ(file_names(dir / "out"), (std::set<std::string>{"plain.jpg"}));
}

TEST(ExportEngine, AnEndedEditApplyThreadFailsEditedPhotosOnly) {
  testing::TempDir dir;
  std::vector<std::string> paths;
  FakeEdits edits;
  for (int i = 0; i < 6; ++i) {
    const fs::path p = dir / ("p" + std::to_string(i) + ".jpg");
    testing::write_file(p, testing::make_jpeg(64, 48));
    paths.push_back(p.string());
    // p0, p2 and p4 have edits; p1, p3 and p5 need no renderer.
    if (i % 2 == 0) edits.saved[p.string()] = json::object();
  }
  edits.render = [](const json&, thumbnails::RgbImage) -> Result<RenderedEdit> {
    throw std::runtime_error("develop context lost");
  };
  auto r = run_export_batch(paths, settings(ExportImageType::kJpg), dir / "out", edits.services(), {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exported, 3u);
  ASSERT_EQ(r->errors.size(), 3u);
  // Once the renderer throws, every edited photo fails with the same fixed message rather than the
  // exception text, and errors stay in input order.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(r->errors[k], paths[2 * k] + ": Edit apply stopped.");
  EXPECT_LE(edits.rendered_sizes.size(), 1u);  // the thread ended at the first render
}

TEST(ExportEngine, AdmissionIsCheckedBeforeThePhotoIsTouched) {
  testing::TempDir dir;
  testing::write_file(dir / "mine.jpg", "mine");
  testing::write_file(dir / "secret.txt", "secret");
  ExportBatchHooks hooks;
  // Only mine.jpg is admitted. secret.txt is rejected before being read, so its bytes never reach
  // the output and its error carries the hook's message.
  hooks.admit = [&](const std::string& path) -> Status {
    if (path == (dir / "mine.jpg").string()) return Status::ok();
    return Error{"photo not found"};
  };
  auto r = run_export_batch({(dir / "mine.jpg").string(), (dir / "secret.txt").string()},
                            settings(ExportImageType::kOriginal), dir / "out", {}, hooks);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exported, 1u);
  EXPECT_EQ(r->errors, (std::vector<std::string>{(dir / "secret.txt").string() + ": photo not found"}));
  EXPECT_EQ(file_names(dir / "out"), (std::set<std::string>{"mine.jpg"}));
}

TEST(ExportEngine, BatchLevelOutcomes) {
  testing::TempDir dir;
  // An empty list succeeds with zero counts.
  auto empty = run_export_batch({}, settings(ExportImageType::kJpg), dir / "empty", {}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->exported + empty->failed, 0u);
  EXPECT_TRUE(empty->output_paths.empty());

  // An unavailable format fails the whole batch before the output folder is made.
  auto avif = run_export_batch({"/nowhere/a.jpg"}, settings(ExportImageType::kAvif), dir / "avif", {}, {});
  ASSERT_FALSE(avif);
  EXPECT_EQ(avif.message(), "Export format Avif is not available yet");
  EXPECT_FALSE(fs::exists(dir / "avif"));

  testing::write_file(dir / "file", "in the way");
  // An output folder under a plain file fails the batch with only the OS error text and no path
  // prefix.
  auto blocked = run_export_batch({"/nowhere/a.jpg"}, settings(ExportImageType::kJpg), dir / "file" / "sub", {}, {});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.message(), "Not a directory (os error 20)");
}

TEST(ExportEngine, LogsEachPhotoAndTheBatchInFixedLines) {
  testing::TempDir dir;
  testing::write_file(dir / "good.jpg", testing::make_jpeg(64, 48));
  testing::write_file(dir / "bad.jpg", "broken");
  // Clearing first keeps log lines from earlier tests out of the check.
  base::clear_debug_logs();
  auto r = run_export_batch({(dir / "good.jpg").string(), (dir / "bad.jpg").string()},
                            settings(ExportImageType::kTif, DimensionMode::kSmall), dir / "out", {}, {});
  ASSERT_TRUE(r);
  std::vector<std::string> lines;
  for (const auto& e : base::get_debug_logs()) {
    if (e.message.rfind("[export] ", 0) == 0) lines.push_back(e.message);
  }
  auto has_prefix = [&](const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  // The start line names the count, type, dimension mode, quality and worker count; two photos run
  // with two workers.
  EXPECT_TRUE(has_prefix("[export] start n=2 image=Tif dimension=Small quality=80 workers=2"));
  // The failed photo is logged twice: a per-photo timing line and a failed-for line with its full
  // path.
  EXPECT_TRUE(has_prefix("[export] photo=bad failed total_ms=0 err=JPEG turbo decode failed: "));
  EXPECT_TRUE(has_prefix("[export] failed for " + (dir / "bad.jpg").string() + ": JPEG turbo decode failed: "));
  // The good photo gets a ready line and a timing line. It has no edit, so apply_path is skip, and
  // small mode leaves 64x48 unchanged.
  EXPECT_TRUE(has_prefix("[export] ready photo=good since_ms="));
  EXPECT_TRUE(has_prefix("[export] photo=good decode_ms="));
  EXPECT_TRUE(has_prefix("[export] batch done n=2 exported=1 failed=1 wall_ms="));
  const auto line = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("[export] photo=good decode_ms=", 0) == 0; });
  ASSERT_NE(line, lines.end());
  EXPECT_NE(line->find(" apply_path=skip resize_ms="), std::string::npos) << *line;
  EXPECT_NE(line->find(" out=64x48 edits=false source=pixels"), std::string::npos) << *line;
  // The last line, the batch summary, counts photos by apply path; the failed photo is counted
  // under none of them.
  EXPECT_NE(lines.back().find(" gpu=0 cpu=0 skip=1"), std::string::npos) << lines.back();
}

TEST(ExportResize, BoxFilterOnlyForMoreThanThreeTimesFewerPixels) {
  enum class Filter { kNone, kBox, kTriangle };
  struct Case {
    const char* name;
    std::uint32_t width, height;
    DimensionMode mode;
    double long_px;
    std::uint32_t want_width, want_height;
    Filter want;
  };
  // The box filter is chosen when source pixels over target pixels, floored, exceeds 3. For
  // 400x300 to 100x75 that is 16, and for 400x400 to 200x200 it is 4. For 201x201, 160000 over
  // 40401 is about 3.96, which floors to 3 and takes the triangle filter.
  const Case cases[] = {
      {"ratio 16", 400, 300, DimensionMode::kCustom, 100, 100, 75, Filter::kBox},
      {"ratio 4", 400, 400, DimensionMode::kCustom, 200, 200, 200, Filter::kBox},
      {"ratio 3.96 rounds down to 3", 400, 400, DimensionMode::kCustom, 201, 201, 201, Filter::kTriangle},
      {"ratio 1.8", 400, 300, DimensionMode::kCustom, 300, 300, 225, Filter::kTriangle},
      {"never enlarged", 400, 300, DimensionMode::kCustom, 800, 400, 300, Filter::kNone},
      {"full", 400, 300, DimensionMode::kFull, 0, 400, 300, Filter::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const thumbnails::RgbImage source = testing::textured_image(c.width, c.height);
    ExportSettingsDto s = settings(ExportImageType::kJpg, c.mode, c.long_px);
    const thumbnails::RgbImage out = resize_for_export(source, s);
    // A long edge of 800, above the source's 400, and full mode both return the source size with
    // its pixels unchanged.
    ASSERT_EQ(std::pair(out.width, out.height), std::pair(c.want_width, c.want_height));
    // Both filters are computed at the target size. Checking that the other filter differs proves
    // the textured image tells them apart.
    const thumbnails::RgbImage box = thumbnails::resize_area(source, c.want_width, c.want_height);
    const thumbnails::RgbImage triangle = thumbnails::resize_triangle(source, c.want_width, c.want_height);
    switch (c.want) {
      case Filter::kNone: EXPECT_EQ(out.pixels, source.pixels); break;
      case Filter::kBox:
        EXPECT_EQ(out.pixels, box.pixels);
        EXPECT_NE(out.pixels, triangle.pixels);
        break;
      case Filter::kTriangle:
        EXPECT_EQ(out.pixels, triangle.pixels);
        EXPECT_NE(out.pixels, box.pixels);
        break;
    }
  }
}

TEST(ExportResize, CropFactorIsTheInverseOfTheLargerKeptFractionUpToSixteen) {
  struct Case {
    const char* name;
    json crop;
    double want;
  };
  // The factor is one over the larger side fraction, with % values divided by 100 and a cap of 16.
  // 50 and 25 percent give 1/0.5 = 2; 0.05 and 0.04 give 1/0.05 = 20, capped to 16.
  const Case cases[] = {
      {"50 x 25 percent", {{"width", 50}, {"height", 25}, {"unit", "%"}}, 2},
      {"fractions capped", {{"width", 0.05}, {"height", 0.04}}, 16},
      {"whole width", {{"width", 1}, {"height", 0.5}}, 1},
      {"pixels", {{"width", 1200}, {"height", 800}}, 1},
      {"not an object", json::array({0.5, 0.5}), 1},
      {"sides not numbers", {{"width", "0.5"}, {"height", 0.5}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sides above one without a unit, a crop that is not an object, a side that is not a number,
    // or no crop at all each give 1.
    EXPECT_EQ(crop_factor_of({{"crop", c.crop}}), c.want);
  }
  EXPECT_EQ(crop_factor_of(json::object()), 1);
}

}  // namespace
}  // namespace lumvane::exporting
