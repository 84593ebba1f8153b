// Sidecars that other programs wrote, made here by exiftool, are patched and
// read back by exiftool (validation and values) and exiv2: every foreign
// property must survive and the file must stay readable.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cull/xmp/sidecar_paths.h"
#include "cull/xmp/sidecar_writer.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::cull {
namespace {

using nlohmann::json;

// Checks that sidecars written by another program survive a patch from this code. Each fixture's
// sidecar comes from one of two places: exiftool builds it from tag arguments, or literal text is
// written to it, and the crlf_bom one is then rewritten with a byte-order mark and CRLF line ends.
// exiftool reads every sidecar before and after patch_xmp_sidecar runs. The patched files must
// validate as before, show the patched tags, and keep every other tag unchanged. exiv2 reads the
// same files at the same time and must report no XMP error and must list a rating for each file.
// ToolRun holds one tool's stdout, stderr and exit status, which stays -1 until wait sets it.
struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs argv with no input on stdin. It collects stdout one line at a time, putting back the
// newline that read_line drops, until read_line yields nothing, and each read is given a 30-second
// limit. Only then does it wait for the exit status and take stderr.
ToolRun run_tool(const std::vector<std::string>& argv) {
  testing::ChildProcess child(argv, {});
  child.close_stdin();
  ToolRun run;
  while (auto line = child.read_line(std::chrono::seconds(30))) run.out += *line + "\n";
  run.status = child.wait(std::chrono::seconds(30));
  run.err = child.stderr_text();
  return run;
}

// exiftool's view of each file: its XMP tags by group and name, keyed by path.
// The validation result is "ExifTool:Validate", with its warnings.
std::map<std::string, json> exiftool_tags(const std::vector<std::string>& files) {
  // -j prints JSON, and -G1 names each tag by its family-1 group, as in "XMP-xmp:Rating", which is
  // the key form the fixtures' want objects use. -struct keeps structured values whole, and
  // -validate adds the "ExifTool:Validate" result that the test compares.
  std::vector<std::string> argv = {"/usr/bin/exiftool", "-j", "-G1", "-struct", "-XMP:all",
                                   "-validate", "-warning", "-error"};
  argv.insert(argv.end(), files.begin(), files.end());
  const ToolRun run = run_tool(argv);
  std::map<std::string, json> out;
  // exiftool prints one JSON array with an object per file. SourceFile is removed so that only
  // tags are left to compare, and the path string becomes the map key. An empty or non-JSON stdout
  // makes json::parse throw, which fails the test.
  for (json& file : json::parse(run.out)) {
    const std::string path = file["SourceFile"];
    file.erase("SourceFile");
    out[path] = std::move(file);
  }
  return out;
}

// The sidecar of photo is named by sidecar_path_for. When exiftool_args is empty, text is written
// verbatim instead, and an empty text gives an empty file. The test checks each key in want for
// exact JSON equality after the patch.
struct Fixture {
  const char* photo;
  std::vector<std::string> exiftool_args;  // tags of the sidecar exiftool makes; none: `text` is used
  std::string text;
  SidecarPatch patch;
  json want;  // the tags the patch sets, as exiftool reads them
};

// Prepends the byte-order mark and puts '\r' before every '\n'. For example, "a\nb" becomes the
// mark followed by "a\r\nb". Text that already has "\r\n" would come out as "\r\r\n".
std::string with_crlf_and_bom(const std::string& text) {
  std::string out = "\xEF\xBB\xBF";
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(ForeignSidecars, PatchedSidecarsOfOtherProgramsStayValidAndKeepTheirProperties) {
  testing::TempDir dir;
  SidecarPatch rating_only;
  rating_only.rating = 5;
  rating_only.label = "Green";

  SidecarPatch text_fields;
  text_fields.rating = 1;
  text_fields.label = "Red";
  // The title mixes '&' and double quotes, so the patch must escape them in the XML. The
  // description holds non-ASCII UTF-8 bytes, which must read back as the same bytes.
  text_fields.title = "New & \"title\"";
  text_fields.description = "D\xC3\xA9j\xC3\xA0 vu";
  text_fields.keywords = std::vector<std::string>{"x", "y & z"};

  SidecarPatch develop;
  develop.rating = 4;
  develop.label = "Green";
  // The lumvane prefix is not declared in any sidecar exiftool writes, so the patch has to declare
  // it. The element entry is complete markup that replaces or adds crs:ToneCurvePV2012 as an
  // rdf:Seq of three points.
  develop.attributes = {{"crs:Exposure2012", "+1.00"}, {"crs:Contrast2012", "+10"}, {"lumvane:Version", "1"}};
  develop.elements = {{"crs:ToneCurvePV2012",
                       "<crs:ToneCurvePV2012>\n<rdf:Seq>\n<rdf:li>0, 0</rdf:li>\n<rdf:li>128, 140</rdf:li>\n"
                       "<rdf:li>255, 255</rdf:li>\n</rdf:Seq>\n</crs:ToneCurvePV2012>"}};

  // Starts from text_fields and adds develop's attributes and elements, so the empty-file fixture
  // covers every kind of field in one packet.
  SidecarPatch every_field = text_fields;
  every_field.attributes = develop.attributes;
  every_field.elements = develop.elements;

  // The title gives the BOM file a new attribute to insert, on top of the values that are replaced
  // in place.
  SidecarPatch bom_title = rating_only;
  bom_title.title = "Bom";

  // Tags in four namespaces. City, Creator and Make are not in rating_only, so after the patch
  // they must read back exactly as exiftool wrote them.
  const std::vector<std::string> per_namespace = {"-XMP-xmp:Rating=2", "-XMP-photoshop:City=Paris",
                                                  "-XMP-dc:Creator=Ann", "-XMP-tiff:Make=Acme"};
  // quoted_attributes is written by hand and uses single quotes, spaces around '=' and an &apos;
  // entity inside a value. Its tiff:Make must survive with those quotes decoded as before.
  std::vector<Fixture> fixtures = {
      {"element_rating.jpg", per_namespace, "", rating_only,
       {{"XMP-xmp:Rating", 5}, {"XMP-xmp:Label", "Green"}}},
      {"text_fields.jpg",
       {"-XMP-dc:Title=Old", "-XMP-dc:Description=Old description", "-XMP-dc:Subject=one", "-XMP-dc:Subject=two",
        "-XMP-xmp:Label=Purple", "-XMP-xmp:CreatorTool=Other"},
       "", text_fields,
       {{"XMP-xmp:Rating", 1},
        {"XMP-xmp:Label", "Red"},
        {"XMP-dc:Title", "New & \"title\""},
        {"XMP-dc:Description", "D\xC3\xA9j\xC3\xA0 vu"},
        {"XMP-dc:Subject", {"x", "y & z"}}}},
      {"tone_curves.NEF",
       {"-XMP-crs:ToneCurvePV2012=0, 0", "-XMP-crs:ToneCurvePV2012=255, 255", "-XMP-crs:ToneCurvePV2012Red=0, 0",
        "-XMP-crs:ToneCurvePV2012Red=255, 250", "-XMP-crs:ToneCurvePV2012Blue=0, 5",
        "-XMP-crs:Exposure2012=+0.50", "-XMP-crs:WhiteBalance=Custom", "-XMP-photoshop:City=Oslo"},
       "", develop,
       {{"XMP-xmp:Rating", 4},
        {"XMP-xmp:Label", "Green"},
        {"XMP-crs:Exposure2012", "+1.00"},
        {"XMP-crs:Contrast2012", "+10"},
        {"XMP-lumvane:Version", 1},
        {"XMP-crs:ToneCurvePV2012", {"0, 0", "128, 140", "255, 255"}}}},
      {"crlf_bom.jpg", per_namespace, "", bom_title,
       {{"XMP-xmp:Rating", 5}, {"XMP-xmp:Label", "Green"}, {"XMP-dc:Title", "Bom"}}},
      {"quoted_attributes.jpg", {},
       "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x = 'adobe:ns:meta/'>\n"
       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
       " <rdf:Description rdf:about = '' xmlns:xmp = \"http://ns.adobe.com/xap/1.0/\" xmp:Rating = '2'\n"
       "  xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Make='A&apos;s \"cam\"'/>\n"
       "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>",
       rating_only, {{"XMP-xmp:Rating", 5}, {"XMP-xmp:Label", "Green"}}},
      // An empty file: the new packet itself must read back.
      {"new_packet.jpg", {}, "", every_field,
       {{"XMP-xmp:Rating", 1},
        {"XMP-xmp:Label", "Red"},
        {"XMP-dc:Title", "New & \"title\""},
        {"XMP-dc:Description", "D\xC3\xA9j\xC3\xA0 vu"},
        {"XMP-dc:Subject", {"x", "y & z"}},
        {"XMP-crs:Exposure2012", "+1.00"},
        {"XMP-crs:Contrast2012", "+10"},
        {"XMP-lumvane:Version", 1},
        {"XMP-crs:ToneCurvePV2012", {"0, 0", "128, 140", "255, 255"}}}},
  };

  // One exiftool process makes every sidecar it writes.
  std::string args;
  // Builds one argument file with one argument per line. Each fixture that has arguments becomes a
  // block of "-o <sidecar>" followed by its tags, and "-execute" separates the blocks, so a single
  // exiftool run writes every such sidecar. Fixtures with no arguments are skipped here and get
  // their text in the next loop.
  for (const Fixture& f : fixtures) {
    if (f.exiftool_args.empty()) continue;
    if (!args.empty()) args += "-execute\n";
    args += "-o\n" + sidecar_path_for(dir / f.photo).string() + "\n";
    for (const std::string& a : f.exiftool_args) args += a + "\n";
  }
  testing::write_file(dir / "make.args", args);
  // -q silences progress messages, and -@ takes the arguments from make.args. An exit status other
  // than 0 stops the test and prints stderr.
  const ToolRun made = run_tool({"/usr/bin/exiftool", "-q", "-@", (dir / "make.args").string()});
  ASSERT_EQ(made.status, 0) << made.err;

  // Paths are pushed in fixture order, so sidecars[i] belongs to fixtures[i] in the checks below.
  // The crlf_bom sidecar is read back from exiftool's output and rewritten, so it has the mark and
  // CRLF before any patch touches it.
  std::vector<std::string> sidecars;
  for (const Fixture& f : fixtures) {
    const std::filesystem::path sidecar = sidecar_path_for(dir / f.photo);
    if (f.exiftool_args.empty()) testing::write_file(sidecar, f.text);
    if (std::string(f.photo) == "crlf_bom.jpg") {
      testing::write_file(sidecar, with_crlf_and_bom(testing::read_file(sidecar)));
    }
    sidecars.push_back(sidecar.string());
  }
  // A snapshot taken before any patch. The tags the patch does not set are compared against it.
  const std::map<std::string, json> before = exiftool_tags(sidecars);

  for (const Fixture& f : fixtures) ASSERT_TRUE(patch_xmp_sidecar(dir / f.photo, f.patch)) << f.photo;
  // The patch must keep the byte-order mark as the first three bytes of the sidecar.
  ASSERT_TRUE(testing::read_file(dir / "crlf_bom.jpg.xmp").starts_with("\xEF\xBB\xBF"));

  // Both readers at once: they only read.
  std::vector<std::string> exiv2_argv = {"/usr/bin/exiv2", "-px"};
  exiv2_argv.insert(exiv2_argv.end(), sidecars.begin(), sidecars.end());
  ToolRun exiv2;
  std::map<std::string, json> after;
  {
    // The jthread joins when the block ends, so exiv2 has finished and its result is filled in
    // before the checks below read it. exiftool runs on this thread at the same time.
    std::jthread exiv2_reader([&] { exiv2 = run_tool(exiv2_argv); });
    after = exiftool_tags(sidecars);
  }

  // exiv2 prints these texts when it cannot parse a packet, so both must be missing from its
  // stderr.
  EXPECT_EQ(exiv2.err.find("XMP Toolkit error"), std::string::npos) << exiv2.err;
  EXPECT_EQ(exiv2.err.find("Failed to decode"), std::string::npos) << exiv2.err;
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    const Fixture& f = fixtures[i];
    const std::string& path = sidecars[i];
    SCOPED_TRACE(f.photo);
    ASSERT_TRUE(after.contains(path));
    const json& got = after.at(path);
    // A byte-order mark draws exiftool's warning before and after: the
    // patch must add none.
    const json& old = before.at(path);
    // The BOM sidecar drew a validation warning before the patch, so its expected result is
    // whatever it read before. Every other file must read "OK". value() gives "" when the key is
    // missing.
    const std::string want_validation =
        f.photo == std::string("crlf_bom.jpg") ? old.value("ExifTool:Validate", "") : "OK";
    EXPECT_EQ(got.value("ExifTool:Validate", ""), want_validation) << got.dump(1);
    // A wanted tag that is missing reads as null and so fails the comparison.
    for (const auto& [tag, value] : f.want.items()) EXPECT_EQ(got.value(tag, json()), value) << tag;
    // A tag is checked here when it was present before the patch, the patch did not set it, and it
    // is not in the ExifTool group (that group carries validation results and warnings). It must
    // be unchanged. For example, XMP-photoshop:City stays "Paris" in element_rating.
    for (const auto& [tag, value] : old.items()) {
      if (!f.want.contains(tag) && !tag.starts_with("ExifTool:")) {
        EXPECT_EQ(got.value(tag, json()), value) << tag << " of the other program";
      }
    }
    const std::string rating_line = "Xmp.xmp.Rating";
    // With several files, exiv2 -px starts each line with the file's path and a space. The rating
    // is searched for from the first line of this sidecar onward.
    const std::size_t line = exiv2.out.find(path + " ");
    ASSERT_NE(line, std::string::npos) << exiv2.out;
    EXPECT_NE(exiv2.out.find(rating_line, line), std::string::npos) << exiv2.out;
  }
}

}  // namespace
}  // namespace lumvane::cull
