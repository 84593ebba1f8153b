#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::base {
namespace {

namespace fs = std::filesystem;

// A photo folder can hold anything under a photo's name: none of it may
// block a reader or be read whole past its cap.
TEST(RegularFiles, OnlyRegularFilesAreOpenedAndNothingBlocks) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.jpg");
  fs::create_directory(dir / "folder.jpg");
  fs::create_symlink(dir / "pipe.jpg", dir / "link-to-pipe.jpg");
  testing::write_file(dir / "ok.jpg", "0123456789");
  {
    // A sparse file far over the cap is refused from its size alone.
    std::ofstream(dir / "big.jpg").close();
    fs::resize_file(dir / "big.jpg", std::uint64_t{8} << 30);
  }
  struct Case {
    const char* name;
    std::string want;
  };
  const Case cases[] = {
      {"pipe.jpg", "not a regular file (a FIFO)"},
      {"link-to-pipe.jpg", "not a regular file (a FIFO)"},
      {"zero.jpg", "not a regular file (a device)"},
      {"folder.jpg", "not a regular file (a folder)"},
      {"big.jpg", "file too large to read whole: 8589934592 bytes (limit 1048576)"},
      {"missing.jpg", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_regular_file(dir / c.name, 1 << 20).message(), c.want);
  }
  auto ok = read_regular_file(dir / "ok.jpg", 10);
  ASSERT_TRUE(ok) << ok.message();
  EXPECT_EQ(*ok, "0123456789");
  EXPECT_EQ(read_regular_file(dir / "ok.jpg", 9).message(), "file too large to read whole: 10 bytes (limit 9)");

  // The descriptor's name stays the opened file after the path is replaced.
  auto opened = open_regular_file(dir / "ok.jpg");
  ASSERT_TRUE(opened) << opened.message();
  fs::remove(dir / "ok.jpg");
  ASSERT_EQ(::mkfifo((dir / "ok.jpg").c_str(), 0600), 0);
  EXPECT_EQ(testing::read_file(opened->name_of_descriptor()), "0123456789");
}

}  // namespace
}  // namespace lumvane::base
