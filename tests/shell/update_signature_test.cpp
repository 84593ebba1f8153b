// Minisign signatures as Debian's minisign makes them, checked with the
// update key: what passes, and each way a signature is refused.
#include "shell/update_signature.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace lumvane::shell {
namespace {

// package.zip holds fixed bytes; key_ is the trusted key and other_ is a second key whose
// signatures must be refused.
class UpdateSignature : public ::testing::Test {
 protected:
  // key_ and other_ write their files into dir_, which is constructed first because it is declared
  // first.
  UpdateSignature() : key_(dir_.path(), "release"), other_(dir_.path(), "other") {
    testing::write_file(dir_ / "package.zip", "the package's bytes");
  }

  UpdatePublicKey public_key() const {
    auto key = decode_update_public_key(key_.setting());
    // A key that does not decode is reported with its message before the test goes on.
    EXPECT_TRUE(key) << key.message();
    return *key;
  }

  // The signature text with line `line` (0-based) replaced.
  static std::string with_line(const std::string& text, int line, const std::string& replacement) {
    // Splits on '\n', replaces one line, and writes every line back with a '\n' after it. For
    // example, ("a\nb\n", 1, "c") gives "a\nc\n". An index past the last line makes at() throw
    // std::out_of_range.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines.at(static_cast<std::size_t>(line)) = replacement;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }

  testing::TempDir dir_;
  testing::MinisignKey key_;
  testing::MinisignKey other_;
};

TEST_F(UpdateSignature, AcceptsPrehashedAndLegacySignaturesOfTheFileAndItsBytes) {
  // Both signature forms must pass, both against the file on disk and against the same bytes held
  // in memory.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    auto sig = parse_minisign_signature(key_.sign(dir_ / "package.zip", "lumvaneai 0.2.6 linux-x86_64", legacy));
    ASSERT_TRUE(sig) << sig.message();
    EXPECT_EQ(sig->algorithm, legacy ? SignatureAlgorithm::kLegacy : SignatureAlgorithm::kPrehashed);
    EXPECT_EQ(sig->trusted_comment, "lumvaneai 0.2.6 linux-x86_64");
    Status file = verify_minisign_file(public_key(), *sig, dir_ / "package.zip");
    EXPECT_TRUE(file) << file.message();
    Status bytes = verify_minisign(public_key(), *sig, "the package's bytes");
    EXPECT_TRUE(bytes) << bytes.message();
  }
}

TEST_F(UpdateSignature, RefusesEachAlterationWithATextNamingTheSignature) {
  const std::string good = key_.sign(dir_ / "package.zip", "lumvaneai 0.2.6 linux-x86_64");
  std::string good_line;
  {
    std::istringstream in(good);
    for (int i = 0; i < 2; ++i) std::getline(in, good_line);
  }
  // other.zip differs from package.zip in its last byte only.
  testing::write_file(dir_ / "other.zip", "the package's bytez");
  const std::string by_other = other_.sign(dir_ / "package.zip", "lumvaneai 0.2.6 linux-x86_64");

  struct Case {
    const char* name;
    std::string signature;
    std::string file;
    std::string want;
  };
  // The failure messages show the line order: 0 the untrusted comment, 1 the signature, 2 the
  // trusted comment, 3 the global signature. An empty `want` checks only that the message contains
  // the word "signature".
  const std::vector<Case> cases = {
      {"another key", by_other, "package.zip", ""},
      {"one byte of the package changed", good, "other.zip", "update signature does not match the signed file"},
      {"trusted comment changed", with_line(good, 2, "trusted comment: lumvaneai 9.9.9 linux-x86_64"),
       "package.zip", "update signature's trusted comment was altered: its global signature does not verify"},
      {"signature line not Base64", with_line(good, 1, "not base64 at all"), "package.zip",
       "update signature is malformed: the signature line does not decode"},
      {"signature line cut short", with_line(good, 1, good_line.substr(0, 40)), "package.zip",
       "update signature is malformed: the signature line does not decode"},
      {"unknown algorithm", with_line(good, 1, base::base64_encode("Xx" + std::string(72, '\1'))), "package.zip",
       "update signature is malformed: unknown signature algorithm"},
      {"global signature missing", with_line(good, 3, ""), "package.zip",
       "update signature is malformed: the global signature line does not decode"},
      {"no trusted comment line", with_line(good, 2, "comment: x"), "package.zip",
       "update signature is malformed: the third line is not a trusted comment"},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), "package.zip",
       "update signature is malformed: expected four lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both a parse failure and a verification failure become a Status, so every case is checked
    // the same way.
    Status result = [&]() -> Status {
      auto sig = parse_minisign_signature(c.signature);
      if (!sig) return sig.error();
      return verify_minisign_file(public_key(), *sig, dir_ / c.file);
    }();
    ASSERT_FALSE(result);
    EXPECT_NE(result.message().find("signature"), std::string::npos) << result.message();
    if (!c.want.empty()) {
      EXPECT_EQ(result.message(), c.want);
    }
  }
}

TEST_F(UpdateSignature, NamesBothKeyIdsWhenAnotherKeySigned) {
  auto sig = parse_minisign_signature(other_.sign(dir_ / "package.zip", "c"));
  ASSERT_TRUE(sig);
  Status result = verify_minisign(public_key(), *sig, "the package's bytes");
  // The message gives the signature's key id first and the trusted key's id second.
  EXPECT_EQ(result.message(), "update signature was made with another key (key id " + key_id_text(sig->key_id) +
                                  ", expected " + key_id_text(public_key().key_id) + ")");
  // minisign's own spelling of the id, on the first line of the key file
  // (which leaves out leading zeros).
  const std::string id = key_id_text(public_key().key_id);
  // The leading zeros are dropped, but min keeps at least one character. For example, "0012AB"
  // becomes "12AB".
  const std::string unpadded = id.substr(std::min(id.find_first_not_of('0'), id.size() - 1));
  // key_ was created under the name "release", so its public key file is release.pub in dir_.
  EXPECT_NE(testing::read_file(dir_ / "release.pub").find("public key " + unpadded + "\n"), std::string::npos) << id;
}

TEST(UpdatePublicKeySetting, RefusesWhatIsNoMinisignPublicKey) {
  struct Case {
    const char* name;
    std::string setting;
  };
  // Each malformed setting is wrapped in Base64 as a real setting would be, except the empty one
  // and the non-Base64 one. Every refusal must mention "public key".
  const std::vector<Case> cases = {
      {"empty", ""},
      {"not Base64", "RWT***"},
      {"one line", base::base64_encode("untrusted comment: minisign public key\n")},
      {"key line too short", base::base64_encode("untrusted comment: x\n" + base::base64_encode("Ed1234") + "\n")},
      {"another algorithm",
       base::base64_encode("untrusted comment: x\n" + base::base64_encode("Xy" + std::string(40, '\7')) + "\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = decode_update_public_key(c.setting);
    ASSERT_FALSE(key);
    EXPECT_NE(key.message().find("public key"), std::string::npos) << key.message();
  }
}

}  // namespace
}  // namespace lumvane::shell
