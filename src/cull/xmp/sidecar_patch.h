// What one XMP sidecar write sets, the namespaces the writer knows, and the
// patch a rating and a cull outcome make.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumvane::cull {

inline constexpr std::string_view kRdfNamespaceUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kXmpNamespaceUri = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kDcNamespaceUri = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kCrsNamespaceUri = "http://ns.adobe.com/camera-raw-settings/1.0/";
// Our own properties; the edit-sidecar reader looks for the same URI.
inline constexpr std::string_view kLumvaneNamespaceUri = "https://ns.lumvane.com/xmp/1.0/";

// One write. An absent field leaves the file's property as it is.
struct SidecarPatch {
  std::optional<std::uint8_t> rating;              // xmp:Rating
  std::optional<std::string> label;                // xmp:Label
  std::optional<std::string> title;                // dc:title, a plain attribute
  std::optional<std::string> description;          // dc:description, a plain attribute
  std::optional<std::vector<std::string>> keywords;  // dc:subject; empty removes it
  // Prefixed name ("crs:Exposure2012") to plain value, escaped when written.
  std::map<std::string, std::string> attributes;
  // Prefixed name to the whole element text, written as it is.
  std::map<std::string, std::string> elements;
  // (prefix, URI) pairs the write must declare.
  std::vector<std::pair<std::string, std::string>> extra_namespaces;
};

// False when the patch would change nothing; such a write touches no file.
bool has_work(const SidecarPatch& patch);

// True when an attribute or element name carries `prefix` + ":", or an extra
// namespace has exactly that prefix. Byte comparisons.
bool uses_prefix(const SidecarPatch& patch, std::string_view prefix);

// The URI the writer declares for one of its own prefixes (xmp, dc, crs,
// lumvane, rdf), else the patch's extra namespace of that prefix; none when
// neither knows it.
std::optional<std::string> namespace_uri_for(const SidecarPatch& patch, std::string_view prefix);

// Rating capped at 5 and the colour label the outcome (trimmed, lower-cased)
// or, for any other outcome, the rating chooses; nothing else is set.
SidecarPatch outcome_to_sidecar_patch(std::uint8_t rating, std::string_view outcome);

}  // namespace lumvane::cull
