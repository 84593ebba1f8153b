// The face pack archive: entry names, kinds and sizes, unpacked into a
// scratch folder under tight limits.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "cull/models/face_pack.h"
#include "cull/models/model_manifest.h"
#include "cull/models/model_store_config.h"
#include "fuzz_file.h"

namespace models = lumvane::models;

// The config is built here, not from the program's compiled manifest.
std::string_view lumvane::models::compiled_model_manifest_text() { return "{}"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const models::ModelStoreConfig config = [] {
    models::ModelStoreConfig c;
    c.manifest.face_pack = {{"detector", "detector.onnx", std::string(64, '0'), 1},
                            {"recognition", "recognition.onnx", std::string(64, '0'), 1},
                            {"landmarks", "landmarks.onnx", std::string(64, '0'), 1}};
    c.pack_limits = {1 << 20, 2 << 20};
    return c;
  }();
  std::filesystem::path archive = lumvane::fuzz::input_file(data, size, ".zip");
  std::filesystem::path out = archive.parent_path() / "unpacked";
  std::filesystem::create_directories(out);
  (void)models::extract_face_pack_archive(config, archive, out);
  std::filesystem::remove_all(out);
  return 0;
}
