// A small lexer for the markup of an XMP text: it finds every element with
// its attributes, its parent and the byte offsets of its tags, so that edits
// splice exactly the bytes they mean and keep all others. It does not build
// a document and never expands anything: comments, processing instructions
// and CDATA are skipped, and a DOCTYPE is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace lumvane::cull::xmp_markup {

inline constexpr std::size_t kNoElement = static_cast<std::size_t>(-1);

struct Attribute {
  std::string_view name;
  std::size_t name_begin = 0;   // offset of the name's first byte
  std::size_t value_begin = 0;  // offset just after the opening quote
  std::size_t value_end = 0;    // offset of the closing quote
};

struct Element {
  std::string_view name;
  std::size_t parent = kNoElement;  // index into Markup::elements
  std::size_t start = 0;            // offset of "<"
  std::size_t start_tag_end = 0;    // offset just after the start tag's ">"
  // Where an attribute goes: the "/" of "/>" or the ">" of the start tag.
  std::size_t attribute_insert = 0;
  bool self_closing = false;
  std::size_t content_end = 0;  // offset of "</" of the end tag (start_tag_end when self-closing)
  std::size_t end = 0;          // offset just after the element's last ">"
  std::vector<Attribute> attributes;

  const Attribute* attribute(std::string_view attr_name) const;
};

struct Markup {
  std::vector<Element> elements;  // in document order

  // The prefix's URI as bound on `index` or one of its ancestors.
  std::optional<std::string_view> binding_in_scope(std::string_view text, std::size_t index,
                                                   std::string_view prefix) const;
  // Direct children of `index` in document order.
  std::vector<std::size_t> children(std::size_t index) const;
  // Every "rdf:Description" whose parent is an "rdf:RDF": the resources
  // whose properties the writer edits.
  std::vector<std::size_t> top_level_descriptions() const;
};

// The elements of `text`; none when its markup is broken (an unclosed tag,
// comment or quote, an end tag that does not match) or it holds a DOCTYPE.
std::optional<Markup> lex_markup(std::string_view text);

}  // namespace lumvane::cull::xmp_markup
