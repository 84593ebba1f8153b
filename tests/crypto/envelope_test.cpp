/*
 * Exercises the chunked AES-256-GCM file envelope, where encrypt_file writes a header followed by
 * sealed chunks and read_envelope_header and decrypt_file read the file back. The header holds the
 * magic, the version, the algorithm id, a length-prefixed logical name, the plaintext SHA-256, a
 * nonce prefix and the chunk size. The tests pin that layout byte by byte, the exact size of each
 * sealed file, and the error text for each kind of damage. Every test seals into its own temporary
 * folder under a fresh random key.
 */
#include "crypto/envelope.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <functional>

#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::crypto {
namespace {

using testing::read_file;
using testing::write_file;

// Fills a key from OpenSSL's random generator, so each call gives a new key; the wrong-key check
// further down relies on two calls giving different keys.
WrapKey random_key() {
  WrapKey k;
  RAND_bytes(k.data(), static_cast<int>(k.size()));
  return k;
}

// Gives deterministic, non-constant bytes where byte i is (i*131+7) mod 256, so i=0 gives 7, i=1
// gives 138 and i=2 gives 13. The pattern repeats every 256 bytes, so data that is misplaced,
// dropped or swapped across chunks shows up as a mismatch.
std::string pattern_bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// Copies decrypted bytes into a string so they can be compared directly with the plaintext that
// was written to disk.
std::string as_string(const Bytes& b) { return {b.begin(), b.end()}; }

// The header is 53 fixed bytes (4 magic, 2 version, 2 algorithm id, 2 name length, 32 digest, 7
// nonce prefix, 4 chunk size) plus the 8 name bytes, which gives 61.
constexpr std::size_t kHeaderAuthEnv = 53 + 8;  // "auth_env"

TEST(Envelope, SealedSizesFollowTheChunkLayoutAndOpenToTheInput) {
  struct Case {
    std::size_t plain;
    std::size_t body;
  };
  // The body is 65552 bytes for each full chunk, plus the remainder plus a 16-byte tag for the
  // last chunk. For example, 2*65536+5 input bytes give 2*65552 + 5 + 16.
  const Case cases[] = {
      {0, 16},                          // one empty last chunk
      {1, 17},
      {65535, 65551},
      {65536, 65552 + 16},              // full chunk, then an empty last chunk
      {65537, 65552 + 17},
      {2 * 65536 + 5, 2 * 65552 + 21},
  };
  testing::TempDir dir;
  WrapKey key = random_key();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    std::string plain = pattern_bytes(c.plain);
    write_file(dir / "in", plain);
    // Every case seals to the same output path, so the exact size check below holds only if each
    // seal replaces the previous file whole.
    ASSERT_TRUE(encrypt_file(SealCipher::kAes256GcmStream, key, dir / "in", dir / "out.lvenv", "auth_env"));
    EXPECT_EQ(std::filesystem::file_size(dir / "out.lvenv"), kHeaderAuthEnv + c.body);

    // The header is read without the key; its digest must match sha256_file of the input, and
    // header_len must be the 61 bytes counted above.
    auto header = read_envelope_header(dir / "out.lvenv");
    ASSERT_TRUE(header) << header.message();
    EXPECT_EQ(header->logical_name, "auth_env");
    EXPECT_EQ(header->version, 1);
    EXPECT_EQ(header->alg_id, 1);
    EXPECT_EQ(header->chunk_size, 65536u);
    EXPECT_EQ(header->header_len, kHeaderAuthEnv);
    auto digest = sha256_file(dir / "in");
    ASSERT_TRUE(digest);
    EXPECT_EQ(header->digest, *digest);

    auto opened = decrypt_file(SealCipher::kAes256GcmStream, key, dir / "out.lvenv");
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(as_string(*opened), plain);
  }
}

TEST(Envelope, HeaderIsLittleEndianAndEachSealDrawsAFreshNoncePrefix) {
  testing::TempDir dir;
  WrapKey key = random_key();
  write_file(dir / "in", "A=1\n");
  ASSERT_TRUE(encrypt_file(SealCipher::kAes256GcmStream, key, dir / "in", dir / "a", "auth_env"));
  ASSERT_TRUE(encrypt_file(SealCipher::kAes256GcmStream, key, dir / "in", dir / "b", "auth_env"));
  std::string a = read_file(dir / "a"), b = read_file(dir / "b");
  // Checks the magic "LVEN", then version 1 and algorithm id 1 as little-endian 16-bit values,
  // then name length 8 and the name. The literal is split so that \x00 is not read together with
  // the following 'a' as one hex escape, and the explicit length 18 keeps the embedded NUL bytes.
  EXPECT_EQ(a.substr(0, 18), std::string("LVEN\x01\x00\x01\x00\x08\x00" "auth_env", 18));
  // The chunk size takes the last 4 header bytes, which start at 57 for this name.
  EXPECT_EQ(a.substr(49 + 8, 4), std::string("\x00\x00\x01\x00", 4));  // 65536
  // Bytes 50 to 56 hold the 7-byte nonce prefix, and two seals of the same input under the same
  // key must draw different prefixes, so their chunk bytes differ too.
  EXPECT_NE(a.substr(42 + 8, 7), b.substr(42 + 8, 7));
  EXPECT_NE(a.substr(kHeaderAuthEnv), b.substr(kHeaderAuthEnv));
  // "abc" is the standard SHA-256 test vector.
  write_file(dir / "abc", "abc");
  auto d = sha256_file(dir / "abc");
  ASSERT_TRUE(d);
  // Only the first and last digest bytes are compared with the known vector.
  EXPECT_EQ((*d)[0], 0xba);
  EXPECT_EQ((*d)[31], 0xad);
}

// Every change below must be refused, never opened (as empty or otherwise).
TEST(Envelope, RefusesTamperedTruncatedAndForeignEnvelopes) {
  testing::TempDir dir;
  WrapKey key = random_key();
  const std::string plain = pattern_bytes(65537);  // one full chunk and a 1-byte last chunk
  write_file(dir / "in", plain);
  ASSERT_TRUE(encrypt_file(SealCipher::kAes256GcmStream, key, dir / "in", dir / "good", "auth_env"));
  const std::string good = read_file(dir / "good");
  // body is where the first chunk starts, right after the 61-byte header.
  const std::size_t body = kHeaderAuthEnv;
  // last is 61 + 65552 = 65613, where the 1-byte final chunk starts. The full chunk's tag covers
  // bytes 65536 to 65551 of that chunk, so body + 65540 lands inside the tag.
  const std::size_t last = body + 65552;

  // Each helper builds a change that is applied to a copy: flip toggles the low bit of one byte,
  // and cut truncates to a given length.
  auto flip = [](std::size_t at) { return [at](std::string& s) { s[at] ^= 0x01; }; };
  auto cut = [](std::size_t len) { return [len](std::string& s) { s.resize(len); }; };
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    std::string want;
  };
  const std::string path = (dir / "bad").string();
  // For this name, the name is bytes 10 to 17, the digest starts at 18, the nonce prefix at 50 and
  // the chunk size at 57. Damage to the nonce prefix or the name fails the first chunk, while a
  // flipped digest byte shows up only after decryption, as a digest mismatch. Every truncation and
  // every appended byte ends in a failed last chunk, so a shortened file never opens as a shorter
  // plaintext.
  const Case cases[] = {
      {"byte of the full chunk", flip(body + 100), "AES-GCM decrypt_next failed"},
      {"tag of the full chunk", flip(body + 65540), "AES-GCM decrypt_next failed"},
      {"byte of the last chunk", flip(last), "AES-GCM decrypt_last failed"},
      {"tag of the last chunk", flip(good.size() - 1), "AES-GCM decrypt_last failed"},
      {"nonce prefix", flip(42 + 8 + 3), "AES-GCM decrypt_next failed"},
      {"name swapped for another of the same length",
       [](std::string& s) { s.replace(10, 8, "auth_enw"); }, "AES-GCM decrypt_next failed"},
      {"digest", flip(10 + 8 + 5), "plaintext digest mismatch"},
      {"version 2", [](std::string& s) { s[4] = 2; }, "unsupported envelope version 2"},
      {"algorithm 2", [](std::string& s) { s[6] = 2; }, "cipher alg_id mismatch: 2"},
      {"chunk size 0", [](std::string& s) { s.replace(49 + 8, 4, std::string(4, '\0')); },
       "invalid chunk size 0"},
      {"magic", [](std::string& s) { s[0] = 'X'; }, "not an LVEN envelope: " + path},
      {"name not UTF-8", [](std::string& s) { s[12] = '\xff'; }, "invalid AAD utf-8 in envelope"},
      {"cut inside the last chunk", cut(good.size() - 5), "AES-GCM decrypt_last failed"},
      {"cut after the full chunk", cut(last), "AES-GCM decrypt_last failed"},
      {"cut after the header", cut(body), "AES-GCM decrypt_last failed"},
      {"cut inside the full chunk", cut(body + 1000), "AES-GCM decrypt_last failed"},
      {"cut inside the header", cut(30), "unexpected end of file"},
      {"bytes appended", [](std::string& s) { s += "0123456789"; }, "AES-GCM decrypt_last failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the good envelope, so only one change is tested at a
    // time.
    std::string bad = good;
    c.change(bad);
    write_file(dir / "bad", bad);
    auto got = decrypt_file(SealCipher::kAes256GcmStream, key, dir / "bad");
    // ASSERT_FALSE stops the test at the first damaged file that opens, before its result could be
    // compared.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message(), c.want);
  }

  // A different random key already fails on the first, full chunk, before any last-chunk check.
  auto wrong_key = decrypt_file(SealCipher::kAes256GcmStream, random_key(), dir / "good");
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.message(), "AES-GCM decrypt_next failed");

  // Zero bytes in the digest field mean "no digest": the chunks alone vouch.
  std::string no_digest = good;
  // Bytes 18 to 49 are the digest field for this name, and every other byte stays as sealed.
  no_digest.replace(18, 32, std::string(32, '\0'));
  write_file(dir / "nodigest", no_digest);
  auto opened = decrypt_file(SealCipher::kAes256GcmStream, key, dir / "nodigest");
  ASSERT_TRUE(opened) << opened.message();
  EXPECT_EQ(as_string(*opened), plain);
}

TEST(Envelope, EmptyPlaintextStillNeedsItsAuthenticatedLastChunk) {
  testing::TempDir dir;
  WrapKey key = random_key();
  write_file(dir / "in", "");
  ASSERT_TRUE(encrypt_file(SealCipher::kAes256GcmStream, key, dir / "in", dir / "e", "auth_env"));
  auto opened = decrypt_file(SealCipher::kAes256GcmStream, key, dir / "e");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());

  // Cutting the file back to exactly the 61-byte header drops the empty last chunk's 16-byte tag,
  // and the file must then be refused rather than opened as empty.
  std::string headless = read_file(dir / "e");
  headless.resize(kHeaderAuthEnv);
  write_file(dir / "e", headless);
  auto cut = decrypt_file(SealCipher::kAes256GcmStream, key, dir / "e");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.message(), "AES-GCM decrypt_last failed");
}

TEST(Envelope, EncryptFailuresWriteNoCiphertextWhileTheLongestNameFitsInNewFolders) {
  testing::TempDir dir;
  WrapKey key = random_key();
  write_file(dir / "in", "x");

  write_file(dir / "kept", "old");
  // The input is missing, so the error carries the OS text with its error number, and the file
  // already at the output path keeps its old contents.
  Status missing = encrypt_file(SealCipher::kAes256GcmStream, key, dir / "absent", dir / "kept", "n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir / "kept"), "old");

  // The name length field is 2 bytes, so a 65536-byte name cannot be encoded. The output file is
  // left existing at size 0, with no ciphertext in it.
  Status too_long = encrypt_file(SealCipher::kAes256GcmStream, key, dir / "in", dir / "long",
                                 std::string(65536, 'n'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.message(), "logical name too long");
  EXPECT_EQ(std::filesystem::file_size(dir / "long"), 0u);

  // The longest name is allowed, and missing folders are made.
  std::string longest(65535, 'n');
  // 65535 is the largest length that fits in 2 bytes, and the folders a and b do not exist
  // beforehand.
  ASSERT_TRUE(encrypt_file(SealCipher::kAes256GcmStream, key, dir / "in", dir / "a" / "b" / "c", longest));
  auto header = read_envelope_header(dir / "a" / "b" / "c");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->logical_name, longest);
}

}  // namespace
}  // namespace lumvane::crypto
