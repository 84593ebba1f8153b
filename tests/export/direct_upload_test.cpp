/*
 * Tests the direct-upload flow around an UploadArea rooted in the temp folder's sys directory.
 * Scanning a folder or inspecting picked paths lists photo files (and, for inspection, videos) and
 * registers them in that area. prepare_direct_upload and estimate_direct_upload then act only on
 * registered paths. The fixture's picked helper mimics a user's pick by inspecting the paths
 * before it builds the request. Tests cover which files are listed, JPEG quality clamping, copying
 * versus encoding without compression, numbering of outputs that share a stem, failures that leave
 * no output, and an estimate scaled from compressed samples.
 */
#include "export/direct_upload.h"

#include <gtest/gtest.h>

#include <set>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool_output.h"

namespace lumvane::exporting {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Reads the quality that ImageMagick's identify estimates for the JPEG. std::stoi throws if the
// output holds no leading number, so a failed tool run fails the test instead of passing.
int jpeg_quality_of(const fs::path& jpeg) {
  return std::stoi(testing::tool_output({"/usr/bin/identify", "-format", "%Q\n", jpeg.string()}));
}

class DirectUpload : public ::testing::Test {
 protected:
  // area is rooted at tmp/sys, so this folder must exist before any scan or prepare. Tests later
  // check that the per-user folder beneath it is left empty.
  void SetUp() override { fs::create_directories(tmp / "sys"); }

  // Picks the files as a user would, through an inspection.
  PrepareDirectUploadRequest picked(const std::vector<fs::path>& files, bool compress, std::uint8_t quality) {
    std::vector<std::string> paths;
    for (const fs::path& f : files) paths.push_back(f.string());
    // The returned list is discarded: only the registration in area matters. paths still keeps
    // every entry, including files that are missing or are not media.
    inspect_direct_upload_files(paths, area);
    return {paths, {compress, quality}};
  }

  testing::TempDir tmp;
  // Declared after tmp because members are built in declaration order and this initializer reads
  // tmp.
  UploadArea area{tmp / "sys"};
};

TEST_F(DirectUpload, ScanListsPhotoFilesOfTheWholeTree) {
  const fs::path shoot = tmp / "shoot";
  fs::create_directories(shoot / "sub");
  // Only a.JPG, b.cr3, c.gif and sub/f.png should count, so the extension check ignores case. The
  // text file, the name starting with ._ and the name without an extension are skipped.
  for (const char* name : {"a.JPG", "b.cr3", "c.gif", "d.txt", "._e.jpg", "noext"}) write_file(shoot / name, "x");
  write_file(shoot / "sub" / "f.png", "png");
  // A symlink with a photo extension is left out of the listing as well.
  fs::create_symlink(shoot / "a.JPG", shoot / "g.jpg");
  auto infos = scan_direct_upload_folder(shoot.string(), area);
  ASSERT_TRUE(infos) << infos.message();
  std::set<std::string> names;
  for (const LocalFileInfo& i : *infos) names.insert(i.name);
  EXPECT_EQ(names, (std::set<std::string>{"a.JPG", "b.cr3", "c.gif", "f.png"}));
  for (const LocalFileInfo& i : *infos) {
    if (i.name != "f.png") continue;
    EXPECT_EQ(i.path, (shoot / "sub" / "f.png").string());
    EXPECT_EQ(i.size, 3u);
    // Checks that modification time is in milliseconds; a value in seconds would fall far below
    // this bound.
    EXPECT_GT(i.modified_ms, 1'600'000'000'000u);
  }
  // Scanning registers each listed file in area, which later lets prepare and estimate accept it;
  // skipped files stay unregistered.
  EXPECT_TRUE(area.is_listed(shoot / "sub" / "f.png"));
  EXPECT_FALSE(area.is_listed(shoot / "d.txt"));

  // A path to a file rather than a folder is refused with a message instead of an empty list.
  auto file = scan_direct_upload_folder((shoot / "a.JPG").string(), area);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.message(), "Selected path is not a folder.");
}

TEST_F(DirectUpload, InspectKeepsExistingPhotosAndVideosInOrder) {
  write_file(tmp / "b.jpg", "bb");
  write_file(tmp / "clip.MP4", "m");
  write_file(tmp / "notes.txt", "t");
  const std::vector<std::string> paths = {(tmp / "b.jpg").string(), (tmp / "missing.jpg").string(),
                                          (tmp / "clip.MP4").string(), (tmp / "notes.txt").string()};
  std::vector<std::string> names;
  // The missing path and the text file drop out. The rest keep the order given, and an upper-case
  // MP4 extension counts as a video.
  for (const LocalFileInfo& i : inspect_direct_upload_files(paths, area)) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b.jpg", "clip.MP4"}));
  // The serialised form puts path first, which only holds if keys keep their insertion order.
  EXPECT_EQ(to_json(*local_file_info(tmp / "b.jpg")).dump().find(R"({"path":")"), 0u);
}

TEST_F(DirectUpload, QualityIsClampedIntoOneToHundred) {
  write_file(tmp / "a.jpg", testing::make_jpeg(64, 48));
  // Sent quality 0 is raised to 1 and 250 is lowered to 100. 55 stays 55, so direct upload does
  // not round to tens the way export_jpeg_quality does.
  for (auto [sent, want] : {std::pair<int, int>{0, 1}, {250, 100}, {55, 55}}) {
    SCOPED_TRACE(sent);
    auto r = prepare_direct_upload(picked({tmp / "a.jpg"}, true, static_cast<std::uint8_t>(sent)), area, {});
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(jpeg_quality_of(r->files.at(0).output_path), want);
  }
}

TEST_F(DirectUpload, WithoutCompressionCopiesWhatTheGalleryTakesAndEncodesTheRest) {
  const std::string jpeg = testing::make_jpeg(64, 48);
  write_file(tmp / "x.jpeg", jpeg);
  testing::write_tiff(tmp / "y.tif", testing::gradient_image(40, 30));
  write_file(tmp / "z.gif", testing::make_gif({testing::solid_image(20, 10, 200, 0, 0)}));
  std::vector<json> events;
  // Quality 30 goes unused here. The JPEG is copied byte for byte under a .jpg name, while the
  // TIFF and GIF are encoded at quality 90.
  auto r = prepare_direct_upload(picked({tmp / "x.jpeg", tmp / "y.tif", tmp / "z.gif"}, false, 30), area,
                                 [&](const std::string& name, const nlohmann::ordered_json& payload) {
                                   EXPECT_EQ(name, kDirectPreparedFileEvent);
                                   // Re-parsing into plain json makes the comparisons below ignore
                                   // key order.
                                   events.push_back(json::parse(payload.dump()));
                                 });
  ASSERT_TRUE(r) << r.message();
  const fs::path out(r->output_dir);
  EXPECT_TRUE(out.filename().string().starts_with("lumvane-direct-upload-"));
  EXPECT_EQ(read_file(out / "x.jpg"), jpeg);
  EXPECT_EQ(jpeg_quality_of(out / "y.jpg"), 90);
  EXPECT_EQ(jpeg_quality_of(out / "z.jpg"), 90);
  EXPECT_EQ(r->failed, 0u);
  ASSERT_EQ(events.size(), 3u);
  // The third event belongs to the third picked file and carries its output path, source path and
  // original file name.
  EXPECT_EQ(events[2], json({{"path", (out / "z.jpg").string()},
                             {"sourcePath", (tmp / "z.gif").string()},
                             {"fileName", "z.gif"}}));
  EXPECT_EQ(json::parse(to_json(*r).dump())["files"][0],
            json({{"sourcePath", (tmp / "x.jpeg").string()}, {"outputPath", (out / "x.jpg").string()},
                  {"fileName", "x.jpeg"}}));
}

// A raw fixture under a .CR3 name and a JPEG share the stem IMG_1. The first keeps IMG_1.jpg and
// the second gets _1, while file_name still shows each source name.
TEST_F(DirectUpload, SameStemsGetNumberedAndKeepTheirFileNames) {
  testing::write_dng(tmp / "IMG_1.CR3", {});
  write_file(tmp / "IMG_1.JPG", testing::make_jpeg(64, 48));
  auto r = prepare_direct_upload(picked({tmp / "IMG_1.CR3", tmp / "IMG_1.JPG"}, true, 80), area, {});
  ASSERT_TRUE(r) << r.message();
  ASSERT_EQ(r->files.size(), 2u);
  EXPECT_EQ(fs::path(r->files[0].output_path).filename(), "IMG_1.jpg");
  EXPECT_EQ(fs::path(r->files[1].output_path).filename(), "IMG_1_1.jpg");
  EXPECT_EQ(r->files[0].file_name, "IMG_1.CR3");
  EXPECT_EQ(r->files[1].file_name, "IMG_1.JPG");
}

TEST_F(DirectUpload, UnreadableOrUnpickedFilesOnlyLeaveNoFolder) {
  write_file(tmp / "broken.tif", "not a tiff");
  write_file(tmp / "gone.jpg", testing::make_jpeg(16, 16));
  write_file(tmp / "secret.jpg", testing::make_jpeg(16, 16));
  // broken.tif cannot be decoded, gone.jpg is deleted after being picked, and secret.jpg is added
  // unregistered. No file can be prepared, so the whole request fails.
  PrepareDirectUploadRequest request = picked({tmp / "broken.tif", tmp / "gone.jpg"}, false, 80);
  fs::remove(tmp / "gone.jpg");
  request.paths.push_back((tmp / "secret.jpg").string());  // never scanned nor inspected
  auto r = prepare_direct_upload(request, area, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "Could not prepare photos for upload.");
  // No partial output stays behind in the per-user folder, which is named from the identifier and
  // the effective user id.
  EXPECT_TRUE(fs::is_empty(tmp / "sys" / (std::string(LUMVANE_IDENTIFIER) + "-" + std::to_string(::geteuid()))));

  // An empty path list is refused with its own message.
  auto none = prepare_direct_upload({{}, {true, 80}}, area, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), "No photos to upload.");
}

TEST_F(DirectUpload, EstimateScalesByHowMuchTheSamplesShrink) {
  // Noise compresses badly at quality 100 and well at quality 1.
  const std::string big = testing::make_jpeg(testing::textured_image(256, 256), 100);
  std::vector<fs::path> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(tmp / ("p" + std::to_string(i) + ".jpg"));
    write_file(files.back(), big);
  }
  // Without compression the estimate is the exact sum of the source sizes.
  const std::uint64_t total = 10 * big.size();
  auto off = estimate_direct_upload(picked(files, false, 1), area);
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, total);

  auto on = estimate_direct_upload(picked(files, true, 1), area);
  ASSERT_TRUE(on) << on.message();
  // What three samples shrink to, scaled over all ten.
  testing::TempDir probe;
  auto sample = prepare_upload_file(files[0], probe.path(), true, 1);
  ASSERT_TRUE(sample);
  const std::uint64_t shrunk = fs::file_size(*sample);
  EXPECT_LT(shrunk, big.size());
  // All ten files are identical, so every sample shrinks to shrunk. With total = 10 * S, total * 3
  // * shrunk / (3 * S) gives 10 * shrunk, with the multiplication done before the integer
  // division.
  EXPECT_EQ(*on, total * (3 * shrunk) / (3 * big.size()));
  // Sampling leaves no files in the per-user folder.
  EXPECT_TRUE(fs::is_empty(tmp / "sys" / (std::string(LUMVANE_IDENTIFIER) + "-" + std::to_string(::geteuid()))));

  auto empty = estimate_direct_upload({{}, {true, 80}}, area);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, 0u);
  // An unregistered path adds nothing, so the estimate is zero rather than an error.
  auto unpicked = estimate_direct_upload({{(tmp / "nowhere.jpg").string()}, {true, 80}}, area);
  ASSERT_TRUE(unpicked);
  EXPECT_EQ(*unpicked, 0u);
}

}  // namespace
}  // namespace lumvane::exporting
