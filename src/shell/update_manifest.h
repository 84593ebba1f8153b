// The update manifest: where it lives, fetching it together with its
// minisign signature (checked before anything in it is read), and what it
// offers: {"version", "date", "notes", "package": {"url", "size", "signature"}}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app_context.h"
#include "shell/update_signature.h"

namespace lumvane::shell {

inline constexpr std::size_t kMaxUpdateManifestBytes = 1024 * 1024;

struct UpdateManifest {
  SemanticVersion version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string package_url;
  std::uint64_t package_size = 0;
  MinisignSignature package_signature;
};

// The manifest's address: LUMVANE_UPDATE_ENDPOINT when set and not empty,
// else the build's first endpoint.
std::string update_endpoint(const UpdaterConfig& config);

// Fetches the manifest at `url` (https, or http to this machine only; at
// most kMaxUpdateManifestBytes) and its signature at `url` + ".minisig",
// checks the signature with `key` and reads the manifest. A network failure
// is the HTTP client's "error sending request for url (...)" text.
Result<UpdateManifest> fetch_update_manifest(const std::string& url, const UpdatePublicKey& key);

// Reads the text of a manifest whose signature has been checked.
Result<UpdateManifest> parse_update_manifest(std::string_view text);

// The trusted comment a package for `version` is signed with.
std::string package_trusted_comment(const SemanticVersion& version);

bool is_newer_version(const SemanticVersion& candidate, const SemanticVersion& current);

}  // namespace lumvane::shell
