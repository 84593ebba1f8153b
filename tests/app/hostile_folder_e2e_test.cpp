// The real program on a hostile photo folder: files of a few hundred bytes
// that claim gigapixels, a sparse 8 GiB JPEG, FIFOs and a device named like
// photos. The import finishes, every zoom answers with a clear text, the
// memory stays under a gigabyte above idle, and the program exits at the
// end of its input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/sql_exec.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A field of /proc/<pid>/status in bytes ("VmRSS", "VmHWM").
std::uint64_t proc_status_bytes(int pid, const std::string& field) {
  // Each status line reads "Field:   N kB". stoull skips the leading spaces and stops at " kB",
  // and the result is scaled by 1024. It gives 0 when the field is absent or the file cannot be
  // read.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // rfind at position 0 tests only whether the line starts with "Field:".
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Writes a real 16x8 TIFF, reads it back and deletes it, then rewrites tags 256 and 257 (the TIFF
// width and length) so that the same few bytes claim a huge image.
std::string tiff_claiming(const fs::path& work, std::uint32_t width, std::uint32_t height) {
  testing::write_tiff(work / "x.tif", testing::gradient_image(16, 8));
  std::string tiff = testing::read_file(work / "x.tif");
  fs::remove(work / "x.tif");
  EXPECT_TRUE(testing::patch_tiff_tag(tiff, 256, width) && testing::patch_tiff_tag(tiff, 257, height));
  return tiff;
}

// A window covering the whole frame, with the output capped at 2048 on its longer edge.
json zoom_request(std::int64_t album_id, const fs::path& photo) {
  return {{"request",
           {{"albumId", album_id}, {"filePath", photo.string()}, {"x", 0.0}, {"y", 0.0}, {"width", 1.0},
            {"height", 1.0}, {"maxEdge", 2048}}}};
}

TEST(HostileFolderE2E, ImportAndZoomStayUnderAGigabyteWithAClearErrorForEachFile) {
  testing::TempDir data;
  const fs::path photos = data / "shoot";
  fs::create_directories(photos / "day2");
  const auto small = testing::textured_image(64, 48);
  // Each "claims" file holds a small valid image whose header claims enormous dimensions.
  testing::write_file(photos / "claims.png",
                      testing::with_png_size(testing::make_png(testing::solid_image(4, 4, 9, 9, 9)), 22000, 22000));
  const std::string progressive = testing::with_jpeg_frame_size(testing::make_progressive_jpeg(small), 22000, 22000);
  testing::write_file(photos / "claims-prog.jpg", progressive);
  testing::write_file(photos / "claims.jpg", testing::with_jpeg_frame_size(testing::make_jpeg(small), 22000, 22000));
  testing::write_file(photos / "claims.tif", tiff_claiming(data.path(), 20000, 20000));
  testing::write_file(photos / "claims.webp",
                      testing::with_webp_lossless_size(testing::make_webp(testing::solid_image(8, 8, 1, 2, 3)),
                                                       16383, 16383));
  // A real JPEG head, then nothing but a hole to 8 GiB.
  testing::write_file(photos / "big.jpg", testing::make_jpeg(small));
  // Extends the file to 8<<30 = 8589934592 bytes, the size quoted in its reject below.
  fs::resize_file(photos / "big.jpg", std::uint64_t{8} << 30);
  testing::write_file(photos / "good.jpg", testing::make_jpeg(testing::textured_image(640, 480)));
  testing::write_file(photos / "later-fifo.jpg", testing::make_jpeg(small));
  testing::write_file(photos / "later-device.jpg", testing::make_jpeg(small));
  // Five FIFOs, one of them in a subfolder. Opening one for reading blocks until a writer appears,
  // so the import must not queue them.
  for (const fs::path& fifo : {photos / "pipe1.jpg", photos / "pipe2.jpg", photos / "pipe3.jpg",
                               photos / "pipe4.jpg", photos / "day2" / "pipe5.jpg"}) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }

  testing::StdioSession session(data.path());
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  // Resident size after sign-in and before the import, the baseline for the memory check.
  const std::uint64_t idle = proc_status_bytes(session.pid(), "VmRSS");
  ASSERT_GT(idle, 0u);

  const json created = session.create_album("Hostile", photos);
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  const json complete = session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; },
                                           std::chrono::seconds(120));
  // Nine regular files: five "claims" files, big, good and the two "later" photos.
  ASSERT_FALSE(complete.is_null()) << "the import never finished";
  // The FIFOs were never queued: nine regular files.
  EXPECT_EQ(complete["payload"]["discovered"], 9);

  // Photos swapped after the import for things that are not files.
  fs::remove(photos / "later-fifo.jpg");
  // After the import, one photo becomes a FIFO and another a symlink to /dev/zero, so the zoom
  // must check the file type when it reads, not rely on the import.
  ASSERT_EQ(::mkfifo((photos / "later-fifo.jpg").c_str(), 0600), 0);
  fs::remove(photos / "later-device.jpg");
  fs::create_symlink("/dev/zero", photos / "later-device.jpg");

  struct Zoom {
    const char* name;
    std::string reject;  // empty: answered with a window or "unsupported"
  };
  // The progressive JPEG's reject quotes its real byte count, while claims.png and good.jpg must
  // resolve.
  const Zoom zooms[] = {
      {"claims-prog.jpg",
       "JPEG data missing: " + std::to_string(progressive.size()) + " bytes cannot hold a 22000x22000 image"},
      {"big.jpg", "file too large to read whole: 8589934592 bytes (limit 268435456)"},
      {"later-fifo.jpg", "not a regular file (a FIFO)"},
      {"later-device.jpg", "not a regular file (a device)"},
      {"good.jpg", ""},
      {"claims.png", ""},
  };
  for (const Zoom& z : zooms) {
    SCOPED_TRACE(z.name);
    const json answer = session.call("request_zoom_window_cmd", zoom_request(album_id, photos / z.name),
                                     std::chrono::seconds(60));
    ASSERT_FALSE(answer.is_null()) << "no answer";
    if (z.reject.empty()) {
      EXPECT_TRUE(answer.contains("resolve")) << answer.dump();
    } else {
      // Compared as dumps, so a missing reject (null) or a non-string one prints readably when the
      // check fails.
      EXPECT_EQ(answer.value("reject", json()).dump(), json(z.reject).dump());
    }
  }
  // VmHWM is the peak resident size, never below an earlier VmRSS, so peak minus idle cannot go
  // negative. The limit is 1<<30 bytes.
  const std::uint64_t peak = proc_status_bytes(session.pid(), "VmHWM");
  EXPECT_LT(peak - idle, std::uint64_t{1} << 30) << "idle " << (idle >> 20) << " MiB, peak " << (peak >> 20) << " MiB";

  // The album still reaches "ready" despite every bad file.
  const fs::path db_file = data / "data" / "com.lumvane.ai" / "lumvane.db";
  EXPECT_EQ(testing::query_rows(db_file, "SELECT status FROM albums WHERE id = " + std::to_string(album_id)),
            (std::vector<std::string>{"ready"}));
  EXPECT_EQ(session.finish(), 0) << "the program must exit at the end of its input";
}

}  // namespace
}  // namespace lumvane
