# Renames a SPIR-V module's entry point "main" (glslc names every GLSL entry
# point so), through its text form, for linking with other entry points.
# The WorkgroupSize built-in goes too: it would override every entry point's
# own local size in the linked module; the LocalSize mode stays.
# Usage: cmake -DIN=a.spv -DOUT=b.spv -DNAME=horizontal_blur -DDIS=spirv-dis -DAS=spirv-as -P spirv_name_entry.cmake
execute_process(COMMAND ${DIS} --raw-id "${IN}" -o "${OUT}.spvasm" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "spirv-dis failed on ${IN}")
endif()
file(READ "${OUT}.spvasm" text)
string(REPLACE "\"main\"" "\"${NAME}\"" text "${text}")
string(REGEX REPLACE "[ \t]*OpDecorate %[0-9]+ BuiltIn WorkgroupSize\n" "" text "${text}")
file(WRITE "${OUT}.spvasm" "${text}")
execute_process(COMMAND ${AS} --target-env vulkan1.1 "${OUT}.spvasm" -o "${OUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "spirv-as failed on ${OUT}.spvasm")
endif()
