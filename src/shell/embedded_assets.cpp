/*
 * Reads the embedded front-end table, which nothing here changes. find_asset maps a request path
 * to a key and binary-searches the key-sorted file list. decompress_asset inflates a file's Brotli
 * bytes to its recorded size. content_type_for picks a type by extension, and page_script_hashes
 * gathers the hashes a page's policy needs.
 */
#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "base/percent_encoding.h"

namespace lumvane::shell {

namespace {

// The binary search only works if files are sorted with the same ordering as string_view
// comparison; an unsorted table makes lookups miss.
const EmbeddedFile* find_key(const EmbeddedAssets& assets, std::string_view key) {
  auto it = std::lower_bound(assets.files.begin(), assets.files.end(), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  if (it == assets.files.end() || it->key != key) return nullptr;
  return &*it;
}

// Photos often carry upper-case extensions ("IMG_0001.JPG").
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  // The kTypes suffixes are lower case, so only the text side is folded; "IMG_0001.JPG" ends in
  // ".JPG", which folds to ".jpg" and matches.
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != suffix[i]) return false;
  return true;
}

}  // namespace

const EmbeddedFile* find_asset(const EmbeddedAssets& assets, std::string_view request_path) {
  // Only one trailing slash is dropped, and before decoding, so an encoded "%2F" at the end stays
  // part of the path.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = base::percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // For "about" this tries "/about", "/about.html", "/about/index.html" and then "/index.html", so
  // any path naming no file gets the entry page.
  for (const std::string& key :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedFile* file = find_key(assets, key)) return file;
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedFile& file) {
  // The buffer holds exactly the recorded uncompressed size: a stream needing more fails as not
  // SUCCESS, and one yielding fewer bytes fails the size check.
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(file.stored_size, file.stored, &decoded,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size)
    return Error{"embedded asset " + std::string(file.key) + " is damaged"};
  return out;
}

std::string_view content_type_for(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},    {".css", "text/css"},
      {".png", "image/png"},          {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},         {".svg", "image/svg+xml"},
      {".webp", "image/webp"},        {".gif", "image/gif"},
      {".ico", "image/x-icon"},       {".json", "application/json"},
      {".woff2", "font/woff2"},       {".woff", "font/woff"},
      {".wasm", "application/wasm"},  {".txt", "text/plain"},
  };
  // The first matching suffix in table order wins; a name with no listed extension falls back to
  // octet-stream.
  for (const Type& t : kTypes)
    if (ends_with_ignoring_case(key, t.extension)) return t.type;
  return "application/octet-stream";
}

std::vector<std::string> page_script_hashes(const EmbeddedAssets& assets, std::string_view key) {
  // Global hashes come first in table order, then those of every page entry with this exact key;
  // duplicates are not removed here.
  std::vector<std::string> hashes(assets.global_script_hashes.begin(),
                                  assets.global_script_hashes.end());
  for (const PageScriptHashes& page : assets.page_hashes)
    if (page.key == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  return hashes;
}

}  // namespace lumvane::shell
