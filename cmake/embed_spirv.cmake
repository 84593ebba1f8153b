# Writes a C++ source holding a SPIR-V module as 32-bit words.
# Usage: cmake -DIN=a.spv -DOUT=a_spirv.cpp -DSYMBOL=kBlurShaderSpirv -P embed_spirv.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR remainder "${digits} % 8")
if(digits EQUAL 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "${IN} is not a SPIR-V module")
endif()
# Little-endian bytes to words.
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," words "${hex}")
string(REGEX REPLACE "((0x[0-9a-f]+u,){8})" "\\1\n    " words "${words}")
set(source "// Generated from ${IN}: do not edit.
#include \"manual_edit/gpu/shader_modules.h\"

namespace lumvane::manual_edit::gpu {

std::span<const std::uint32_t> ${SYMBOL}() {
  static constexpr std::uint32_t kWords[] = {
    ${words}};
  return kWords;
}

}  // namespace lumvane::manual_edit::gpu
")
file(WRITE "${OUT}.tmp" "${source}")
file(RENAME "${OUT}.tmp" "${OUT}")
