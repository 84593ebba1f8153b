# Writes a C++ source that returns the model manifest's text.
# Usage: cmake -DIN=manifest.json -DOUT=model_manifest_data.cpp -P embed_model_manifest.cmake
file(READ "${IN}" text)
string(FIND "${text}" ")lvmanifest\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the model manifest cannot be embedded: it contains the raw-string delimiter")
endif()
set(source "// Generated from ${IN}: do not edit.
#include \"cull/models/model_manifest.h\"

namespace lumvane::models {

std::string_view compiled_model_manifest_text() {
  static constexpr std::string_view kText = R\"lvmanifest(${text})lvmanifest\";
  return kText;
}

}  // namespace lumvane::models
")
file(WRITE "${OUT}.tmp" "${source}")
file(RENAME "${OUT}.tmp" "${OUT}")
