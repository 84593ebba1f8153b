/*
 * Pins build_new_packet's output byte for byte. The template's indentation, its xpacket wrapper
 * and padding, and the namespaces it always declares on rdf:RDF (rdf, xmp and dc) are all part of
 * the expected text, so any change to the template must update these strings.
 */
#include "cull/xmp/xmp_packet.h"

#include <gtest/gtest.h>

namespace lumvane::cull {
namespace {

// The first property line is indented further than the ones after it, which get three spaces each,
// and the start tag closes with "  >" on a line of its own.
TEST(XmpPacket, RatingAndLabelFillTheTemplateByteForByte) {
  SidecarPatch patch;
  patch.rating = 4;
  patch.label = "Green";
  EXPECT_EQ(build_new_packet(patch),
            "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "        <x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "         <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "          <rdf:Description rdf:about=\"\"\n"
            "           xmp:Rating=\"4\"\n"
            "   xmp:Label=\"Green\"\n"
            "  >\n"
            "          </rdf:Description>\n"
            "         </rdf:RDF>\n"
            "        </x:xmpmeta>\n"
            "        <?xpacket end=\"w\"?>\n"
            "        ");
}

// Without properties, only rdf:about and the closing ">" line stay in the start tag, and there is
// no content between the tags.
TEST(XmpPacket, AnEmptyPatchLeavesTheDescriptionBare) {
  EXPECT_EQ(build_new_packet(SidecarPatch{}),
            "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "        <x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "         <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "          <rdf:Description rdf:about=\"\"\n"
            "          >\n"
            "          </rdf:Description>\n"
            "         </rdf:RDF>\n"
            "        </x:xmpmeta>\n"
            "        <?xpacket end=\"w\"?>\n"
            "        ");
}

// Extra namespaces that repeat a declared prefix are left out: a prefix
// declared twice on rdf:RDF would make the packet unreadable.
TEST(XmpPacket, EveryFieldWithCameraRawAndOwnNamespacesInTheirOrder) {
  // Attributes and elements come out in name order rather than insertion order: crs comes before
  // lumvane in both lists. The crs and lumvane namespaces are declared only because properties use
  // them. The Label and title values show that '&', '<', '>', apostrophes and double quotes are
  // all escaped.
  SidecarPatch patch;
  patch.rating = 2;
  patch.label = "Red & <Blue>";
  patch.title = "Ann's \"day\"";
  patch.description = "Beach";
  patch.keywords = std::vector<std::string>{"sea", "sun & sand"};
  patch.attributes = {{"lumvane:Version", "3"}, {"crs:Exposure2012", "+0.50"}};
  patch.elements = {{"lumvane:Masks", "<lumvane:Masks>m</lumvane:Masks>"},
                    {"crs:ToneCurvePV2012", "<crs:ToneCurvePV2012>t</crs:ToneCurvePV2012>"}};
  // Prefixes that are already declared are dropped (crs and dc), and of the two ps entries only
  // the first one, urn:ps, is kept.
  patch.extra_namespaces = {{"crs", "urn:other"}, {"ps", "urn:ps"}, {"dc", "urn:dc2"}, {"ps", "urn:ps2"}};
  EXPECT_EQ(build_new_packet(patch),
            "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "        <x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "         <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
            "xmlns:lumvane=\"https://ns.lumvane.com/xmp/1.0/\" xmlns:ps=\"urn:ps\">\n"
            "          <rdf:Description rdf:about=\"\"\n"
            "           xmp:Rating=\"2\"\n"
            "   xmp:Label=\"Red &amp; &lt;Blue&gt;\"\n"
            "   dc:title=\"Ann&apos;s &quot;day&quot;\"\n"
            "   dc:description=\"Beach\"\n"
            "   crs:Exposure2012=\"+0.50\"\n"
            "   lumvane:Version=\"3\"\n"
            "  >\n"
            "<dc:subject>\n"
            "<rdf:Bag>\n"
            "<rdf:li>sea</rdf:li>\n"
            "<rdf:li>sun &amp; sand</rdf:li>\n"
            "</rdf:Bag>\n"
            "</dc:subject>\n"
            "<crs:ToneCurvePV2012>t</crs:ToneCurvePV2012>\n"
            "<lumvane:Masks>m</lumvane:Masks>\n"
            "          </rdf:Description>\n"
            "         </rdf:RDF>\n"
            "        </x:xmpmeta>\n"
            "        <?xpacket end=\"w\"?>\n"
            "        ");
}

}  // namespace
}  // namespace lumvane::cull
