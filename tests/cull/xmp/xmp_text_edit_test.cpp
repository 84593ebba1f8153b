/*
 * Covers the text-level XMP editor, which changes only the bytes of the properties a patch names
 * and keeps everything else in the sidecar exactly as written. Cases go through
 * apply_patch_to_text and compare whole packets. They show how attributes and elements are found,
 * replaced, inserted, or made to give way, and which Description receives them. Other tests check
 * xml_escape, show that repeating a patch changes nothing, and check that the edit leaves text the
 * lexer rejects untouched.
 */
#include "cull/xmp/xmp_text_edit.h"

#include <gtest/gtest.h>

#include "cull/xmp/xml_escape.h"
#include "cull/xmp/xmp_markup.h"

namespace lumvane::cull {
namespace {

// kRdfOpen stops before the '>' of rdf:RDF, so packet() can add namespace declarations to that
// start tag.
const std::string kRdfOpen =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
const std::string kXmpNs = " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
const std::string kDcNs = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
const std::string kCrsNs = " xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"";
const std::string kClose = "\n</rdf:RDF>\n</x:xmpmeta>\n";

// A packet whose rdf:RDF declares `declarations` and holds `body`.
std::string packet(const std::string& declarations, const std::string& body) {
  return kRdfOpen + declarations + ">\n" + body + kClose;
}

SidecarPatch rating_patch(std::uint8_t rating) {
  SidecarPatch p;
  p.rating = rating;
  return p;
}

// '&' is escaped first, so an existing "&amp;" becomes "&amp;amp;" and is never taken as already
// escaped. Non-ASCII text passes through as it is.
TEST(XmlEscape, EscapesTheFiveCharactersAndAmpersandFirst) {
  EXPECT_EQ(xml_escape("a&b<c>d\"e'f &amp;"), "a&amp;b&lt;c&gt;d&quot;e&apos;f &amp;amp;");
  EXPECT_EQ(xml_escape("Ünïcode"), "Ünïcode");
}

TEST(XmpTextEdit, PatchesChangeOnlyTheBytesOfTheirProperties) {
  struct Case {
    const char* name;
    std::string text;
    SidecarPatch patch;
    std::string want;
  };
  // A new attribute is inserted as "\n   name=\"value\"" after the existing attributes and before
  // any "/" of a self-closing tag. A value that already exists changes only inside its quotes and
  // keeps its quote style.
  SidecarPatch label_red;
  label_red.label = "Red";
  // A title held as an rdf:Alt gets only its x-default item rewritten, and other language items
  // stay as they are.
  SidecarPatch title;
  title.title = "Fish & \"Chips\"";
  // An empty keyword list removes dc:subject but leaves its line break behind. Without a
  // dc:subject, it adds a single "\n". Both cases end with the same text.
  SidecarPatch empty_keywords_and_rating = rating_patch(3);
  empty_keywords_and_rating.keywords = std::vector<std::string>{};
  SidecarPatch keywords;
  keywords.keywords = std::vector<std::string>{"a", "b"};
  // Elements match whole names only, so ToneCurvePV2012Red is never taken for ToneCurvePV2012. A
  // property written as an attribute is removed when the element form is set.
  SidecarPatch tone_curve;
  tone_curve.elements = {{"crs:ToneCurvePV2012", "<crs:ToneCurvePV2012>NEW</crs:ToneCurvePV2012>"}};
  SidecarPatch exposure;
  exposure.attributes = {{"crs:Exposure2012", "+1.00"}};
  // New elements go before the end tag of the outer Description, past any nested Descriptions. An
  // undeclared prefix such as lumvane is declared on the receiving Description.
  SidecarPatch mask;
  mask.elements = {{"lumvane:Mask", "<lumvane:Mask>m</lumvane:Mask>"}};
  // Extra namespaces go onto rdf:RDF once each, and a prefix already bound there (crs) is skipped.
  SidecarPatch extra;
  extra.extra_namespaces = {{"ps", "urn:ps"}, {"crs", "urn:ignored-when-bound"}};

  // The receiving Description is the one that declares the property's prefix. If no Description
  // declares it, the first Description gets a declaration. Attributes of nested Descriptions and
  // markup inside comments are never matched, and a packet with no Description is left unchanged.
  const Case cases[] = {
      {"an attribute value changes and nothing else",
       packet(kXmpNs, "<rdf:Description rdf:about=\"\" xmp:Rating=\"2\" xmp:Label=\"Blue\"/>"), rating_patch(5),
       packet(kXmpNs, "<rdf:Description rdf:about=\"\" xmp:Rating=\"5\" xmp:Label=\"Blue\"/>")},
      {"a self-closing Description takes the attribute before its slash",
       packet(kXmpNs, "<rdf:Description rdf:about=\"\" xmp:Rating=\"2\"  />"), label_red,
       packet(kXmpNs, "<rdf:Description rdf:about=\"\" xmp:Rating=\"2\"  \n   xmp:Label=\"Red\"/>")},
      {"a single-quoted attribute with spaces around the equals sign keeps its quotes",
       packet(kXmpNs, "<rdf:Description rdf:about='' xmp:Rating = '2'></rdf:Description>"), rating_patch(1),
       packet(kXmpNs, "<rdf:Description rdf:about='' xmp:Rating = '1'></rdf:Description>")},
      {"a quoted > is not the end of the start tag",
       packet(kXmpNs, "<rdf:Description rdf:about=\"a>b\" xmp:Label=\"x\"></rdf:Description>"), rating_patch(4),
       packet(kXmpNs, "<rdf:Description rdf:about=\"a>b\" xmp:Label=\"x\"\n   xmp:Rating=\"4\"></rdf:Description>")},
      {"a rating in element form is replaced in place",
       packet(kXmpNs, "<rdf:Description rdf:about=\"\">\n <xmp:Rating>2</xmp:Rating>\n</rdf:Description>"),
       rating_patch(5),
       packet(kXmpNs, "<rdf:Description rdf:about=\"\">\n <xmp:Rating>5</xmp:Rating>\n</rdf:Description>")},
      {"a title held as a language alternative gets its default item",
       packet(kDcNs,
              "<rdf:Description rdf:about=\"\">\n<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Alt</rdf:li>"
              "<rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>\n</rdf:Description>"),
       title,
       packet(kDcNs,
              "<rdf:Description rdf:about=\"\">\n<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Alt</rdf:li>"
              "<rdf:li xml:lang=\"x-default\">Fish &amp; &quot;Chips&quot;</rdf:li></rdf:Alt></dc:title>\n"
              "</rdf:Description>")},
      {"one Description per namespace: the property goes where its prefix is declared",
       kRdfOpen + ">\n<rdf:Description rdf:about=''\n  xmlns:dc='http://purl.org/dc/elements/1.1/'>\n</rdf:Description>\n"
                  "<rdf:Description rdf:about=''\n  xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
                  "  <xmp:Rating>2</xmp:Rating>\n</rdf:Description>" + kClose,
       label_red,
       kRdfOpen + ">\n<rdf:Description rdf:about=''\n  xmlns:dc='http://purl.org/dc/elements/1.1/'>\n</rdf:Description>\n"
                  "<rdf:Description rdf:about=''\n  xmlns:xmp='http://ns.adobe.com/xap/1.0/'\n   xmp:Label=\"Red\">\n"
                  "  <xmp:Rating>2</xmp:Rating>\n</rdf:Description>" + kClose},
      {"a prefix bound only on a sibling Description is declared on the receiving one",
       kRdfOpen + ">\n<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'/>\n"
                  "<rdf:Description rdf:about='' xmlns:tiff='urn:tiff'/>" + kClose,
       exposure,
       kRdfOpen + ">\n<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
                  "\n   xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n   crs:Exposure2012=\"+1.00\"/>\n"
                  "<rdf:Description rdf:about='' xmlns:tiff='urn:tiff'/>" + kClose},
      {"a namespace bound on rdf:RDF is not declared again",
       packet(kCrsNs, "<rdf:Description rdf:about=\"\" crs:Exposure2012=\"0\"/>"), exposure,
       packet(kCrsNs, "<rdf:Description rdf:about=\"\" crs:Exposure2012=\"+1.00\"/>")},
      {"empty keywords remove the subject element",
       packet(kXmpNs + kDcNs,
              "<rdf:Description rdf:about=\"\" xmp:Rating=\"1\">\n<dc:subject><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag>"
              "</dc:subject>\n</rdf:Description>"),
       empty_keywords_and_rating,
       packet(kXmpNs + kDcNs, "<rdf:Description rdf:about=\"\" xmp:Rating=\"3\">\n\n</rdf:Description>")},
      {"empty keywords without a subject element add a line feed",
       packet(kXmpNs + kDcNs, "<rdf:Description rdf:about=\"\" xmp:Rating=\"1\">\n</rdf:Description>"),
       empty_keywords_and_rating,
       packet(kXmpNs + kDcNs, "<rdf:Description rdf:about=\"\" xmp:Rating=\"3\">\n\n</rdf:Description>")},
      {"a self-closing subject element with attributes is replaced whole",
       packet(kDcNs, "<rdf:Description rdf:about=\"\">\n<dc:subject rdf:parseType=\"x>y\"/>\n</rdf:Description>"),
       keywords,
       packet(kDcNs,
              "<rdf:Description rdf:about=\"\">\n<dc:subject>\n<rdf:Bag>\n<rdf:li>a</rdf:li>\n<rdf:li>b</rdf:li>\n"
              "</rdf:Bag>\n</dc:subject>\n</rdf:Description>")},
      {"an element name matches whole names only",
       packet(kCrsNs,
              "<rdf:Description rdf:about=\"\">\n<crs:ToneCurvePV2012Red>R</crs:ToneCurvePV2012Red>\n"
              "<crs:ToneCurvePV2012>OLD</crs:ToneCurvePV2012>\n</rdf:Description>"),
       tone_curve,
       packet(kCrsNs,
              "<rdf:Description rdf:about=\"\">\n<crs:ToneCurvePV2012Red>R</crs:ToneCurvePV2012Red>\n"
              "<crs:ToneCurvePV2012>NEW</crs:ToneCurvePV2012>\n</rdf:Description>")},
      {"a longer name is not the element: the new one is added",
       packet(kCrsNs,
              "<rdf:Description rdf:about=\"\">\n<crs:ToneCurvePV2012Red>R</crs:ToneCurvePV2012Red>\n"
              "</rdf:Description>"),
       tone_curve,
       packet(kCrsNs,
              "<rdf:Description rdf:about=\"\">\n<crs:ToneCurvePV2012Red>R</crs:ToneCurvePV2012Red>\n"
              "<crs:ToneCurvePV2012>NEW</crs:ToneCurvePV2012>\n</rdf:Description>")},
      {"a property written as an attribute gives way to its element",
       packet(kCrsNs, "<rdf:Description rdf:about=\"\" crs:ToneCurvePV2012=\"flat\">\n</rdf:Description>"),
       tone_curve,
       packet(kCrsNs,
              "<rdf:Description rdf:about=\"\">\n<crs:ToneCurvePV2012>NEW</crs:ToneCurvePV2012>\n"
              "</rdf:Description>")},
      {"an element goes to the end of the outer Description, past nested ones",
       packet(kCrsNs,
              "<rdf:Description rdf:about=\"\">\n<crs:Masks><rdf:Seq><rdf:li><rdf:Description crs:What=\"M\"/>"
              "</rdf:li></rdf:Seq></crs:Masks>\n</rdf:Description>"),
       mask,
       packet(kCrsNs,
              "<rdf:Description rdf:about=\"\"\n   xmlns:lumvane=\"https://ns.lumvane.com/xmp/1.0/\">\n"
              "<crs:Masks><rdf:Seq><rdf:li><rdf:Description crs:What=\"M\"/></rdf:li></rdf:Seq></crs:Masks>\n"
              "<lumvane:Mask>m</lumvane:Mask>\n</rdf:Description>")},
      {"an attribute of a nested Description is not the top-level property",
       packet(kCrsNs,
              "<rdf:Description rdf:about=\"\">\n<crs:Masks><rdf:Description crs:Exposure2012=\"5\"/></crs:Masks>\n"
              "</rdf:Description>"),
       exposure,
       packet(kCrsNs,
              "<rdf:Description rdf:about=\"\"\n   crs:Exposure2012=\"+1.00\">\n"
              "<crs:Masks><rdf:Description crs:Exposure2012=\"5\"/></crs:Masks>\n</rdf:Description>")},
      {"markup inside a comment is not touched",
       packet(kXmpNs, "<!-- <rdf:Description xmp:Rating=\"9\"> -->\n<rdf:Description rdf:about=\"\"/>"),
       rating_patch(2),
       packet(kXmpNs, "<!-- <rdf:Description xmp:Rating=\"9\"> -->\n<rdf:Description rdf:about=\"\"\n   xmp:Rating=\"2\"/>")},
      {"extra namespaces are declared once, on rdf:RDF",
       packet(kCrsNs, "<rdf:Description rdf:about=\"\"/>"), extra,
       packet(kCrsNs + " xmlns:ps=\"urn:ps\"", "<rdf:Description rdf:about=\"\"/>")},
      {"without a Description nothing changes", packet(kXmpNs, ""), rating_patch(3), packet(kXmpNs, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_patch_to_text(c.text, c.patch), c.want);
  }
}

// Applying the same title a second time matches the attribute written the first time, so the text
// stays identical instead of growing a second dc:title.
TEST(XmpTextEdit, ApplyingTheSameTitleTwiceLeavesOneAttribute) {
  SidecarPatch patch;
  patch.title = "Fish & \"Chips\"";
  const std::string base = packet(kDcNs, "<rdf:Description rdf:about=\"\"></rdf:Description>");
  const std::string once = apply_patch_to_text(base, patch);
  EXPECT_EQ(once, packet(kDcNs, "<rdf:Description rdf:about=\"\"\n   dc:title=\"Fish &amp; &quot;Chips&quot;\">"
                                "</rdf:Description>"));
  EXPECT_EQ(apply_patch_to_text(once, patch), once);
}

// A self-closing Description is opened into a start tag and an end tag so that the element can sit
// on its own line between them.
TEST(XmpTextEdit, ElementUpsertOpensASelfClosingDescription) {
  const std::string base = packet(kCrsNs, "<rdf:Description rdf:about=\"\"/>");
  EXPECT_EQ(upsert_description_property(base, "crs:Look", "<crs:Look>x</crs:Look>"),
            packet(kCrsNs, "<rdf:Description rdf:about=\"\">\n<crs:Look>x</crs:Look>\n</rdf:Description>"));
}

// Sidecars come from anywhere: every cut and every stray markup byte either
// lexes or leaves the text exactly as it was, and never crashes.
TEST(XmpTextEdit, TruncatedAndCorruptedTextsAreLeftAloneOrPatchedSafely) {
  SidecarPatch patch = rating_patch(5);
  patch.title = "t";
  patch.elements = {{"crs:Look", "<crs:Look>x</crs:Look>"}};
  // The base text holds a comment, single-quoted and spaced attributes, an rdf:Alt, CDATA and a
  // processing instruction, so the cuts and corrupted bytes land in every kind of lexer state.
  const std::string base = packet(kXmpNs + kCrsNs,
                                  "<!-- c --><rdf:Description rdf:about='' xmp:Rating = \"2\">\n"
                                  "<crs:Look><rdf:Alt><rdf:li xml:lang='x-default'>a</rdf:li></rdf:Alt></crs:Look>\n"
                                  "<![CDATA[<x>]]><?pi x?></rdf:Description>");
  // The base text must lex, or the variants below would test nothing.
  ASSERT_TRUE(xmp_markup::lex_markup(base));
  std::vector<std::string> variants;
  // Every prefix of the base text, from empty up to one byte short of the whole.
  for (std::size_t cut = 0; cut < base.size(); ++cut) variants.push_back(base.substr(0, cut));
  // Every byte position is overwritten with each of six markup-significant characters, including
  // NUL, which gives six variants per position.
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (char c : {'<', '>', '"', '\'', '/', '\0'}) {
      std::string corrupted = base;
      corrupted[at] = c;
      variants.push_back(std::move(corrupted));
    }
  }
  for (const std::string& text : variants) {
    const std::string out = apply_patch_to_text(text, patch);
    // Only text that the lexer rejects must come back unchanged. For text that lexes, the test
    // just runs the patch and does not check the output.
    if (!xmp_markup::lex_markup(text)) {
      EXPECT_EQ(out, text);
    }
  }
}

}  // namespace
}  // namespace lumvane::cull
