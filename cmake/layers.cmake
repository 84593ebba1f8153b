# The layers of src/: each folder named here is one library that sees only its
# own headers and those of the layers it uses (directly or through them).
# One entry a layer, "folder=the layers its own files include", exactly those:
# the include test reads this same table and fails on an include of a layer
# not listed, on a listed layer nothing includes, on an entry without a
# folder and on a folder of sources in no layer. A folder may hold layers of
# its own (cull/ holds one per stage); its library is lumvane_<folder with _>.
# A new layer is one line here, below the layers it uses.
set(LUMVANE_LAYERS
  "base="
  "db=base"
  "crypto=base"
  "shell=base"
  "auth=base,crypto,db,shell"
  "thumbnails=base,db"
  "library=base,db,thumbnails"
  "cull/models=base,db,thumbnails"
  "cull/xmp=base,thumbnails"
  "cull/jobs=base,cull/models,db"
  "cull/keyfaces=db"
  "cull/scoring=base"
  "cull/features=base,cull/jobs,cull/models,db,thumbnails"
  "cull/grouping=base,cull/features,cull/scoring,db"
  "cull/results=base,cull/jobs,cull/scoring,cull/xmp,db,library"
  "cull/run=base,cull/features,cull/grouping,cull/jobs,cull/keyfaces,cull/results,cull/scoring,db,library"
  "manual_edit=base,cull/xmp,db,shell,thumbnails"
  "export=base,cull/xmp,db,library,thumbnails"
  "agent=auth,base,cull/jobs,cull/models,cull/results,db,library,shell"
  "app=agent,auth,base,cull/jobs,cull/keyfaces,cull/models,cull/results,cull/run,cull/xmp,db,export,library,manual_edit,shell,thumbnails")

# The library target of a layer: lumvane_cull_models for "cull/models".
function(lumvane_layer_target out name)
  string(REPLACE "/" "_" flat "${name}")
  set(${out} lumvane_${flat} PARENT_SCOPE)
endfunction()

# Makes the library of every layer. A layer's include root holds only a link
# to its own folder, so an include of a layer it does not use is not found.
function(lumvane_add_layers)
  set(names "")
  foreach(entry IN LISTS LUMVANE_LAYERS)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  foreach(entry IN LISTS LUMVANE_LAYERS)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" below "${entry}")
    string(REPLACE "," ";" below "${below}")
    lumvane_layer_target(target ${name})
    set(deps "")
    foreach(d IN LISTS below)
      lumvane_layer_target(dep ${d})
      list(APPEND deps ${dep})
    endforeach()
    string(REPLACE "/" "_" flat "${name}")
    set(root ${CMAKE_BINARY_DIR}/include_roots/${flat})
    get_filename_component(parent ${root}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
    # A layer inside this one's folder builds its own files.
    foreach(other IN LISTS names)
      if(other MATCHES "^${name}/")
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/${other}/")
      endif()
    endforeach()
    if(name STREQUAL "app")
      list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
    endif()
    if(sources)
      add_library(${target} STATIC ${sources})
      target_include_directories(${target} PUBLIC ${root})
      target_compile_options(${target} PRIVATE ${LUMVANE_WARNINGS})
      target_link_libraries(${target} PUBLIC ${deps})
    else()
      add_library(${target} INTERFACE)
      target_include_directories(${target} INTERFACE ${root})
      target_link_libraries(${target} INTERFACE ${deps})
    endif()
  endforeach()
endfunction()
