// The asset table compiled into the program, and how the application origin answers.
#include "shell/embedded_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include "base/base64.h"
#include "shell/app_context.h"
#include "shell/front_end_pages.h"

namespace lumvane::shell {
namespace {

// The size check comes first so substr never gets a start past the end of text.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Builds a CSP source expression: the SHA-256 digest is base64-encoded and wrapped as 'sha256-…'.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + base::base64_encode(std::string_view(reinterpret_cast<char*>(digest), length)) + "'";
}

// Picks the first table entry ending in .js and throws if there is none, so a table without
// scripts fails the test instead of dereferencing end().
const EmbeddedFile& main_script() {
  const auto& files = embedded_front_end().files;
  auto it = std::find_if(files.begin(), files.end(), [](const EmbeddedFile& f) { return ends_with(f.key, ".js"); });
  if (it == files.end()) throw std::runtime_error("no script in the table");
  return *it;
}

TEST(EmbeddedAssets, EveryFileDecompressesToItsSizeAndEveryScriptIsHashedAsServed) {
  const EmbeddedAssets& assets = embedded_front_end();
  std::vector<std::string> want_hashes;
  for (const EmbeddedFile& file : assets.files) {
    SCOPED_TRACE(file.key);
    EXPECT_EQ(file.key.front(), '/');
    // Every stored file must inflate back to exactly its recorded size.
    auto bytes = decompress_asset(file);
    ASSERT_TRUE(bytes.is_ok()) << bytes.message();
    EXPECT_EQ(bytes->size(), file.size);
    // The hash is taken over the decompressed bytes, which are what the browser receives, in table
    // order.
    if (ends_with(file.key, ".js")) want_hashes.push_back(sha256_source(*bytes));
  }
  ASSERT_FALSE(want_hashes.empty());
  EXPECT_EQ(std::vector<std::string>(assets.global_script_hashes.begin(), assets.global_script_hashes.end()),
            want_hashes);
  // 53 characters: the 8 of "'sha256-", 44 of base64 for a 32-byte digest, and the closing quote.
  for (const std::string& h : want_hashes) EXPECT_EQ(h.size(), 53u);
  // The entry page has no inline script: its hashes are the global ones.
  EXPECT_EQ(page_script_hashes(assets, "/index.html"), want_hashes);
}

TEST(EmbeddedAssets, RequestPathsFindTheirFileOrTheEntryPage) {
  const EmbeddedAssets& assets = embedded_front_end();
  const std::string script(main_script().key);
  std::string encoded = script;
  // find('/', 1) skips the leading slash, so only the slash after the first segment is escaped;
  // the case below shows lookup decodes it back.
  encoded.replace(encoded.find('/', 1), 1, "%2F");  // "/assets%2Findex-....js"
  struct Case {
    std::string path;
    std::string want;
  };
  // The empty path, unknown pages and a trailing slash after a file name all still resolve, with
  // unknown paths falling back to the entry page.
  const Case cases[] = {
      {"/", "/index.html"},        {"", "/index.html"},
      {"/index.html", "/index.html"}, {"/no/such/page", "/index.html"},
      {script, script},            {script + "/", script},
      {encoded, script},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const EmbeddedFile* file = find_asset(assets, c.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->key, c.want);
  }
}

TEST(EmbeddedAssets, TriesThePageThenItsHtmlThenItsFolderIndex) {
  // The bytes are never decompressed here; only the keys matter to find_asset.
  const unsigned char none[1] = {0};
  const EmbeddedFile files[] = {
      {"/about.html", none, 1, 1}, {"/docs/index.html", none, 1, 1}, {"/index.html", none, 1, 1}};
  const EmbeddedAssets assets{files, {}, {}};
  EXPECT_EQ(find_asset(assets, "/about")->key, "/about.html");
  EXPECT_EQ(find_asset(assets, "/docs/")->key, "/docs/index.html");
  // "/docs/other" has no file, no .html twin and no folder index, so it falls back to the root
  // entry page.
  EXPECT_EQ(find_asset(assets, "/docs/other")->key, "/index.html");
  const EmbeddedAssets empty{{}, {}, {}};
  // With no entry page to fall back on, the lookup gives nullptr.
  EXPECT_EQ(find_asset(empty, "/"), nullptr);
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-x.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-x.css"), "text/css");
  EXPECT_EQ(content_type_for("/assets/logo-x.png"), "image/png");
  EXPECT_EQ(content_type_for("/assets/splash-x.jpeg"), "image/jpeg");
  EXPECT_EQ(content_type_for("/vite.svg"), "image/svg+xml");
  // Extension matching ignores case; an unknown extension gets the generic binary type.
  EXPECT_EQ(content_type_for("IMG_0001.JPG"), "image/jpeg");
  EXPECT_EQ(content_type_for("/photo.NEF"), "application/octet-stream");
}

TEST(FrontEndPages, EntryPageCarriesThePolicyWithTheScriptDirectiveAndOtherFilesNone) {
  AppContext context = build_app_context(embedded_front_end());
  auto page = answer_front_end_request(context, "/");
  ASSERT_TRUE(page.is_ok()) << page.message();
  EXPECT_EQ(page->key, "/index.html");
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
  std::string script_src = "script-src 'self'";
  for (std::string_view h : embedded_front_end().global_script_hashes) script_src += " " + std::string(h);
  // The page policy is connect-src, then img-src, then script-src 'self' followed by every global
  // script hash in table order.
  EXPECT_EQ(page->policy,
            "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost asset: "
            "http://asset.localhost https://asset.localhost http://localhost:1420 ws://localhost:1420 "
            "https://api.lumvane.ai https://*.lumvane.ai https://identitytoolkit.googleapis.com; "
            "img-src 'self' asset: http://asset.localhost https://asset.localhost blob: data:; " +
                script_src);

  auto script = answer_front_end_request(context, std::string(main_script().key));
  ASSERT_TRUE(script.is_ok());
  EXPECT_EQ(script->content_type, "text/javascript");
  // Only the HTML entry page carries a policy; other files answer with an empty one.
  EXPECT_EQ(script->policy, "");
}

TEST(ContentSecurityPolicy, AddsSelfOnceAndLeavesAPolicyWithoutHashesAlone) {
  ContentSecurityPolicy policy = {{"script-src", {"'self'"}}};
  // 'self' already present is not added twice, and an empty hash list leaves the policy as it was.
  EXPECT_EQ(policy_header_value(with_script_hashes(policy, {"'sha256-a'"})), "script-src 'self' 'sha256-a'");
  EXPECT_EQ(policy_header_value(with_script_hashes({{"img-src", {"data:"}}}, {})), "img-src data:");
}

TEST(AppContext, VersionMustBeAPlainSemanticVersion) {
  SemanticVersion v = parse_semantic_version("0.2.5");
  EXPECT_EQ(v.major, 0u);
  EXPECT_EQ(v.minor, 2u);
  EXPECT_EQ(v.patch, 5u);
  // Two or four parts, leading zeros, non-digits, an empty part and the empty string are all
  // rejected with invalid_argument.
  for (const char* bad : {"0.2", "0.02.5", "1.2.3.4", "a.b.c", "1..3", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_semantic_version(bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace lumvane::shell
