/*
 * Drives patch_xmp_sidecar through the file system: no file for an empty patch, the new-packet
 * template for missing or blank sidecars, a rename under the stem for raw photos, refusal with
 * exact messages, folder creation, and per-path serialisation of writers. It also covers the
 * export copies of a photo and its sidecar, and the mapping from a cull outcome to a rating and
 * label patch.
 */
#include "cull/xmp/sidecar_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "cull/xmp/sidecar_copy.h"
#include "cull/xmp/xmp_packet.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::cull {
namespace {

using testing::read_file;
using testing::write_file;

SidecarPatch rating_label(std::uint8_t rating, const std::string& label) {
  SidecarPatch p;
  p.rating = rating;
  p.label = label;
  return p;
}

// Sorted, so tests can compare directory listings without depending on the order of
// directory_iterator.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps the permission bits together with the setuid, setgid and sticky bits, so a test can
// compare them against 0644 or 0640.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Neither the empty patch nor a patch holding only an empty keyword list counts as work: both
// succeed and leave the folder empty.
TEST(SidecarWriter, APatchWithoutWorkCreatesNoFile) {
  testing::TempDir dir;
  SidecarPatch only_empty_keywords;
  only_empty_keywords.keywords = std::vector<std::string>{};
  for (const SidecarPatch& p : {SidecarPatch{}, only_empty_keywords}) {
    ASSERT_TRUE(patch_xmp_sidecar(dir / "A.jpg", p));
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// A sidecar the patch creates gets mode 0644. A whitespace-only sidecar is replaced by the same
// template, keeps its 0640 mode, and leaves no temporary file next to it.
TEST(SidecarWriter, NewSidecarsAndWhiteSpaceOnlyOnesGetTheTemplate) {
  testing::TempDir dir;
  const SidecarPatch patch = rating_label(4, "Green");
  ASSERT_TRUE(patch_xmp_sidecar(dir / "A.NEF", patch));
  EXPECT_EQ(read_file(dir / "A.xmp"), build_new_packet(patch));
  EXPECT_EQ(mode_of(dir / "A.xmp"), 0644U);

  write_file(dir / "W.jpg.xmp", " \r\n\t\n");
  ::chmod((dir / "W.jpg.xmp").c_str(), 0640);
  ASSERT_TRUE(patch_xmp_sidecar(dir / "W.jpg", patch));
  EXPECT_EQ(read_file(dir / "W.jpg.xmp"), build_new_packet(patch));
  EXPECT_EQ(mode_of(dir / "W.jpg.xmp"), 0640U) << "a replaced sidecar keeps its mode";
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"A.xmp", "W.jpg.xmp"})) << "no temporary file is left";
}

// Only B.CR2.xmp exists, so it is read but left byte for byte, and the patched text goes to B.xmp.
// The BOM and CRLF survive, and Rating is replaced in place. The Label is appended before the
// self-closing slash with "\n" and three spaces, not "\r\n".
TEST(SidecarWriter, ARawPhotoWithOnlyTheAppendedSidecarIsWrittenUnderTheStem) {
  testing::TempDir dir;
  const std::string original =
      "\xEF\xBB\xBF<x:xmpmeta xmlns:x='adobe:ns:meta/'>\r\n<rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\r\n<rdf:Description rdf:about=''\r\n"
      " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='2'/>\r\n</rdf:RDF>\r\n</x:xmpmeta>\r\n";
  write_file(dir / "B.CR2.xmp", original);
  ASSERT_TRUE(patch_xmp_sidecar(dir / "B.CR2", rating_label(5, "Green")));
  EXPECT_EQ(read_file(dir / "B.CR2.xmp"), original);
  EXPECT_EQ(read_file(dir / "B.xmp"),
            "\xEF\xBB\xBF<x:xmpmeta xmlns:x='adobe:ns:meta/'>\r\n<rdf:RDF "
            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\r\n<rdf:Description rdf:about=''\r\n"
            " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='5'\n   xmp:Label=\"Green\"/>\r\n</rdf:RDF>\r\n"
            "</x:xmpmeta>\r\n");
}

// Each of these sidecars is refused with a Status whose message is compared exactly, and the file
// keeps its bytes. DOCTYPE is detected in either case. Only the UTF-8 error leaves the path out of
// the message.
TEST(SidecarWriter, SidecarsThatCannotBeEditedSafelyAreLeftUntouched) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // after the sidecar's path, when it names one
    bool names_path;
  };
  const Case cases[] = {
      {"doctype",
       "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x:xmpmeta><rdf:RDF><rdf:Description/></rdf:RDF></x:xmpmeta>",
       "XMP sidecar declares a DOCTYPE and was left unchanged: ", true},
      {"lower-case doctype", "<!doctype x><rdf:RDF><rdf:Description/></rdf:RDF>",
       "XMP sidecar declares a DOCTYPE and was left unchanged: ", true},
      {"broken markup", "<rdf:RDF><rdf:Description rdf:about=\"unclosed></rdf:RDF>",
       "XMP sidecar is not well-formed and was left unchanged: ", true},
      {"mismatched end tag", "<rdf:RDF><rdf:Description></rdf:RDF>",
       "XMP sidecar is not well-formed and was left unchanged: ", true},
      {"not UTF-8", "<rdf:RDF>\xff\xfe</rdf:RDF>", "file is not valid UTF-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path photo = dir / (std::string(c.name) + ".jpg");
    const std::filesystem::path sidecar = dir / (std::string(c.name) + ".jpg.xmp");
    write_file(sidecar, c.content);
    const Status s = patch_xmp_sidecar(photo, rating_label(1, "Red"));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), c.names_path ? c.error + sidecar.string() : c.error);
    EXPECT_EQ(read_file(sidecar), c.content);
  }

  const std::filesystem::path big = dir / "big.jpg.xmp";
  write_file(big, "<rdf:RDF/>");
  // resize_file makes the file one byte over kMaxSidecarBytes, so it is refused by size and its
  // length is unchanged afterwards.
  std::filesystem::resize_file(big, kMaxSidecarBytes + 1);  // sparse: no disk is used
  const Status s = patch_xmp_sidecar(dir / "big.jpg", rating_label(1, "Red"));
  EXPECT_EQ(s.message(), "XMP sidecar is larger than 64 MiB and was left unchanged: " + big.string());
  EXPECT_EQ(std::filesystem::file_size(big), kMaxSidecarBytes + 1);
}

TEST(SidecarWriter, AFolderThatCannotBeWrittenFailsWithTheSystemText) {
  testing::TempDir dir;
  write_file(dir / "file", "x");
  // The parent "file" is a regular file, so making the sidecar fails with the system's ENOTDIR
  // text in the "(os error 20)" form.
  const Status s = patch_xmp_sidecar(dir / "file" / "A.jpg", rating_label(3, "Blue"));
  EXPECT_EQ(s.message(), "Not a directory (os error 20)");
}

TEST(SidecarWriter, MissingFoldersOfTheTargetAreMade) {
  testing::TempDir dir;
  // Neither "a" nor "a/b" exists beforehand, and both are created before the sidecar is written.
  ASSERT_TRUE(patch_xmp_sidecar(dir / "a" / "b" / "A.jpg", rating_label(3, "Blue")));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "a" / "b" / "A.jpg.xmp"));
}

// Each writer reads, edits and renames; without serialising them per path
// one writer's rename would drop another's property.
TEST(SidecarWriter, ConcurrentWritesOfOneSidecarKeepEveryProperty) {
  testing::TempDir dir;
  const std::filesystem::path photo = dir / "C.dng";
  // 8 writers times 4 rounds gives 32 distinct attributes on one sidecar. The jthreads join when
  // the block ends, before the file is read.
  constexpr int kWriters = 8;
  constexpr int kRounds = 4;
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int r = 0; r < kRounds; ++r) {
          SidecarPatch p;
          p.attributes["lumvane:W" + std::to_string(w) + "R" + std::to_string(r)] = "1";
          ASSERT_TRUE(patch_xmp_sidecar(photo, p));
        }
      });
    }
  }
  const std::string text = read_file(dir / "C.xmp");
  for (int w = 0; w < kWriters; ++w) {
    for (int r = 0; r < kRounds; ++r) {
      // Each writer and round pair must appear as its own attribute with value "1". Losing any one
      // of them means a lost update.
      const std::string attr = "lumvane:W" + std::to_string(w) + "R" + std::to_string(r) + "=\"1\"";
      EXPECT_NE(text.find(attr), std::string::npos) << attr;
    }
  }
}

// The raw photo's sidecar B.xmp follows the new stem as B2.xmp, and the missing folders "out/x"
// are created. J.jpg has no sidecar, so none is made for it. copy_original_file overwrites an
// existing destination and leaves only the expected names in "out".
TEST(SidecarCopy, OriginalAndSidecarGoToTheDestinationNames) {
  testing::TempDir dir;
  write_file(dir / "B.CR2", "raw bytes");
  write_file(dir / "B.xmp", "sidecar");
  ASSERT_TRUE(copy_sidecar_to_export(dir / "B.CR2", dir / "out" / "x" / "B2.CR2"));
  EXPECT_EQ(read_file(dir / "out" / "x" / "B2.CR2"), "raw bytes");
  EXPECT_EQ(read_file(dir / "out" / "x" / "B2.xmp"), "sidecar");

  write_file(dir / "J.jpg", "jpeg");
  ASSERT_TRUE(copy_sidecar_to_export(dir / "J.jpg", dir / "out" / "J.jpg"));
  EXPECT_EQ(read_file(dir / "out" / "J.jpg"), "jpeg");
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "J.jpg.xmp"));

  write_file(dir / "out" / "J.jpg", "older");
  ASSERT_TRUE(copy_original_file(dir / "J.jpg", dir / "out" / "J.jpg"));
  EXPECT_EQ(read_file(dir / "out" / "J.jpg"), "jpeg");
  EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"J.jpg", "x"}));
}

// A missing source gets the "Failed to copy original:" prefix. A parent that is a regular file
// gives the bare ENOTDIR text. A destination sidecar path that is a directory gets the "Failed to
// copy XMP sidecar:" prefix.
TEST(SidecarCopy, ErrorsNameWhatCouldNotBeCopied) {
  testing::TempDir dir;
  EXPECT_EQ(copy_original_file(dir / "missing.jpg", dir / "out" / "m.jpg").message(),
            "Failed to copy original: No such file or directory (os error 2)");
  write_file(dir / "file", "x");
  EXPECT_EQ(copy_original_file(dir / "file", dir / "file" / "m.jpg").message(), "Not a directory (os error 20)");

  write_file(dir / "S.jpg", "jpeg");
  write_file(dir / "S.jpg.xmp", "sidecar");
  std::filesystem::create_directories(dir / "out" / "S.jpg.xmp");
  EXPECT_EQ(copy_sidecar_to_export(dir / "S.jpg", dir / "out" / "S.jpg").message(),
            "Failed to copy XMP sidecar: Is a directory (os error 21)");
}

// A known outcome picks the label: "selected" gives Green, "review" gives Blue after trimming and
// ignoring case, and "rejected" or "closed_eyes" give Red. An empty or unknown outcome takes the
// label from the rating: 0–1 gives Red, 2–3 gives Blue and 4–5 gives Green. Ratings above 5 become
// 5, as in 7 → 5 and 255 → 5. The patch never sets title, description or keywords.
TEST(OutcomeToSidecarPatch, TheOutcomeChoosesTheLabelElseTheRatingDoes) {
  struct Case {
    std::uint8_t rating;
    const char* outcome;
    std::uint8_t want_rating;
    const char* want_label;
  };
  const Case cases[] = {{7, "selected", 5, "Green"}, {3, "  REVIEW ", 3, "Blue"}, {5, "rejected", 5, "Red"},
                        {0, "selected", 0, "Green"}, {4, "", 4, "Green"},         {1, "closed_eyes", 1, "Red"},
                        {0, "", 0, "Red"},           {2, "", 2, "Blue"},          {3, "x", 3, "Blue"},
                        {255, "", 5, "Green"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rating) + " " + c.outcome);
    const SidecarPatch p = outcome_to_sidecar_patch(c.rating, c.outcome);
    EXPECT_EQ(p.rating, c.want_rating);
    EXPECT_EQ(p.label, c.want_label);
    EXPECT_FALSE(p.title || p.description || p.keywords);
  }
}

}  // namespace
}  // namespace lumvane::cull
