/*
 * Exercises preview generation for photos. generate_preview picks a strategy for each source:
 * promoting an existing fast thumbnail, using an embedded or EXIF JPEG, or a half-size demosaic.
 * It also reports whether the high-quality file was already there. make_thumbnail announces fast
 * thumbnails through the event sink and leaves the rest of the work to the high-quality queue.
 * Fixtures write DNG, JPEG and PNG sources into a temporary directory and check the preview files
 * under its "previews" root for album 1.
 */
#include "thumbnails/thumbnail_generate.h"

#include <gtest/gtest.h>

#include <fstream>

#include <exiv2/exiv2.hpp>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "support/image_fixtures.h"
#include "support/preview_events.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/preview_cache.h"
#include "thumbnails/thumbnail_announce.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

// Writes in binary mode so JPEG bytes pass through untranslated; the temporary stream flushes and
// closes at the end of the statement.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives an empty string when the file can't be read, so a missing preview fails the comparison
// instead of throwing.
std::string read_file(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  return bytes ? *bytes : std::string();
}

// Falls back to 0x0 when the file is missing or not a readable image, so such a case shows up as a
// size mismatch.
std::pair<std::uint32_t, std::uint32_t> jpeg_size(const fs::path& path) {
  return read_image_dimensions(read_file(path)).value_or(std::pair{0u, 0u});
}

// The JPEG with an IFD1 thumbnail holding `thumb`.
std::string with_exif_thumbnail(const std::string& jpeg, const std::string& thumb) {
  init_exif_reader();
  // Opens the JPEG from memory, so writeMetadata rewrites the in-memory copy, which is read back
  // whole below.
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
  image->readMetadata();
  image->exifData()["Exif.Image.Make"] = "Lumvane";
  Exiv2::ExifThumb(image->exifData())
      .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.data()), static_cast<long>(thumb.size()));
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  // Rewinds after writeMetadata so read returns the rewritten file from its first byte.
  io.seek(0, Exiv2::BasicIo::beg);
  Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
  return std::string(reinterpret_cast<const char*>(buf.pData_), static_cast<std::size_t>(buf.size_));
}

// Each test gets its own temporary directory. hq_path and fast_path are the first and second paths
// thumbnail_path gives for album 1. hq_ is built kNotCounted, so jobs queued here leave the global
// pending fast-thumbnail count alone.
class ThumbnailGeneration : public ::testing::Test {
 protected:
  fs::path photo(const std::string& name) { return dir_ / name; }
  fs::path root() { return dir_ / "previews"; }
  fs::path hq_path(const fs::path& source) { return thumbnail_path(root(), 1, source)->first; }
  fs::path fast_path(const fs::path& source) { return thumbnail_path(root(), 1, source)->second; }

  testing::TempDir dir_;
  testing::PreviewEventLog events_;
  // Default-constructed; the announcement test shows writes through it end in the "write channel
  // closed" log line.
  db::WriteSender closed_writer_;
  ThumbnailQueue hq_{PendingCount::kNotCounted};
};

TEST_F(ThumbnailGeneration, RawStrategiesFromFastFileToHalfSize) {
  // A fast thumbnail at full size is promoted byte for byte.
  const fs::path promoted = photo("promote.dng");
  testing::write_dng(promoted, {});
  const std::string fast = testing::make_jpeg(480, 320);
  // The album folder "1" must exist before the fast file is written by hand.
  fs::create_directories(root() / "1");
  write_file(fast_path(promoted), fast);
  // The 480x320 fast file is already full size, so it is copied as the preview. cached is false
  // because the high-quality file is new.
  auto r = generate_preview(root(), 1, promoted);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strategy, "fast-promote");
  EXPECT_FALSE(r->cached);
  EXPECT_EQ(read_file(r->preview_path), fast);

  // A large embedded JPEG makes the fast file first, which is then promoted.
  const fs::path embedded = photo("embedded.dng");
  testing::DngOptions with_preview;
  // Fitting 1600x1066 to a longer side of 480 scales by 0.3, and 1066 × 0.3 = 319.8 rounds to 320.
  with_preview.preview_jpeg = testing::make_jpeg(1600, 1066);
  testing::write_dng(embedded, with_preview);
  r = generate_preview(root(), 1, embedded);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strategy, "jpeg-thumb-promote");
  EXPECT_EQ(jpeg_size(r->preview_path), (std::pair{480u, 320u}));
  // The same call first wrote the fast file from the embedded JPEG, then promoted it unchanged.
  EXPECT_EQ(read_file(r->preview_path), read_file(fast_path(embedded)));

  // Without a fast file (its place is taken), the embedded JPEG is decoded.
  const fs::path blocked = photo("blocked.dng");
  testing::write_dng(blocked, with_preview);
  // A directory with a child now sits at the fast path, so no fast file can be written there and
  // the embedded JPEG is decoded straight into the preview.
  fs::create_directories(fast_path(blocked) / "x");
  r = generate_preview(root(), 1, blocked);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strategy, "jpeg-thumb");
  EXPECT_EQ(jpeg_size(r->preview_path), (std::pair{480u, 320u}));

  // No embedded JPEG: the half-size demosaic, fitted to 480.
  const fs::path bare = photo("bare.dng");
  testing::DngOptions big;
  // With no embedded JPEG, a 1920x1280 sensor fitted to a longer side of 480 gives 480x320.
  big.width = 1920;
  big.height = 1280;
  testing::write_dng(bare, big);
  // Clearing the log first makes back() the line written by this call.
  base::clear_debug_logs();
  r = generate_preview(root(), 1, bare);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strategy, "half-size");
  EXPECT_EQ(jpeg_size(r->preview_path), (std::pair{480u, 320u}));
  auto logs = base::get_debug_logs();
  ASSERT_FALSE(logs.empty());
  // rfind(..., 0) == 0 checks only the prefix, because the timing after "open=" varies.
  EXPECT_EQ(logs.back().message.rfind("[thumb] raw file=" + bare.string() + " via=half-size open=", 0), 0u);

  // Asked again: the file is there.
  r = generate_preview(root(), 1, bare);
  ASSERT_TRUE(r);
  // An existing preview is reported as cached, with no strategy named.
  EXPECT_TRUE(r->cached);
  EXPECT_EQ(r->strategy, std::nullopt);
}

TEST_F(ThumbnailGeneration, SmallFastThumbnailIsNotPromoted) {
  const fs::path raw = photo("small.dng");
  testing::DngOptions o;
  o.width = 960;
  o.height = 640;
  // 160x120 is under the size worth decoding (see the next test), so the half-size path wins. The
  // fast file is still written from the embedded JPEG at 160x120.
  o.preview_jpeg = testing::make_jpeg(160, 120);
  testing::write_dng(raw, o);
  auto r = generate_preview(root(), 1, raw);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strategy, "half-size");
  EXPECT_EQ(jpeg_size(r->preview_path), (std::pair{480u, 320u}));
  EXPECT_EQ(jpeg_size(fast_path(raw)), (std::pair{160u, 120u}));
}

// A width of 480 passes whatever the byte count, and 479 fails even at 90,000 bytes. With both
// sides 0, only more than 50,000 bytes passes. A zero width with a height of 600 passes on 10
// bytes.
TEST(EmbeddedThumbnail, IsDecodedWhenLargeOrUnsizedAndHeavy) {
  struct Case {
    const char* name;
    std::int32_t w, h;
    std::size_t bytes;
    bool want;
  };
  const Case cases[] = {
      {"0x0 with 60,000 bytes", 0, 0, 60'000, true},   {"0x0 with 40,000 bytes", 0, 0, 40'000, false},
      {"0x0 with exactly 50,000", 0, 0, 50'000, false}, {"480 wide", 480, 320, 10, true},
      {"479 wide", 479, 300, 90'000, false},           {"one side 0", 0, 600, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(embedded_thumb_worth_decoding(c.w, c.h, c.bytes), c.want);
  }
}

// A 160x120 EXIF thumbnail is too small, so read_exif_thumbnail gives nothing. make_thumbnail then
// counts an hq fallback, announces nothing and queues the job. The later preview fits 640x480 to
// 480x360 and names no strategy for this JPEG.
TEST_F(ThumbnailGeneration, JpegWithASmallExifThumbnailGoesStraightToTheHqQueue) {
  const fs::path jpg = photo("small-thumb.jpg");
  write_file(jpg, with_exif_thumbnail(testing::make_jpeg(640, 480), testing::make_jpeg(160, 120)));
  EXPECT_EQ(read_exif_thumbnail(jpg), std::nullopt);
  // The metrics are process-wide, so the check compares with the value read before the call.
  const std::uint64_t fallbacks = thumbnail_metrics().hq_fallback.load();
  make_thumbnail(events_.sink(), closed_writer_, root(), hq_, ThumbnailJob{jpg.string(), 1});
  EXPECT_EQ(thumbnail_metrics().hq_fallback.load(), fallbacks + 1);
  EXPECT_TRUE(events_.events().empty());
  EXPECT_EQ(hq_.waiting_jobs(), (std::vector<ThumbnailJob>{{jpg.string(), 1}}));

  auto r = generate_preview(root(), 1, jpg);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strategy, std::nullopt);
  EXPECT_EQ(jpeg_size(r->preview_path), (std::pair{480u, 360u}));
}

// A 320x240 EXIF thumbnail is kept byte for byte as the fast file and announced once with the fast
// path. The high-quality job is still queued afterwards.
TEST_F(ThumbnailGeneration, ExifThumbnailBecomesTheFastThumbnailAndIsAnnounced) {
  const fs::path jpg = photo("thumb.jpg");
  const std::string thumb = testing::make_jpeg(320, 240);
  write_file(jpg, with_exif_thumbnail(testing::make_jpeg(1280, 960), thumb));
  EXPECT_EQ(read_exif_thumbnail(jpg), thumb);
  const std::uint64_t via_exif = thumbnail_metrics().via_exif.load();
  base::clear_debug_logs();
  make_thumbnail(events_.sink(), closed_writer_, root(), hq_, ThumbnailJob{jpg.string(), 1});
  EXPECT_EQ(thumbnail_metrics().via_exif.load(), via_exif + 1);
  auto events = events_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "thumbnail-generated");
  // dump() of an ordered_json is compared, so the key order albumId, filePath, previewPath is part
  // of the check.
  EXPECT_EQ(events[0].payload.dump(), nlohmann::ordered_json({{"albumId", 1},
                                                              {"filePath", jpg.string()},
                                                              {"previewPath", fast_path(jpg).string()}})
                                          .dump());
  EXPECT_EQ(read_file(fast_path(jpg)), thumb);
  EXPECT_EQ(hq_.waiting_jobs().size(), 1u);
  // The writer is gone: the event still went out.
  bool dropped = false;
  // The drop message proves the database write was attempted and lost, while the event above was
  // still sent.
  for (const auto& e : base::get_debug_logs()) dropped |= e.message == "[db] write channel closed; dropping op";
  EXPECT_TRUE(dropped);
}

// A 960x640 PNG fits to 480x320. A JPEG with EXIF orientation 6 comes out upright at 320x480, so
// the rotation is applied to the preview.
TEST_F(ThumbnailGeneration, PngPhotoGetsAnUprightHqThumbnail) {
  const fs::path png = photo("p.png");
  write_file(png, testing::make_png(testing::gradient_image(960, 640)));
  auto r = generate_preview(root(), 1, png);
  ASSERT_TRUE(r);
  EXPECT_EQ(jpeg_size(r->preview_path), (std::pair{480u, 320u}));

  const fs::path turned = photo("turned.jpg");
  write_file(turned, testing::with_exif_orientation(testing::make_jpeg(960, 640), 6));
  r = generate_preview(root(), 1, turned);
  ASSERT_TRUE(r);
  EXPECT_EQ(jpeg_size(r->preview_path), (std::pair{320u, 480u}));
}

// An existing high-quality file is announced once by its own path, nothing is queued, and
// generate_preview reports it as cached.
TEST_F(ThumbnailGeneration, ExistingHqThumbnailIsAnnouncedOnceAndNothingIsQueued) {
  const fs::path jpg = photo("done.jpg");
  write_file(jpg, testing::make_jpeg(64, 48));
  write_file(hq_path(jpg), testing::make_jpeg(48, 36));
  make_thumbnail(events_.sink(), closed_writer_, root(), hq_, ThumbnailJob{jpg.string(), 1});
  auto events = events_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["previewPath"], hq_path(jpg).string());
  EXPECT_TRUE(hq_.waiting_jobs().empty());
  auto r = generate_preview(root(), 1, jpg);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cached);
}

// An unknown extension gets no event, no job and no preview.
TEST_F(ThumbnailGeneration, UnsupportedFileGetsNothing) {
  const fs::path other = photo("notes.xyz");
  write_file(other, "hello");
  make_thumbnail(events_.sink(), closed_writer_, root(), hq_, ThumbnailJob{other.string(), 1});
  EXPECT_TRUE(events_.events().empty());
  EXPECT_TRUE(hq_.waiting_jobs().empty());
  EXPECT_EQ(generate_preview(root(), 1, other), std::nullopt);
}

TEST_F(ThumbnailGeneration, DamagedJpegFailsSilentlyAndLeavesNoFile) {
  const fs::path jpg = photo("cut.jpg");
  // Only the first 200 bytes of a JPEG are kept. The failed decode must leave no high-quality
  // file, or a later call would report it as a cached preview.
  write_file(jpg, testing::make_jpeg(640, 480).substr(0, 200));
  EXPECT_EQ(generate_preview(root(), 1, jpg), std::nullopt);
  EXPECT_FALSE(fs::exists(hq_path(jpg)));
}

}  // namespace
}  // namespace lumvane::thumbnails
