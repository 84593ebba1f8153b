# The layers of src/: each folder is one library that sees only its own
# headers and those of the folders it is built on (directly or through them).
# One entry a folder, "name=the folders directly below it". The include test
# reads the same table, so the build and the test cannot drift apart.
set(LUMVANE_LAYERS
  "base="
  "db=base"
  "crypto=base"
  "shell=base"
  "auth=db,crypto,shell"
  "thumbnails=auth"
  "library=thumbnails"
  "cull=library"
  "manual_edit=cull"
  "export=cull"
  "agent=manual_edit,export"
  "app=agent")

# Makes lumvane_<name> for every layer. A layer's include root holds only a
# link to its own folder, so an include of a folder above it is not found.
function(lumvane_add_layers)
  foreach(entry IN LISTS LUMVANE_LAYERS)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(LENGTH parts n)
    set(deps "")
    if(n GREATER 1)
      list(GET parts 1 below)
      string(REPLACE "," ";" below "${below}")
      foreach(d IN LISTS below)
        list(APPEND deps lumvane_${d})
      endforeach()
    endif()
    set(root ${CMAKE_BINARY_DIR}/include_roots/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
    if(name STREQUAL "app")
      list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
    endif()
    if(sources)
      add_library(lumvane_${name} STATIC ${sources})
      target_include_directories(lumvane_${name} PUBLIC ${root})
      target_compile_options(lumvane_${name} PRIVATE ${LUMVANE_WARNINGS})
      target_link_libraries(lumvane_${name} PUBLIC ${deps})
    else()
      add_library(lumvane_${name} INTERFACE)
      target_include_directories(lumvane_${name} INTERFACE ${root})
      target_link_libraries(lumvane_${name} INTERFACE ${deps})
    endif()
  endforeach()
endfunction()
