// Writes each fuzz target's seed corpus under the folder given: small, valid
// inputs made by the same fixture makers the tests use, so nothing binary is
// kept in the repository.
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "crypto/envelope.h"
#include "cull/xmp/sidecar_patch.h"
#include "cull/xmp/xmp_packet.h"
#include "support/image_fixtures.h"
#include "targets/fuzz_keys.h"

namespace fs = std::filesystem;
namespace fixtures = lumvane::testing;

namespace {

// Creates the folder on every call so callers need not, and truncates so a rerun replaces older
// seeds.
void write(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Seeds are named seed0, seed1 and so on, by position in the list.
void write_texts(const fs::path& dir, const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) write(dir, "seed" + std::to_string(i), texts[i]);
}

// Seals under the same key and name that the envelope target opens with, so these seeds pass the
// header check and reach decryption.
std::string sealed(const std::string& plaintext) {
  std::vector<std::uint8_t> bytes(plaintext.begin(), plaintext.end());
  auto blob = lumvane::crypto::encrypt_bytes(lumvane::crypto::SealCipher::kAes256GcmStream,
                                             lumvane::fuzz::kEnvelopeKey, bytes, lumvane::fuzz::kEnvelopeName);
  if (!blob) throw std::runtime_error(blob.error().message);
  return std::string(blob->begin(), blob->end());
}

// A zip holding the given entries (a name ending in '/' is a folder).
std::string make_zip(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Clears any leftover scratch archive before writing a new one at the same path.
  fs::remove(scratch);
  int err = 0;
  zip_t* za = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& [name, data] : entries) {
    if (name.ends_with('/')) {
      zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // With 0 as the last argument, libzip neither copies nor frees the buffer and reads it only at
    // zip_close, so the entries must stay alive until then.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  // The archive is written to disk only at close; it is then read back as bytes and the scratch
  // file is deleted.
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
  std::string bytes = read(scratch);
  fs::remove(scratch);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds OUT_DIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path scratch = out / "scratch";
  fs::create_directories(scratch);

  // Cases: an ordinary echo, a duplicate key followed by an unknown command, a base64 bytes field,
  // deep nesting with escaped Unicode, a plugin-style command name, and reordered keys with a
  // negative id and extreme numbers.
  write_texts(out / "call_line",
              {R"({"id":1,"cmd":"echo","payload":{"a":1,"b":"text","c":[1,2]}})" "\n",
               R"({"id":2,"cmd":"echo","payload":{"a":1,"a":2}})" "\n" R"({"id":3,"cmd":"nope"})" "\n",
               R"({"id":4,"cmd":"echo","bytes":"aGVsbG8gd29ybGQ="})" "\n",
               R"({"id":5,"cmd":"echo","payload":{"a":{"b":{"c":[[[[{"d":null}]]]]}},"b":"\u00e9\ud83d\ude00"}})" "\n",
               R"({"id":6,"cmd":"plugin:window|minimize","payload":{}})" "\n",
               R"({"cmd":"echo","id":-7,"payload":{"c":[1.5e300,-0,true,false]}})" "\n"});

  // Covers comments, export, both quote styles, CRLF endings, escapes, padded and empty values, a
  // line without '=' and an empty key.
  write_texts(out / "env_file", {"A=1\nB=two\n", "# comment\nexport KEY=\"quoted value\"\n\n",
                                 "X='single'\r\nY=\"esc\\n\\\"d\"\nZ=  spaced  \n", "EMPTY=\nNOEQ\n=novalue\n"});

  // An empty plaintext and a 70,000-byte one sit beside a short one.
  write(out / "envelope", "small", sealed("LUMVANE_AUTH_CLIENT_ID=abc\n"));
  write(out / "envelope", "empty", sealed(""));
  write(out / "envelope", "long", sealed(std::string(70000, 'x')));

  const std::string jpeg = fixtures::make_jpeg(24, 16);
  // The orientation tag appears once in its default field type and once as a LONG.
  write(out / "exif", "oriented.jpg", fixtures::with_exif_orientation(jpeg, 6));
  write(out / "exif", "oriented_long.jpg", fixtures::with_exif_orientation(jpeg, 3, fixtures::ExifFieldType::kLong));
  // The TIFF and DNG writers take a path, so their output goes through the scratch folder and is
  // read back.
  fixtures::write_tiff(scratch / "t.tif", fixtures::gradient_image(8, 8));
  write(out / "exif", "plain.tif", read(scratch / "t.tif"));
  fixtures::DngOptions dng;
  dng.width = 32;  // the raw reader takes nothing under 22 pixels a side
  dng.height = 24;
  dng.orientation = 8;
  // These tags give the metadata reader rationals, a count, text and a capture time to parse.
  dng.exif = {{"Exif.Photo.ExposureTime", "1/250"}, {"Exif.Photo.FNumber", "28/10"},
              {"Exif.Photo.ISOSpeedRatings", "400"}, {"Exif.Photo.LensModel", "Lens"},
              {"Exif.Photo.DateTimeOriginal", "2024:05:06 07:08:09"}};
  fixtures::write_dng(scratch / "a.dng", dng);
  write(out / "exif", "camera.dng", read(scratch / "a.dng"));

  write(out / "jpeg", "colour.jpg", jpeg);
  write(out / "jpeg", "grey.jpg", fixtures::make_gray_jpeg(16, 16));
  write(out / "jpeg", "oriented.jpg", fixtures::with_exif_orientation(fixtures::make_jpeg(40, 24, 50), 6));

  // The same options with an embedded preview added, so the raw corpus holds one DNG with a
  // preview and one without.
  dng.preview_jpeg = fixtures::make_jpeg(32, 24, 60);
  fixtures::write_dng(scratch / "b.dng", dng);
  write(out / "raw", "with_preview.dng", read(scratch / "b.dng"));
  write(out / "raw", "camera.dng", read(scratch / "a.dng"));

  const auto image = fixtures::gradient_image(8, 6);
  // The image_file target takes the first byte modulo 5 to pick png, tif, webp, bmp or gif, so
  // bytes 0 to 4 select each reader in that order.
  write(out / "image_file", "png", std::string(1, '\0') + fixtures::make_png(image));
  write(out / "image_file", "tif", std::string(1, '\1') + read(scratch / "t.tif"));
  write(out / "image_file", "webp", std::string(1, '\2') + fixtures::make_webp(image));
  write(out / "image_file", "bmp", std::string(1, '\3') + fixtures::make_bmp(image));
  write(out / "image_file", "bmp_top_down", std::string(1, '\3') + fixtures::make_bmp(image, true));
  write(out / "image_file", "gif", std::string(1, '\4') + fixtures::make_gif({image}));
  write(out / "image_file", "gif_interlaced", std::string(1, '\4') + fixtures::make_gif({image, image}, true, true));

  // Five points, a point with three values and an exponent, and an empty list.
  write_texts(out / "kps5", {R"({"kps5":[[1,2],[3,4],[5,6],[7,8],[9,10]]})",
                             R"({"kps5":[[1.5,2e3,0],[3,4],[5,6],[7,8],[9,10]]})", R"({"kps5":[]})"});

  // A successful callback, an error with a description, percent escapes with one malformed escape
  // and a repeated code over LF-only HTTP/1.0, and empty state and code.
  write_texts(out / "oauth_callback",
              {"GET /callback?code=abc123&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
               "GET /callback?error=access_denied&error_description=No+way&state=s HTTP/1.1\r\n\r\n",
               "GET /cb?code=%E2%82%AC%20x&state=%zz&code=again HTTP/1.0\n\n", "GET /?state=&code= HTTP/1.1\r\n\r\n"});

  // No head ends in a blank line; the cases add chunked encoding, Expect, an absolute-form target,
  // a folded header and HTTP/2.
  write_texts(out / "agent_request_head",
              {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:4242\r\nAuthorization: Bearer abc\r\nContent-Length: 5",
               "POST /mcp?x=1 HTTP/1.0\nOrigin: null\nExpect: 100-continue\nTransfer-Encoding: chunked",
               "GET http://127.0.0.1/mcp HTTP/1.1\r\n folded: no", "POST /mcp HTTP/2\r\n"});

  // Ids that are a number, a string, an object and null, a batch array, and a method that is not a
  // string.
  write_texts(out / "mcp_message",
              {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":"a","method":"initialize","params":{}})",
               R"({"id":{"b":[1.5,-0]},"method":"tools/list"})",
               R"({"id":2,"method":"tools/call","params":{"name":"x","arguments":{"a":"\u00e9"}}})",
               R"([{"method":"notifications/initialized"}])", R"({"method":5,"id":null} )"});

  // A folder entry, two model files and an unrelated file; escape.zip holds one entry whose name
  // climbs out of the folder.
  write(out / "face_pack", "pack.zip",
        make_zip(scratch / "p.zip", {{"models/", ""},
                                     {"models/detector.onnx", "detector bytes"},
                                     {"models/landmarks.onnx", std::string(300, 'l')},
                                     {"readme.txt", "other"}}));
  write(out / "face_pack", "escape.zip", make_zip(scratch / "q.zip", {{"../recognition.onnx", "r"}}));

  // Sidecars this writer makes; run_fuzz.sh adds ones written by exiftool.
  lumvane::cull::SidecarPatch patch = lumvane::cull::outcome_to_sidecar_patch(4, "keep");
  patch.title = "Title";
  patch.keywords = std::vector<std::string>{"one", "two"};
  write(out / "xmp_sidecar", "ours.xmp", std::string(1, '\xff') + lumvane::cull::build_new_packet(patch));
  // A hand-built packet made from the namespace constants, with the rating as an attribute and the
  // label as an element.
  write(out / "xmp_sidecar", "minimal.xmp",
        std::string(1, '\x2a') + "<rdf:RDF xmlns:rdf=\"" + std::string(lumvane::cull::kRdfNamespaceUri) +
            "\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"" + std::string(lumvane::cull::kXmpNamespaceUri) +
            "\" xmp:Rating=\"2\"><xmp:Label>Red</xmp:Label></rdf:Description></rdf:RDF>");

  // Removes the scratch folder so that only the corpora remain under the output folder.
  fs::remove_all(scratch);
  return 0;
}
