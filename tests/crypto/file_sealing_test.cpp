/*
 * Tests the wrap-key parser and seal_bytes, which seals an in-memory buffer into the same envelope
 * format that decrypt_file opens. parse_wrap_key turns 64 hex characters into a key, trimming
 * white space around them, and on failure names the length or the first bad character and its
 * position. seal_bytes writes a hidden temporary file beside the target and renames it into place.
 * The tests watch folder creations with inotify, cap the file size in a forked child, and list
 * folders after failures. This checks that only the sealed output appears and that failures leave
 * earlier output and folders as they were.
 */
#include "crypto/file_sealing.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "crypto/envelope.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::crypto {
namespace {

namespace fs = std::filesystem;

// Holds 32 key bytes in hex with mixed case; byte i is characters 2i and 2i+1, so byte 5 is 0x55,
// byte 10 is 0xaa and byte 31 is 0x10.
const std::string kHex = "00112233445566778899aabbccddeeff0123456789ABCDEFfedcba9876543210";

// Makes a view over the string's own storage with no copy. The string must outlive the span, which
// holds here because each call uses it within one full expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The folder's entries, sorted, as one string.
std::string listing(const fs::path& dir) {
  // Sorting makes the result independent of directory order, and each name ends with ';', so an
  // empty folder gives an empty string.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += n + ";";
  return out;
}

TEST(WrapKey, AcceptsEitherCaseAndSurroundingWhiteSpace) {
  auto bare = parse_wrap_key(kHex);
  ASSERT_TRUE(bare) << bare.message();
  EXPECT_EQ((*bare)[0], 0x00);
  EXPECT_EQ((*bare)[5], 0x55);
  EXPECT_EQ((*bare)[10], 0xaa);
  EXPECT_EQ((*bare)[31], 0x10);
  std::string upper = kHex, lower = kHex;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  // Trailing LF and CRLF, spaces and tabs, and multi-byte UTF-8 white space at either end are all
  // stripped, and letter case does not change the parsed bytes.
  for (const std::string& text : {kHex + "\n", kHex + "\r\n", "  " + kHex + " \t", upper, lower,
                                  "\xE3\x80\x80" + kHex + "\xC2\xA0"}) {
    SCOPED_TRACE(text);
    auto k = parse_wrap_key(text);
    ASSERT_TRUE(k) << k.message();
    EXPECT_EQ(*k, *bare);
  }
}

TEST(WrapKey, RefusesWithTheLengthOrTheFirstBadCharacter) {
  // Length is checked first, in bytes after trimming. "0x" plus 64 digits is 66 bytes, and 63
  // digits plus a two-byte character is 65 bytes, so both fail on length rather than as a bad
  // character.
  const std::string length = "wrap key must be 64 hex characters (32 bytes)";
  const std::string bad = "wrap key hex: Invalid character ";
  // Overwrites characters of kHex at the given index while keeping its length at 64, so only the
  // inserted character can be at fault.
  auto with_at = [](std::size_t at, const std::string& what) {
    std::string s = kHex;
    s.replace(at, what.size(), what);
    return s;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", length},
      {"white space only", " \n\t ", length},
      {"63 digits", kHex.substr(1), length},
      {"65 digits", kHex + "0", length},
      {"0x prefix", "0x" + kHex, length},
      {"63 digits and a two-byte character", kHex.substr(1) + "\xC3\xA9", length},
      {"space inside", with_at(32, " "), bad + "' ' at position 32"},
      {"tab inside", with_at(32, "\t"), bad + "'\\t' at position 32"},
      {"g after two leading spaces", "  " + with_at(10, "g"), bad + "'g' at position 10"},
      {"two-byte character shown as Latin-1", kHex.substr(0, 62) + "\xC3\xA9", bad + "'\xC3\x83' at position 62"},
      {"leftmost of two bad pairs", with_at(20, "zz").replace(4, 1, "q"), bad + "'q' at position 4"},
      {"quote", with_at(1, "'"), bad + "'\\'' at position 1"},
      {"backslash", with_at(1, "\\"), bad + "'\\\\' at position 1"},
      {"double quote", with_at(1, "\""), bad + "'\"' at position 1"},
      {"NUL", with_at(1, std::string(1, '\0')), bad + "'\\0' at position 1"},
      {"DEL", with_at(1, "\x7f"), bad + "'\\u{7f}' at position 1"},
      {"soft hyphen byte", with_at(1, "\xad"), bad + "'\\u{ad}' at position 1"},
      {"escape", with_at(1, "\x1b"), bad + "'\\u{1b}' at position 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto k = parse_wrap_key(c.text);
    ASSERT_FALSE(k);
    EXPECT_EQ(k.message(), c.want);
  }
}

// The names of the files created in `dir` while `work` runs.
template <class Work>
std::vector<std::string> files_created_in(const fs::path& dir, Work work) {
  // Watches only for creations directly inside dir. The descriptor is non-blocking, so once work
  // has finished, the read loop drains the queued events and stops at the first read that finds
  // none.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || ::inotify_add_watch(fd, dir.c_str(), IN_CREATE) < 0) throw std::runtime_error("inotify failed");
  work();
  std::vector<std::string> names;
  // Events vary in size, each being the fixed header plus len bytes of padded name, so the cursor
  // advances by both. The alignment keeps the cast to inotify_event valid.
  alignas(inotify_event) char buf[65536];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      if (event->len) names.emplace_back(event->name);
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(fd);
  return names;
}

// An interrupted run once left the plaintext in an owner-only temporary
// file: now the only file made is the sealed output's own temporary copy.
TEST(SealBytes, SealsInMemoryAndRenamesTheOutputIntoPlace) {
  testing::TempDir dir;
  auto key = parse_wrap_key(kHex);
  ASSERT_TRUE(key);
  fs::create_directories(dir / "gen");
  // Seals twice, the second time over the existing output and with an empty plaintext.
  for (const std::string& plain : {std::string("LUMVANE_FIREBASE_PROJECT_ID=p\n"), std::string()}) {
    SCOPED_TRACE(plain);
    // An ASSERT inside the lambda returns only from the lambda, so the checks after it still run
    // on whatever was created.
    auto created = files_created_in(dir / "gen", [&] {
      Status s = seal_bytes(*key, bytes_of(plain), dir / "gen" / "auth_env.lvenv", "auth_env");
      ASSERT_TRUE(s) << s.message();
    });
    // A rename into place raises IN_MOVED_TO, not IN_CREATE, so the only creation seen is the
    // temporary file. Its name is a leading dot, the output name, a dot, and a suffix.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(created[0].starts_with(".auth_env.lvenv.")) << created[0];
    EXPECT_EQ(listing(dir / "gen"), "auth_env.lvenv;");
    // The mode is masked to the permission bits and must come out as owner read-write and
    // read-only for group and others.
    EXPECT_EQ(fs::status(dir / "gen" / "auth_env.lvenv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    auto opened = decrypt_file(SealCipher::kAes256GcmStream, *key, dir / "gen" / "auth_env.lvenv");
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(std::string(opened->begin(), opened->end()), plain);
  }
}

// A run that fails while writing (here: a file size limit) leaves the
// earlier sealed output as it was.
TEST(SealBytes, AFailedWriteKeepsTheEarlierOutputWhole) {
  testing::TempDir dir;
  auto key = parse_wrap_key(kHex);
  ASSERT_TRUE(key);
  const fs::path out = dir / "auth_env.lvenv";
  ASSERT_TRUE(seal_bytes(*key, bytes_of("A=1\n"), out, "auth_env"));
  const std::string before = testing::read_file(out);
  // The file size limit is set in a child, so the test process itself keeps no limit.
  const pid_t child = ::fork();
  if (child == 0) {
    // Ignoring SIGXFSZ turns a write past the limit into a failed write rather than a killed
    // process, so seal_bytes can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    // With the 61-byte header for this name, 60 bytes of plaintext seal to 61 + 60 + 16 = 137
    // bytes, which is over the 100-byte limit.
    rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The result leaves the child only through its exit status, and _exit skips the exit handlers
    // the child shares with the test process.
    Status s = seal_bytes(*key, bytes_of(std::string(60, 'x')), out, "auth_env");
    ::_exit(s ? 0 : 1);
  }
  int status = 0;
  // Exit code 1 means seal_bytes returned an error, while a crash or a signal would fail WIFEXITED
  // instead.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the write should have hit the limit";
  // The output bytes must be unchanged and no temporary file may be left in the folder.
  EXPECT_EQ(testing::read_file(out), before);
  EXPECT_EQ(listing(dir.path()), "auth_env.lvenv;");
}

TEST(SealBytes, BareNameUsesTheCurrentFolder) {
  testing::TempDir dir;
  auto key = parse_wrap_key(kHex);
  ASSERT_TRUE(key);
  auto old = fs::current_path();
  // A path with no folder part is sealed relative to the working directory. The old directory is
  // restored before any ASSERT could return early.
  fs::current_path(dir.path());
  Status s = seal_bytes(*key, bytes_of("A=1\n"), "sealed.lvenv", "auth_env");
  fs::current_path(old);
  ASSERT_TRUE(s) << s.message();
  // The temporary file was made in the same folder and then renamed away.
  EXPECT_EQ(listing(dir.path()), "sealed.lvenv;");
}

TEST(SealBytes, FailuresLeaveNoFileBehind) {
  testing::TempDir dir;
  auto key = parse_wrap_key(kHex);
  ASSERT_TRUE(key);

  fs::create_directories(dir / "out" / "taken");
  // The target is an existing folder, so the OS error comes back, no temporary file is left in
  // out, and the folder stays empty.
  Status into_folder = seal_bytes(*key, bytes_of("A=1\n"), dir / "out" / "taken", "auth_env");
  ASSERT_FALSE(into_folder);
  EXPECT_EQ(into_folder.message(), "Is a directory (os error 21)");
  EXPECT_EQ(listing(dir / "out"), "taken;");
  EXPECT_TRUE(fs::is_empty(dir / "out" / "taken"));

  // A name longer than 65535 bytes is refused before anything is created in out.
  Status long_name = seal_bytes(*key, bytes_of("A=1\n"), dir / "out" / "x", std::string(65536, 'n'));
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.message(), "logical name too long");
  EXPECT_EQ(listing(dir / "out"), "taken;");

  testing::write_file(dir / "file", "");
  // A regular file used as a parent folder gives the not-a-directory error.
  Status under_file = seal_bytes(*key, bytes_of("A=1\n"), dir / "file" / "x", "auth_env");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.message(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace lumvane::crypto
