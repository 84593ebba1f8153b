/*
 * Lexes XMP text in one forward pass: each "<" is classed as a comment, CDATA, processing
 * instruction, declaration, end tag or start tag. Start tags are parsed by read_start_tag into
 * Elements appended in document order. A stack of open element indices gives each new element its
 * parent, and each matching end tag fills in content_end and end. Any failure returns nullopt
 * rather than a partial Markup. The Markup queries then follow parent links or scan forward by
 * offset, and both rely on that document order.
 */
#include "cull/xmp/xmp_markup.h"

#include <string>

namespace lumvane::cull::xmp_markup {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view what) {
  // The size check comes first, so substr is never asked for more bytes than remain after pos.
  return text.size() - pos >= what.size() && text.substr(pos, what.size()) == what;
}

std::size_t skip_spaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

// Reads a name up to white space or one of `stops`.
std::size_t name_end(std::string_view text, std::size_t pos, std::string_view stops) {
  while (pos < text.size() && !is_space(text[pos]) && stops.find(text[pos]) == std::string_view::npos) ++pos;
  return pos;
}

// Reads the start tag whose "<" is at `lt` into `el`; false when it is broken.
bool read_start_tag(std::string_view text, std::size_t lt, Element& el) {
  // The element name stops at white space, "/" or ">", so "<x:xmpmeta>" gives "x:xmpmeta"; "< a>"
  // gives an empty name and fails.
  std::size_t pos = name_end(text, lt + 1, "/>");
  if (pos == lt + 1) return false;
  el.name = text.substr(lt + 1, pos - lt - 1);
  el.start = lt;
  while (true) {
    // Each pass reads one attribute; the tag ends at ">" or "/>", and running off the end means an
    // unclosed tag.
    pos = skip_spaces(text, pos);
    if (pos >= text.size()) return false;
    if (text[pos] == '>') {
      // attribute_insert is the ">" itself, so text spliced there lands after the last attribute.
      el.attribute_insert = pos;
      el.start_tag_end = pos + 1;
      return true;
    }
    if (text[pos] == '/') {
      if (!starts_with_at(text, pos, "/>")) return false;
      el.attribute_insert = pos;
      el.start_tag_end = pos + 2;
      el.self_closing = true;
      // A self-closing element has no content and ends with its tag; it is never pushed as open.
      el.content_end = el.start_tag_end;
      el.end = el.start_tag_end;
      return true;
    }
    Attribute attr;
    attr.name_begin = pos;
    pos = name_end(text, pos, "=/>");
    if (pos == attr.name_begin) return false;
    attr.name = text.substr(attr.name_begin, pos - attr.name_begin);
    pos = skip_spaces(text, pos);
    if (pos >= text.size() || text[pos] != '=') return false;
    pos = skip_spaces(text, pos + 1);
    if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) return false;
    // The value runs to the next quote of the same kind, so a single-quoted value may hold double
    // quotes.
    const std::size_t close = text.find(text[pos], pos + 1);
    if (close == std::string_view::npos) return false;
    attr.value_begin = pos + 1;
    attr.value_end = close;
    el.attributes.push_back(attr);
    pos = close + 1;
    // Attributes must be separated by white space.
    if (pos < text.size() && !is_space(text[pos]) && text[pos] != '>' && text[pos] != '/') return false;
  }
}

// Offset just past `terminator` searched from `from`; npos when absent.
std::size_t past(std::string_view text, std::size_t from, std::string_view terminator) {
  const std::size_t at = text.find(terminator, from);
  return at == std::string_view::npos ? at : at + terminator.size();
}

}  // namespace

const Attribute* Element::attribute(std::string_view attr_name) const {
  for (const Attribute& a : attributes) {
    if (a.name == attr_name) return &a;
  }
  return nullptr;
}

std::optional<std::string_view> Markup::binding_in_scope(std::string_view text, std::size_t index,
                                                         std::string_view prefix) const {
  const std::string attr_name = "xmlns:" + std::string(prefix);
  // Parent links lead from the element outward, so the nearest declaration wins: a binding on the
  // element hides one on rdf:RDF.
  for (std::size_t i = index; i != kNoElement; i = elements[i].parent) {
    if (const Attribute* a = elements[i].attribute(attr_name)) {
      return text.substr(a->value_begin, a->value_end - a->value_begin);
    }
  }
  return std::nullopt;
}

std::vector<std::size_t> Markup::children(std::size_t index) const {
  std::vector<std::size_t> out;
  // Descendants follow `index` in document order and start before its end, so the scan stops at
  // the first element past it; of those, only elements whose parent is `index` are kept.
  for (std::size_t i = index + 1; i < elements.size() && elements[i].start < elements[index].end; ++i) {
    if (elements[i].parent == index) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> Markup::top_level_descriptions() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::size_t parent = elements[i].parent;
    // A Description nested inside a property value has another parent and is skipped.
    if (elements[i].name == "rdf:Description" && parent != kNoElement && elements[parent].name == "rdf:RDF") {
      out.push_back(i);
    }
  }
  return out;
}

std::optional<Markup> lex_markup(std::string_view text) {
  Markup markup;
  std::vector<std::size_t> open;
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    const std::size_t lt = pos;
    // Comments, CDATA and processing instructions are skipped whole, so a "<" inside them is never
    // read as a tag.
    if (starts_with_at(text, lt, "<!--")) {
      pos = past(text, lt + 4, "-->");
    } else if (starts_with_at(text, lt, "<![CDATA[")) {
      pos = past(text, lt + 9, "]]>");
    } else if (starts_with_at(text, lt, "<?")) {
      pos = past(text, lt + 2, "?>");
    } else if (starts_with_at(text, lt, "<!")) {
      // A DOCTYPE or declaration: refused, so nothing is ever expanded.
      return std::nullopt;
    } else if (starts_with_at(text, lt, "</")) {
      // The end-tag name stops at white space or ">", so "</a >" is accepted.
      const std::size_t name_stop = name_end(text, lt + 2, ">");
      const std::size_t gt = skip_spaces(text, name_stop);
      if (open.empty() || gt >= text.size() || text[gt] != '>') return std::nullopt;
      Element& el = markup.elements[open.back()];
      // An end tag must match the innermost open element; "<a><b></a>" fails.
      if (text.substr(lt + 2, name_stop - lt - 2) != el.name) return std::nullopt;
      el.content_end = lt;
      el.end = gt + 1;
      open.pop_back();
      pos = gt + 1;
    } else {
      Element el;
      // The parent is the innermost element still open when this tag begins.
      el.parent = open.empty() ? kNoElement : open.back();
      if (!read_start_tag(text, lt, el)) return std::nullopt;
      pos = el.start_tag_end;
      markup.elements.push_back(std::move(el));
      // Only open elements go on the stack, so their end tags can fill in content_end and end.
      if (!markup.elements.back().self_closing) open.push_back(markup.elements.size() - 1);
    }
    // npos here comes from past: an unterminated comment, CDATA section or processing instruction.
    if (pos == std::string_view::npos) return std::nullopt;
  }
  // Elements still open at the end of the text mean an unclosed tag.
  if (!open.empty()) return std::nullopt;
  return markup;
}

}  // namespace lumvane::cull::xmp_markup
