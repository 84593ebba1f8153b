/*
 * Tests read_local_file_chunk and stat_local_file against an UploadArea, with files placed in a
 * folder the area created. Each case checks either the bytes returned or the exact error text. The
 * second test lists one picked file and shows that a file beside it, never given to the area, is
 * reported as not found instead of being read.
 */
#include "export/local_file_access.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::exporting {
namespace {

namespace fs = std::filesystem;

TEST(LocalFileAccess, ChunksAndSizesFollowTheirRules) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "sys");
  UploadArea area(tmp / "sys");
  auto folder = area.create_folder(kGalleryUploadPrefix);
  ASSERT_TRUE(folder);
  std::string thousand(1000, '\0');
  // Byte i holds i*7 cut to a char, so a read shifted by fewer than 256 bytes returns different
  // bytes. For example, offset 10 holds 70.
  for (std::size_t i = 0; i < thousand.size(); ++i) thousand[i] = static_cast<char>(i * 7);
  const std::string file = (*folder / "a.jpg").string();
  testing::write_file(file, thousand);
  // A file of exactly kMaxLocalChunkBytes lets the cases read right at the limit and one byte past
  // it.
  testing::write_file(*folder / "big.bin", std::string(kMaxLocalChunkBytes, 'b'));
  testing::write_file(*folder / "empty.jpg", "");
  const std::string missing = (*folder / "missing.jpg").string();
  const std::string big = (*folder / "big.bin").string();

  struct Case {
    const char* name;
    std::string path;
    std::uint64_t offset;
    std::uint64_t length;
    std::string want;  // the bytes, or the error text
    bool ok;
  };
  const std::string prefix = "read_local_file_chunk: ";
  // A zero length succeeds even on a missing path. The length limit is reported without a path,
  // while range, overflow and not-found errors name the file. 999+2 = 1001 exceeds the 1000-byte
  // size, and the largest 64-bit offset plus 1 wraps around.
  const Case cases[] = {
      {"length 0 on a missing path", missing, 5, 0, "", true},
      {"whole file", file, 0, 1000, thousand, true},
      {"middle", file, 10, 5, thousand.substr(10, 5), true},
      {"16 MiB", big, 0, kMaxLocalChunkBytes, std::string(kMaxLocalChunkBytes, 'b'), true},
      {"one past 16 MiB", big, 0, kMaxLocalChunkBytes + 1, prefix + "length 16777217 exceeds max 16777216", false},
      {"past the end", file, 999, 2, prefix + "range 999..1001 exceeds file size 1000 for " + file, false},
      {"overflow", file, 18446744073709551615ULL, 1, prefix + "offset+length overflow for " + file, false},
      {"missing", missing, 0, 1, prefix + "file not found: " + missing, false},
      {"a folder", folder->string(), 0, 1, prefix + "file not found: " + folder->string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_local_file_chunk(area, c.path, c.offset, c.length);
    // ASSERT ends the case on a wrong outcome, so the next line never dereferences a failed
    // result.
    ASSERT_EQ(r.is_ok(), c.ok) << (r ? "" : r.message());
    // The same want field is compared against the bytes on success and against the message on
    // failure.
    EXPECT_EQ(r ? *r : r.message(), c.want);
  }

  EXPECT_EQ(*stat_local_file(area, file), 1000u);
  EXPECT_EQ(*stat_local_file(area, (*folder / "empty.jpg").string()), 0u);
  // stat refuses a folder just as the chunk read does, with the same not-found wording.
  EXPECT_EQ(stat_local_file(area, folder->string()).message(), "stat_local_file: file not found: " + folder->string());
}

TEST(LocalFileAccess, FilesOutsideWhatTheUploadsWereGivenAreAnsweredAsMissing) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "sys");
  UploadArea area(tmp / "sys");
  testing::write_file(tmp / "lumvane.db", "catalogue");
  testing::write_file(tmp / "picked.jpg", "photo");
  // Only this file is listed, so the database file beside it stays unknown to the area.
  area.list_file(tmp / "picked.jpg");
  const std::string secret = (tmp / "lumvane.db").string();
  EXPECT_EQ(stat_local_file(area, secret).message(), "stat_local_file: file not found: " + secret);
  EXPECT_EQ(read_local_file_chunk(area, secret, 0, 1).message(), "read_local_file_chunk: file not found: " + secret);
  EXPECT_EQ(*read_local_file_chunk(area, (tmp / "picked.jpg").string(), 0, 5), "photo");
}

}  // namespace
}  // namespace lumvane::exporting
