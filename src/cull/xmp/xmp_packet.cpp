/*
 * Builds a new sidecar's XMP text by plain appends onto a fixed template. Namespace declarations
 * go on rdf:RDF. The rating, label, title, description and patch attributes become attribute lines
 * of one rdf:Description with an empty rdf:about, and keywords and element fragments follow as its
 * children. Text values pass through xml_escape, while element fragments are appended as given.
 */
#include "cull/xmp/xmp_packet.h"

#include <set>
#include <string_view>

#include "cull/xmp/xml_escape.h"

namespace lumvane::cull {
namespace {

void append_attribute_line(std::string& out, std::string_view name, std::string_view value) {
  out.append("   ").append(name).append("=\"").append(value).append("\"\n");
}

void append_declaration(std::string& out, std::string_view prefix, std::string_view uri) {
  out.append(" xmlns:").append(prefix).append("=\"").append(uri).append("\"");
}

std::string namespace_declarations(const SidecarPatch& patch) {
  std::string out;
  out.append("xmlns:rdf=\"").append(kRdfNamespaceUri).append("\"");
  append_declaration(out, "xmp", kXmpNamespaceUri);
  append_declaration(out, "dc", kDcNamespaceUri);
  // The set is seeded with all five writer prefixes, so an extra namespace named "crs" or
  // "lumvane" is skipped even when the patch does not use it; extras {crs, foo} add only foo.
  std::set<std::string_view> declared = {"rdf", "xmp", "dc", "crs", "lumvane"};
  if (uses_prefix(patch, "crs")) append_declaration(out, "crs", kCrsNamespaceUri);
  if (uses_prefix(patch, "lumvane")) append_declaration(out, "lumvane", kLumvaneNamespaceUri);
  // A prefix declared twice on one element makes the packet unreadable.
  for (const auto& [prefix, uri] : patch.extra_namespaces) {
    // insert reports false for a prefix already in the set, so only the first entry for a prefix
    // is declared.
    if (declared.insert(prefix).second) append_declaration(out, prefix, uri);
  }
  return out;
}

}  // namespace

std::string keyword_element(const std::vector<std::string>& keywords) {
  if (keywords.empty()) return {};
  std::string out = "\n<dc:subject>\n<rdf:Bag>\n";
  for (const std::string& keyword : keywords) out.append("<rdf:li>").append(xml_escape(keyword)).append("</rdf:li>\n");
  out.append("</rdf:Bag>\n</dc:subject>");
  return out;
}

std::string build_new_packet(const SidecarPatch& patch) {
  std::string attribute_lines;
  // The rating comes from to_string as digits, so it needs no escaping.
  if (patch.rating) append_attribute_line(attribute_lines, "xmp:Rating", std::to_string(*patch.rating));
  if (patch.label) append_attribute_line(attribute_lines, "xmp:Label", xml_escape(*patch.label));
  if (patch.title) append_attribute_line(attribute_lines, "dc:title", xml_escape(*patch.title));
  if (patch.description) append_attribute_line(attribute_lines, "dc:description", xml_escape(*patch.description));
  for (const auto& [name, value] : patch.attributes) append_attribute_line(attribute_lines, name, xml_escape(value));

  std::string out = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  out.append("        <x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n");
  out.append("         <rdf:RDF ").append(namespace_declarations(patch)).append(">\n");
  out.append("          <rdf:Description rdf:about=\"\"\n");
  // Each attribute line ends in a line feed, so "  >" closes the Description start tag on a line
  // of its own.
  out.append("        ").append(attribute_lines).append("  >");
  // keyword_element starts with a line feed, so dc:subject begins on a fresh line after ">";
  // absent or empty keywords add nothing.
  out.append(keyword_element(patch.keywords.value_or(std::vector<std::string>{})));
  for (const auto& [name, fragment] : patch.elements) out.append("\n").append(fragment);
  out.append("\n");
  out.append("          </rdf:Description>\n");
  out.append("         </rdf:RDF>\n");
  out.append("        </x:xmpmeta>\n");
  out.append("        <?xpacket end=\"w\"?>\n");
  out.append("        ");
  return out;
}

}  // namespace lumvane::cull
