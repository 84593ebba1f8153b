/*
 * Edits existing XMP text by lexing it with xmp_markup, choosing byte ranges, and rebuilding it
 * with apply_splices, so untouched bytes are copied as they are. find_property finds an existing
 * property. Failing that, receiving_description picks a top-level Description, and
 * declaration_needed binds the prefix if it is not bound yet. Each public function lexes afresh,
 * because offsets from one Markup are stale after any splice. apply_patch_to_text chains them, so
 * each edit sees the output of the one before.
 */
#include "cull/xmp/xmp_text_edit.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "cull/xmp/xml_escape.h"
#include "cull/xmp/xmp_markup.h"
#include "cull/xmp/xmp_packet.h"

namespace lumvane::cull {
namespace {

using xmp_markup::Attribute;
using xmp_markup::Element;
using xmp_markup::kNoElement;
using xmp_markup::Markup;

// Bytes [begin, end) of the text become `with`; splices never overlap.
struct Splice {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string with;
};

std::string apply_splices(std::string_view text, std::vector<Splice> splices) {
  // Sorting by begin copies the text between splices once and in order. Each begin must be at or
  // past the previous end. The stable sort keeps insertions at the same offset in the order given.
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (const Splice& s : splices) {
    // Copies the untouched bytes up to the splice, then its replacement: "abcdef" with {2, 4, "X"}
    // gives "ab" and "X", then "ef" at the end, so "abXef".
    out.append(text.substr(pos, s.begin - pos)).append(s.with);
    pos = s.end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string_view prefix_of(std::string_view name) {
  const std::size_t colon = name.find(':');
  // An unprefixed name gives an empty prefix, which means no declaration is added and no
  // Description is chosen by prefix.
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view attribute_value(std::string_view text, const Attribute& a) {
  return text.substr(a.value_begin, a.value_end - a.value_begin);
}

// Where a property already stands: as an attribute or as a child element of
// one of the top-level Descriptions.
struct PropertyHit {
  std::size_t description = kNoElement;
  const Attribute* attribute = nullptr;
  std::size_t element = kNoElement;
};

std::optional<PropertyHit> find_property(const Markup& markup, std::string_view name) {
  for (std::size_t d : markup.top_level_descriptions()) {
    // A Description's attributes are checked before its children, and Descriptions in document
    // order, so the first match across all of them wins.
    if (const Attribute* a = markup.elements[d].attribute(name)) return PropertyHit{d, a, kNoElement};
    for (std::size_t child : markup.children(d)) {
      if (markup.elements[child].name == name) return PropertyHit{d, nullptr, child};
    }
  }
  return std::nullopt;
}

// The Description that takes a new property: the one that declares its
// prefix itself (files with one Description per namespace), else the first
// (attributes) or the last (elements). kNoElement when there is none.
enum class Pick { kFirst, kLast };

std::size_t receiving_description(const Markup& markup, std::string_view prefix, Pick pick) {
  const std::vector<std::size_t> tops = markup.top_level_descriptions();
  if (tops.empty()) return kNoElement;
  if (!prefix.empty()) {
    const std::string declaration = "xmlns:" + std::string(prefix);
    for (std::size_t d : tops) {
      // Only a declaration on the Description itself counts, not one on rdf:RDF; with none, the
      // pick falls back to the first or last.
      if (markup.elements[d].attribute(declaration)) return d;
    }
  }
  return pick == Pick::kFirst ? tops.front() : tops.back();
}

// The declaration to add to Description `d` so `prefix` is bound there;
// empty when it already is, or when the URI is unknown.
std::string declaration_needed(std::string_view text, const Markup& markup, std::size_t d, std::string_view prefix,
                               std::string_view uri) {
  // "xml" and "rdf" are never declared here, and an empty URI means nothing to declare.
  if (prefix.empty() || uri.empty() || prefix == "xml" || prefix == "rdf") return {};
  // Any binding on `d` or an ancestor counts, whatever its URI.
  if (markup.binding_in_scope(text, d, prefix)) return {};
  return "\n   xmlns:" + std::string(prefix) + "=\"" + std::string(uri) + "\"";
}

// Sets the value of a property written as an element: its text, or the
// text of its default (else first) rdf:li when it holds an array.
Splice element_value_splice(std::string_view text, const Markup& markup, std::size_t index, std::string_view name,
                            std::string_view value) {
  const Element& el = markup.elements[index];
  // From the "/" to the end is replaced, so "<dc:title/>" becomes "<dc:title>value</dc:title>".
  if (el.self_closing) return {el.attribute_insert, el.end, ">" + std::string(value) + "</" + std::string(name) + ">"};
  std::size_t item = kNoElement;
  // All descendants are scanned, not only direct children, so an rdf:li inside rdf:Alt is reached.
  for (std::size_t i = index + 1; i < markup.elements.size() && markup.elements[i].start < el.end; ++i) {
    if (markup.elements[i].name != "rdf:li") continue;
    const Attribute* lang = markup.elements[i].attribute("xml:lang");
    // With items "de" then "x-default", the first pass keeps "de" as a fallback; the second pass
    // takes "x-default" and stops.
    if (lang && attribute_value(text, *lang) == "x-default") {
      item = i;
      break;
    }
    if (item == kNoElement) item = i;
  }
  // With no rdf:li, everything between the tags is replaced, child elements included.
  if (item == kNoElement) return {el.start_tag_end, el.content_end, std::string(value)};
  const Element& li = markup.elements[item];
  if (li.self_closing) return {li.attribute_insert, li.end, ">" + std::string(value) + "</rdf:li>"};
  return {li.start_tag_end, li.content_end, std::string(value)};
}

// Removes an attribute with the white space before it.
Splice attribute_removal(std::string_view text, const Attribute& a) {
  std::size_t begin = a.name_begin;
  // Backing up over the white space before the name leaves no blank line or double space behind.
  while (begin > 0 && (text[begin - 1] == ' ' || text[begin - 1] == '\t' || text[begin - 1] == '\n' ||
                       text[begin - 1] == '\r')) {
    --begin;
  }
  // value_end + 1 also takes the closing quote.
  return {begin, a.value_end + 1, {}};
}

enum class SelfClosing { kOpen, kLeave };

// Adds `fragment` and a line feed at the end of Description `d`; a
// self-closing one is opened to hold it, or left alone.
std::optional<Splice> element_insertion(const Element& d, std::string_view declaration, std::string_view fragment,
                                        SelfClosing self_closing) {
  // The fragment goes just before the end tag and becomes the last child; the caller splices the
  // declaration into the start tag separately.
  if (!d.self_closing) return Splice{d.content_end, d.content_end, std::string(fragment) + "\n"};
  if (self_closing == SelfClosing::kLeave) return std::nullopt;
  // "<rdf:Description a=\"1\"/>" has its "/>" replaced, becoming "<rdf:Description a=\"1\"" plus
  // the declaration, ">\n", the fragment, "\n</rdf:Description>".
  return Splice{d.attribute_insert, d.end,
                std::string(declaration) + ">\n" + std::string(fragment) + "\n</rdf:Description>"};
}

std::string upsert_element(std::string_view text, std::string_view name, std::string_view fragment,
                           std::string_view namespace_uri, SelfClosing self_closing) {
  const std::optional<Markup> markup = xmp_markup::lex_markup(text);
  if (!markup) return std::string(text);
  if (const std::optional<PropertyHit> hit = find_property(*markup, name)) {
    if (hit->element != kNoElement) {
      const Element& el = markup->elements[hit->element];
      // The whole element is replaced, from "<" to its last ">", so an empty fragment removes it.
      return apply_splices(text, {{el.start, el.end, std::string(fragment)}});
    }
    // Written as an attribute: the element takes its place, never beside it.
    std::vector<Splice> splices = {attribute_removal(text, *hit->attribute)};
    if (auto insert = element_insertion(markup->elements[hit->description], "", fragment, SelfClosing::kOpen)) {
      splices.push_back(*std::move(insert));
    }
    return apply_splices(text, std::move(splices));
  }
  const std::string_view prefix = prefix_of(name);
  // New elements go to the last Description when none declares the prefix, while new attributes go
  // to the first.
  const std::size_t d = receiving_description(*markup, prefix, Pick::kLast);
  if (d == kNoElement) return std::string(text);
  const Element& el = markup->elements[d];
  const std::string declaration = declaration_needed(text, *markup, d, prefix, namespace_uri);
  std::optional<Splice> insert = element_insertion(el, declaration, fragment, self_closing);
  // kLeave on a self-closing Description means nothing is added.
  if (!insert) return std::string(text);
  std::vector<Splice> splices;
  // An open Description takes the declaration at attribute_insert; for a self-closing one,
  // element_insertion already carries it.
  if (!el.self_closing && !declaration.empty()) splices.push_back({el.attribute_insert, el.attribute_insert, declaration});
  splices.push_back(*std::move(insert));
  return apply_splices(text, std::move(splices));
}

}  // namespace

std::string upsert_description_attribute(std::string_view text, std::string_view name,
                                         std::string_view escaped_value, std::string_view namespace_uri) {
  const std::optional<Markup> markup = xmp_markup::lex_markup(text);
  if (!markup) return std::string(text);
  if (const std::optional<PropertyHit> hit = find_property(*markup, name)) {
    // Escaped values hold no quote of either kind, so the file's quote stays.
    if (hit->attribute) {
      // Only the bytes between the quotes change.
      return apply_splices(text, {{hit->attribute->value_begin, hit->attribute->value_end, std::string(escaped_value)}});
    }
    return apply_splices(text, {element_value_splice(text, *markup, hit->element, name, escaped_value)});
  }
  const std::string_view prefix = prefix_of(name);
  const std::size_t d = receiving_description(*markup, prefix, Pick::kFirst);
  if (d == kNoElement) return std::string(text);
  const Element& el = markup->elements[d];
  std::string insert = declaration_needed(text, *markup, d, prefix, namespace_uri);
  // The new attribute follows any declaration, on its own line, at the start tag's ">" or "/".
  insert.append("\n   ").append(name).append("=\"").append(escaped_value).append("\"");
  return apply_splices(text, {{el.attribute_insert, el.attribute_insert, std::move(insert)}});
}

std::string upsert_description_property(std::string_view text, std::string_view name, std::string_view fragment,
                                        std::string_view namespace_uri) {
  return upsert_element(text, name, fragment, namespace_uri, SelfClosing::kOpen);
}

std::string upsert_description_property(std::string_view text, std::string_view name, std::string_view fragment) {
  // An unknown prefix gives an empty URI, so no declaration is added.
  const std::string uri = namespace_uri_for(SidecarPatch{}, prefix_of(name)).value_or("");
  return upsert_description_property(text, name, fragment, uri);
}

std::string ensure_namespace_declared(std::string_view text, std::string_view prefix, std::string_view uri) {
  const std::optional<Markup> markup = xmp_markup::lex_markup(text);
  if (!markup) return std::string(text);
  const std::string declaration = "xmlns:" + std::string(prefix);
  const Element* rdf = nullptr;
  for (const Element& el : markup->elements) {
    // Any element declaring the prefix, however deep and whatever its URI, leaves the text
    // unchanged.
    if (el.attribute(declaration)) return std::string(text);
    // Only the first rdf:RDF receives the declaration.
    if (!rdf && el.name == "rdf:RDF") rdf = &el;
  }
  if (!rdf) return std::string(text);
  return apply_splices(text, {{rdf->attribute_insert, rdf->attribute_insert,
                               " " + declaration + "=\"" + std::string(uri) + "\""}});
}

std::string apply_patch_to_text(std::string_view text, const SidecarPatch& patch) {
  std::string out(text);
  // An empty URI for an unknown prefix means the property is written without a declaration.
  const auto uri_of = [&](std::string_view name) { return namespace_uri_for(patch, prefix_of(name)).value_or(""); };
  // Fixed order: rating, label, title, description, keywords, attributes, elements, then extra
  // namespaces; each step lexes the previous step's output.
  if (patch.rating) out = upsert_description_attribute(out, "xmp:Rating", std::to_string(*patch.rating), kXmpNamespaceUri);
  if (patch.label) out = upsert_description_attribute(out, "xmp:Label", xml_escape(*patch.label), kXmpNamespaceUri);
  if (patch.title) out = upsert_description_attribute(out, "dc:title", xml_escape(*patch.title), kDcNamespaceUri);
  if (patch.description) {
    out = upsert_description_attribute(out, "dc:description", xml_escape(*patch.description), kDcNamespaceUri);
  }
  if (patch.keywords) {
    // The element without its leading line feed; an empty list removes it.
    std::string element = keyword_element(*patch.keywords);
    // The leading line feed is dropped because element_insertion adds its own "\n" after the
    // fragment.
    if (!element.empty()) element.erase(0, 1);
    // An empty list gives an empty fragment, which removes an existing dc:subject and leaves a
    // self-closing Description alone.
    out = upsert_element(out, "dc:subject", element, kDcNamespaceUri,
                         element.empty() ? SelfClosing::kLeave : SelfClosing::kOpen);
  }
  for (const auto& [name, value] : patch.attributes) {
    out = upsert_description_attribute(out, name, xml_escape(value), uri_of(name));
  }
  for (const auto& [name, fragment] : patch.elements) out = upsert_description_property(out, name, fragment, uri_of(name));
  // Extra namespaces come last, so a prefix already declared by an earlier edit is not declared
  // again on rdf:RDF.
  for (const auto& [prefix, uri] : patch.extra_namespaces) out = ensure_namespace_declared(out, prefix, uri);
  return out;
}

}  // namespace lumvane::cull
