// The web front-end carried inside the program: every file Brotli-compressed
// on its own, plus the script hashes the page policy needs. The table is
// generated at build time from the front-end build (tools/embed_assets).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumvane::shell {

struct EmbeddedFile {
  std::string_view key;  // path in the build folder, "/" separated, leading "/"
  const unsigned char* stored;
  std::size_t stored_size;
  std::size_t size;  // uncompressed
};

struct PageScriptHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;  // of the page's inline scripts
};

struct EmbeddedAssets {
  std::span<const EmbeddedFile> files;  // sorted by key
  // "'sha256-<base64>'" of every ".js" file, in key order.
  std::span<const std::string_view> global_script_hashes;
  std::span<const PageScriptHashes> page_hashes;
};

// The table compiled into this program.
const EmbeddedAssets& embedded_front_end();

// Finds the file that answers a request path of the application origin: one
// trailing "/" dropped, percent-decoded, "" meaning "index.html", then tried
// as "/P", "/P.html", "/P/index.html" and last "/index.html". Returns nullptr
// only when the table has no entry page.
const EmbeddedFile* find_asset(const EmbeddedAssets& assets, std::string_view request_path);

// The file's bytes, decompressed. Fails only on a damaged table.
Result<std::string> decompress_asset(const EmbeddedFile& file);

// The content type served for a key or file name, from its extension (any case).
std::string_view content_type_for(std::string_view key);

// The global script hashes followed by the page's own.
std::vector<std::string> page_script_hashes(const EmbeddedAssets& assets, std::string_view key);

}  // namespace lumvane::shell
