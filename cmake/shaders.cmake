# The develop pipeline's compute shaders: GLSL compiled to SPIR-V by glslc,
# checked by spirv-val and embedded in lumvane_manual_edit.
find_program(GLSLC glslc REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)
find_program(SPIRV_DIS spirv-dis REQUIRED)
find_program(SPIRV_AS spirv-as REQUIRED)
find_program(SPIRV_LINK spirv-link REQUIRED)

set(SHADER_DIR ${CMAKE_SOURCE_DIR}/src/manual_edit/gpu/shaders)
set(SHADER_OUT ${CMAKE_BINARY_DIR}/shaders)
file(GLOB SHADER_INCLUDES CONFIGURE_DEPENDS ${SHADER_DIR}/*.glsl)
set(GLSLC_FLAGS -fshader-stage=compute --target-env=vulkan1.1 -O -Werror)

# "Blur Shader": one module with the entry points horizontal_blur and
# vertical_blur, compiled apart from one source and linked.
add_custom_command(
  OUTPUT ${SHADER_OUT}/blur.spv
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SHADER_OUT}
  COMMAND ${GLSLC} ${GLSLC_FLAGS} -DBLUR_HORIZONTAL ${SHADER_DIR}/blur.comp -o ${SHADER_OUT}/blur_h_main.spv
  COMMAND ${GLSLC} ${GLSLC_FLAGS} ${SHADER_DIR}/blur.comp -o ${SHADER_OUT}/blur_v_main.spv
  COMMAND ${CMAKE_COMMAND} -DIN=${SHADER_OUT}/blur_h_main.spv -DOUT=${SHADER_OUT}/blur_h.spv -DNAME=horizontal_blur
    -DDIS=${SPIRV_DIS} -DAS=${SPIRV_AS} -P ${CMAKE_SOURCE_DIR}/cmake/spirv_name_entry.cmake
  COMMAND ${CMAKE_COMMAND} -DIN=${SHADER_OUT}/blur_v_main.spv -DOUT=${SHADER_OUT}/blur_v.spv -DNAME=vertical_blur
    -DDIS=${SPIRV_DIS} -DAS=${SPIRV_AS} -P ${CMAKE_SOURCE_DIR}/cmake/spirv_name_entry.cmake
  COMMAND ${SPIRV_LINK} --target-env vulkan1.1 ${SHADER_OUT}/blur_h.spv ${SHADER_OUT}/blur_v.spv -o ${SHADER_OUT}/blur.spv
  COMMAND ${SPIRV_VAL} --target-env vulkan1.1 ${SHADER_OUT}/blur.spv
  DEPENDS ${SHADER_DIR}/blur.comp ${SHADER_INCLUDES} ${CMAKE_SOURCE_DIR}/cmake/spirv_name_entry.cmake
  COMMENT "Compiling the blur shader"
  VERBATIM)

add_custom_command(
  OUTPUT ${SHADER_OUT}/image_processing.spv
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SHADER_OUT}
  COMMAND ${GLSLC} ${GLSLC_FLAGS} ${SHADER_DIR}/image_processing.comp -o ${SHADER_OUT}/image_processing.spv
  COMMAND ${SPIRV_VAL} --target-env vulkan1.1 ${SHADER_OUT}/image_processing.spv
  DEPENDS ${SHADER_DIR}/image_processing.comp ${SHADER_INCLUDES}
  COMMENT "Compiling the image-processing shader"
  VERBATIM)

function(lumvane_embed_spirv target name symbol)
  set(out ${CMAKE_BINARY_DIR}/generated/${name}_spirv.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${CMAKE_COMMAND} -DIN=${SHADER_OUT}/${name}.spv -DOUT=${out} -DSYMBOL=${symbol}
      -P ${CMAKE_SOURCE_DIR}/cmake/embed_spirv.cmake
    DEPENDS ${SHADER_OUT}/${name}.spv ${CMAKE_SOURCE_DIR}/cmake/embed_spirv.cmake
    COMMENT "Embedding ${name}.spv"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
