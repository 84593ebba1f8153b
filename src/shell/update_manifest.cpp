/*
 * Finds the update address, downloads the manifest and its detached minisign signature with size
 * caps, checks the signature against the raw text, and only then parses the text. The parsed
 * manifest holds the version, an optional date and notes, and the package's url, size and
 * signature. Both downloads go through fetch_small_file, which stops a body as soon as it would
 * pass its limit. The package's trusted comment and the version comparison serve the installer's
 * checks.
 */
#include "shell/update_manifest.h"

#include <cstdlib>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/http_download.h"
#include "base/json_reader.h"

namespace lumvane::shell {

namespace {

constexpr std::size_t kMaxSignatureBytes = 64 * 1024;
constexpr std::chrono::milliseconds kConnectTimeout{10'000};
constexpr std::chrono::milliseconds kTotalTimeout{30'000};

// The whole body of a small file at `url`, refused past `limit` bytes.
Result<std::string> fetch_small_file(const std::string& url, std::size_t limit, const std::string& what) {
  // The address is checked before any request is made, and a refusal is returned unchanged.
  if (Status allowed = base::check_network_address(url); !allowed) return allowed.error();
  std::string body;
  base::HttpDownloadRequest request;
  request.url = url;
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = kTotalTimeout;
  base::HttpBodySink sink{
      [] { return Status::ok(); },
      [&](std::string_view chunk) -> Status {
        // The check comes before the append, so the body never passes the limit. With the 64 KiB
        // signature limit, a body of 65,000 bytes plus a chunk of 1,000 makes 66,000, which is
        // more than 65,536, so the download is refused.
        if (body.size() + chunk.size() > limit)
          return Error{what + " at " + url + " is larger than " + std::to_string(limit / 1024) + " KiB"};
        body.append(chunk);
        return Status::ok();
      }};
  if (auto failure = base::http_download(request, sink)) return Error{failure->text};
  return body;
}

}  // namespace

std::string update_endpoint(const UpdaterConfig& config) {
  // The variable wins only when it is set and not empty. With no endpoints configured the result
  // is empty, and fetch_update_manifest refuses that.
  if (const char* endpoint = std::getenv("LUMVANE_UPDATE_ENDPOINT"); endpoint && *endpoint) return endpoint;
  return config.endpoints.empty() ? std::string() : config.endpoints.front();
}

std::string package_trusted_comment(const SemanticVersion& version) {
  // The version text sits between a fixed prefix and a fixed platform tag. The installer compares
  // a package signature's trusted comment with this string exactly, so a package signed for
  // another version fails.
  return "lumvaneai " + version.text + " linux-x86_64";
}

bool is_newer_version(const SemanticVersion& candidate, const SemanticVersion& current) {
  // Only major, minor and patch are compared, in that order. For example 1.10.0 against 1.9.5 is
  // newer because minor 10 is greater than 9, while equal numbers give false.
  return std::tie(candidate.major, candidate.minor, candidate.patch) >
         std::tie(current.major, current.minor, current.patch);
}

Result<UpdateManifest> fetch_update_manifest(const std::string& url, const UpdatePublicKey& key) {
  if (url.empty()) return Error{"no update endpoint is configured"};
  auto text = fetch_small_file(url, kMaxUpdateManifestBytes, "the update manifest");
  if (!text) return text.error();
  auto signature_text = fetch_small_file(url + ".minisig", kMaxSignatureBytes, "the update manifest's signature");
  if (!signature_text) return Error{"the update manifest's signature could not be read: " + signature_text.message()};
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return signature.error();
  // The raw bytes are verified before parsing, so nothing in an unsigned manifest is read.
  if (Status verified = verify_minisign(key, *signature, *text); !verified) return verified.error();
  return parse_update_manifest(*text);
}

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  try {
    std::vector<base::DuplicateKey> duplicates;
    const nlohmann::json doc = base::parse_json_noting_duplicates(text, duplicates);
    base::require_object(doc, "update manifest");
    UpdateManifest manifest;
    manifest.version = parse_semantic_version(base::read_string_member(doc, "version"));
    manifest.date = base::read_optional_string_member(doc, "date");
    manifest.notes = base::read_optional_string_member(doc, "notes");
    const nlohmann::json& package = base::required_member(doc, "package");
    base::require_object(package, "package");
    manifest.package_url = base::read_string_member(package, "url");
    manifest.package_size = base::read_u64(base::required_member(package, "size"));
    // A size of 0 is refused here, before the installer streams a package against it.
    if (manifest.package_size == 0) return Error{"update manifest: the package size is 0"};
    // The package address must pass the same network check as the manifest's own address.
    if (Status allowed = base::check_network_address(manifest.package_url); !allowed)
      return Error{"update manifest: package " + allowed.message()};
    auto signature = parse_minisign_signature(base::read_string_member(package, "signature"));
    if (!signature) return signature.error();
    manifest.package_signature = std::move(*signature);
    return manifest;
  } catch (const std::exception& e) {
    // Any exception thrown by the reader helpers or the parser becomes an error with this prefix.
    return Error{std::string("update manifest: ") + e.what()};
  }
}

}  // namespace lumvane::shell
