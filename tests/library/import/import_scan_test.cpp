/*
 * Unit tests for the import scan pieces: the folder walk and its filters, ScannedFiles' batching
 * and seed hand-off, per-file validation and the head hash, plus the worker-count and
 * final-processed formulas. scan_names runs scan_album_folder and returns sorted paths relative to
 * the root, so results do not depend on directory order. The hash test checks hash_file_head
 * against the external b3sum tool run on a file built to hold the expected input bytes.
 */
#include "library/import/import_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "base/utf8.h"
#include "library/import/import_run_state.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::library {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// The visitor returns true for every path. The optional error slot is passed through so tests can
// see why a root could not be listed.
std::vector<std::string> scan_names(const fs::path& root, bool include_subfolders,
                                    std::optional<std::string>* error = nullptr) {
  std::vector<std::string> names;
  scan_album_folder(
      root, include_subfolders,
      [&](const fs::path& p) {
        names.push_back(p.lexically_relative(root).string());
        return true;
      },
      error);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(QualityWorkerCount, IsTwoFewerThanTheMachineClampedToFourToEight) {
  struct Case {
    std::optional<unsigned> parallelism;
    int want;
  };
  // Each case equals the parallelism minus two, clamped to 4..8: 7 gives 5, 10 gives 8, 1 gives 4,
  // and unknown gives 4.
  const Case cases[] = {{1, 4}, {6, 4}, {7, 5}, {10, 8}, {64, 8}, {std::nullopt, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parallelism ? std::to_string(*c.parallelism) : "unknown");
    EXPECT_EQ(quality_worker_count_for(c.parallelism), c.want);
  }
}

TEST(FinalProcessed, NeverFallsShortOfWhatTheStagesAccountedFor) {
  struct Case {
    std::int64_t d, p, v, i, want;
  };
  // Each case equals max(processed, min(discovered, valid + invalid)). For example, 10, 7, 6, 2
  // gives max(7, min(10, 8)) = 8.
  const Case cases[] = {{10, 7, 8, 2, 10}, {10, 7, 6, 2, 8}, {10, 7, 9, 3, 10}, {10, 10, 0, 0, 10}, {10, 12, 1, 1, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.d) + " " + std::to_string(c.p) + " " + std::to_string(c.v) + " " +
                 std::to_string(c.i));
    EXPECT_EQ(final_processed(c.d, c.p, c.v, c.i), c.want);
  }
}

TEST(ScannedFiles, FlushesPendingRowsByHundredsAndSeedsTheFirstSixtyOnce) {
  struct Case {
    int files;
    std::vector<std::size_t> batches;
    std::size_t seeds;
    int seeds_handed_after_file;  // the count of files added when the seeds were handed
  };
  // 250 files flush as 100, 100 and then 50 at finish. The first 60 paths are seeds, handed once
  // when the 60th is added. With 59 files the seeds are handed only at finish, and zero files give
  // no batch and no seeds.
  const Case cases[] = {{250, {100, 100, 50}, 60, 60}, {60, {60}, 60, 60}, {59, {59}, 59, -1}, {0, {}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    std::vector<std::size_t> batches;
    std::vector<std::vector<std::string>> seeds;
    int added = 0;
    int handed_at = 0;
    ScannedFiles files([&](std::vector<db::PendingPhotoFile> b) { batches.push_back(b.size()); },
                       [&](const std::vector<std::string>& s) {
                         seeds.push_back(s);
                         handed_at = added;
                       });
    // The seed callback records the running count. It is set to -1 before finish, so a hand-off
    // made during finish shows as -1.
    for (added = 1; added <= c.files; ++added) (void)files.add("/shoot/IMG_" + std::to_string(added) + ".jpg");
    added = -1;
    files.finish();
    EXPECT_EQ(batches, c.batches);
    EXPECT_EQ(files.count(), static_cast<std::uint64_t>(c.files));
    if (c.seeds == 0) {
      EXPECT_TRUE(seeds.empty());
      continue;
    }
    ASSERT_EQ(seeds.size(), 1u);
    ASSERT_EQ(seeds[0].size(), c.seeds);
    EXPECT_EQ(seeds[0].front(), "/shoot/IMG_1.jpg");
    EXPECT_EQ(seeds[0].back(), "/shoot/IMG_" + std::to_string(c.seeds) + ".jpg");
    EXPECT_EQ(handed_at, c.seeds_handed_after_file);
  }
}

TEST(ScannedFiles, RecordsNameUpperCaseFormatAndSize) {
  testing::TempDir dir;
  write_file(dir / "IMG_0001.cr2", "raw-bytes");
  std::vector<db::PendingPhotoFile> got;
  ScannedFiles files([&](std::vector<db::PendingPhotoFile> b) { got = std::move(b); },
                     [](const std::vector<std::string>&) {});
  ScanItem item = files.add(dir / "IMG_0001.cr2");
  (void)files.add(dir / "gone.jpg");
  files.finish();
  EXPECT_FALSE(item.name_not_utf8);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].file_path, (dir / "IMG_0001.cr2").string());
  EXPECT_EQ(got[0].file_name, "IMG_0001.cr2");
  // The format is the extension upper-cased.
  EXPECT_EQ(got[0].format, "CR2");
  EXPECT_EQ(got[0].file_size, 9);
  EXPECT_EQ(got[1].file_size, 0);
}

TEST(ScanAlbumFolder, SkipsAppleDoubleFilesUnsupportedTypesAndFilesWithoutExtension) {
  testing::TempDir dir;
  // AppleDouble "._" names, including the bare "._", unsupported extensions and names without an
  // extension are all skipped.
  for (const char* name : {"IMG_0001.JPG", "._IMG_0001.JPG", "notes.txt", "README", "IMG_0002.cr2", "._"}) {
    write_file(dir / name, "x");
  }
  EXPECT_EQ(scan_names(dir.path(), true), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.cr2"}));
}

TEST(ScanAlbumFolder, FollowsLinksAtTheTopLevelOnlyAndWalksSubfoldersOnlyWhenAsked) {
  testing::TempDir dir;
  const fs::path root = dir / "root";
  fs::create_directories(root / "day2");
  write_file(dir / "outside.jpg", "x");
  write_file(root / "a.jpg", "x");
  write_file(root / "day2" / "b.jpg", "x");
  fs::create_symlink(dir / "outside.jpg", root / "link.jpg");
  fs::create_directory_symlink(root / "day2", root / "linked-dir");
  // When subfolders are walked, neither the file link nor the directory link is listed; only the
  // real subfolder's file appears.
  EXPECT_EQ(scan_names(root, true), (std::vector<std::string>{"a.jpg", "day2/b.jpg"}));
  // Without subfolders, the top-level file link is listed, and day2 is not entered.
  EXPECT_EQ(scan_names(root, false), (std::vector<std::string>{"a.jpg", "link.jpg"}));
}

// A FIFO named like a photo would block every stage that opens it; a
// device would feed it endless bytes. Neither reaches a queue.
TEST(ScanAlbumFolder, VisitsRegularFilesOnlyAndTheValidatorRefusesAnythingElse) {
  testing::TempDir dir;
  const fs::path root = dir / "root";
  fs::create_directories(root / "day2");
  write_file(root / "a.jpg", "x");
  ASSERT_EQ(::mkfifo((root / "pipe.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root / "day2" / "pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root / "zero.jpg");
  fs::create_directory(root / "folder.jpg");
  EXPECT_EQ(scan_names(root, true), (std::vector<std::string>{"a.jpg"}));
  EXPECT_EQ(scan_names(root, false), (std::vector<std::string>{"a.jpg"}));
  for (const char* name : {"pipe.jpg", "zero.jpg", "folder.jpg"}) {
    SCOPED_TRACE(name);
    const FileValidation v = validate_import_file(root / name);
    EXPECT_FALSE(v.valid);
    EXPECT_FALSE(v.file_hash.has_value());
    // The head hash also refuses to read anything but a regular file.
    EXPECT_FALSE(hash_file_head(root / name, 10).has_value());
  }
}

TEST(ScanAlbumFolder, ReportsARootThatCannotBeListedButNotAMissingOne) {
  testing::TempDir dir;
  write_file(dir / "file.jpg", "x");
  for (bool subfolders : {true, false}) {
    SCOPED_TRACE(subfolders);
    std::optional<std::string> error;
    EXPECT_TRUE(scan_names(dir / "file.jpg", subfolders, &error).empty());
    // A root that exists but is not a directory reports "Not a directory" whether or not
    // subfolders are walked.
    EXPECT_EQ(error, "Not a directory");
    std::optional<std::string> missing;
    EXPECT_TRUE(scan_names(dir / "missing", subfolders, &missing).empty());
    // A missing root yields no paths and leaves the error unset.
    EXPECT_EQ(missing, std::nullopt);
  }
}

TEST(ScanAlbumFolder, MarksANameThatIsNotUtf8SoItIsNotTakenForAMissingFile) {
  testing::TempDir dir;
  const fs::path odd = dir.path() / std::string("IMG_\xff\xfe.jpg");
  write_file(odd, "jpeg");
  std::vector<ScanItem> items;
  ScannedFiles files([](std::vector<db::PendingPhotoFile>) {}, [](const std::vector<std::string>&) {});
  scan_album_folder(dir.path(), true, [&](const fs::path& p) {
    items.push_back(files.add(p));
    return true;
  }, nullptr);
  ASSERT_EQ(items.size(), 1u);
  // The item is flagged, and its path is turned into valid UTF-8 for storage.
  EXPECT_TRUE(items[0].name_not_utf8);
  EXPECT_TRUE(base::is_valid_utf8(items[0].path));
  // Such a name is stored as "unknown".
  EXPECT_EQ(import_file_name(odd), "unknown");
}

TEST(ValidateImportFile, SortsFilesIntoValidEmptyAndMissing) {
  testing::TempDir dir;
  write_file(dir / "ok.jpg", "0123456789");
  write_file(dir / "empty.jpg", "");
  write_file(dir / "x.heic", "0123");
  struct Case {
    const char* name;
    bool valid, corrupted, decodable;
    std::optional<std::string> format;
    std::uint64_t size;
    bool hashed;
  };
  // An empty file is invalid and corrupted but keeps its format. A vanished one has no format at
  // all, and a HEIC is valid but not decodable.
  const Case cases[] = {
      {"ok.jpg", true, false, true, "JPG", 10, true},
      {"empty.jpg", false, true, false, "JPG", 0, false},
      {"vanished.jpg", false, false, false, std::nullopt, 0, false},
      {"x.heic", true, false, false, "HEIC", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileValidation v = validate_import_file(dir / c.name);
    EXPECT_EQ(v.file_name, c.name);
    EXPECT_EQ(v.valid, c.valid);
    EXPECT_EQ(v.corrupted, c.corrupted);
    EXPECT_EQ(v.decodable, c.decodable);
    EXPECT_EQ(v.format, c.format);
    EXPECT_EQ(v.size, c.size);
    EXPECT_EQ(v.file_hash.has_value(), c.hashed);
    // to_valid_file gives a value exactly when validation said valid.
    EXPECT_EQ(to_valid_file((dir / c.name).string(), v).has_value(), c.valid);
  }
}

std::string b3sum(const fs::path& file) {
  // Runs the b3sum tool with the path in single quotes; --no-names leaves only the hex digest on
  // the line.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("b3sum --no-names '" + file.string() + "'").c_str(), "r"),
                                             ::pclose);
  // An empty string when the tool cannot be started makes the comparisons fail rather than crash.
  if (!pipe) return {};
  std::array<char, 128> buf{};
  std::string out;
  while (std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(HashFileHead, IsBlake3OfTheHeadFollowedByTheSizeInLittleEndian) {
  testing::TempDir dir;
  write_file(dir / "ten.jpg", "0123456789");
  // The expected input is the ten head bytes followed by the size 10 as eight little-endian bytes:
  // 0x0a and seven zeros.
  write_file(dir / "expected", std::string("0123456789") + std::string("\x0a\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(hash_file_head(dir / "ten.jpg", 10), b3sum(dir / "expected"));
  // 64 hex digits is a 32-byte BLAKE3 digest.
  EXPECT_EQ(b3sum(dir / "expected").size(), 64u);
}

TEST(HashFileHead, ReadsOnlyTheFirst64KiBSoEqualHeadsDifferOnlyBySize) {
  testing::TempDir dir;
  const std::string head(kHashHeadBytes, 'h');
  write_file(dir / "a.jpg", head + "tail-a");
  write_file(dir / "b.jpg", head + "tail-b");
  write_file(dir / "c.jpg", head + "longer tail");
  const auto size = [&](const char* n) { return static_cast<std::uint64_t>(fs::file_size(dir / n)); };
  // a and b share the first kHashHeadBytes and have the same size, so the differing tails are
  // never read and their hashes match.
  EXPECT_EQ(hash_file_head(dir / "a.jpg", size("a.jpg")), hash_file_head(dir / "b.jpg", size("b.jpg")));
  // c has the same head but a different size, and the size is part of the hashed input, so its
  // hash differs.
  EXPECT_NE(hash_file_head(dir / "a.jpg", size("a.jpg")), hash_file_head(dir / "c.jpg", size("c.jpg")));
  EXPECT_EQ(hash_file_head(dir / "missing.jpg", 10), std::nullopt);
}

}  // namespace
}  // namespace lumvane::library
