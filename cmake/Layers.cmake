# One static library per layer of the framework, orv2_<name>, linking only the layers below it.
#
#   orv2_layer(<name> FOLDERS <folder>... [DEPENDS <layer>...] [SOURCES <file>...]
#              [SEES <header>...] [PLATFORM])
#
# A layer's sources are src/<folder>/*.cpp of its folders (SOURCES adds others). Its headers are
# reached through an include root of its own, build/layers/<name>/, which holds one link per folder
# (build/layers/text/text -> src/text); src/ itself is on nobody's include path. A layer sees its
# own root and, through DEPENDS, the roots of the layers below it, so an include of a folder above
# finds nothing and fails to build (the layer_* tests show it).
#
# SEES names single interface headers of a folder above that this layer calls through (an element
# created by type id through the Core): the header is linked into this layer's root, so it is
# compiled here and may include only what this layer sees.
#
# PLATFORM: the layer's sources include the platform layer's headers (the system's API). The link is
# private: its headers are not handed on, so no interface header of a layer can need them.
#
# A layer whose folders hold no sources yet is an interface library: it can be named in DEPENDS now
# and becomes a static library as soon as its first source is added.
function(orv2_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "PLATFORM" "" "FOLDERS;DEPENDS;SOURCES;SEES")
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  set(sources ${layer_SOURCES})
  foreach(folder IN LISTS layer_FOLDERS)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  foreach(header IN LISTS layer_SEES)
    get_filename_component(folder ${header} DIRECTORY)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  list(TRANSFORM layer_DEPENDS PREPEND orv2_)

  if(sources)
    add_library(orv2_${name} STATIC ${sources})
    target_include_directories(orv2_${name} PUBLIC ${root})
    target_link_libraries(orv2_${name} PUBLIC ${layer_DEPENDS})
    if(layer_PLATFORM)
      target_link_libraries(orv2_${name} PRIVATE orv2_platform)
    endif()
  else()
    add_library(orv2_${name} INTERFACE)
    target_include_directories(orv2_${name} INTERFACE ${root})
    target_link_libraries(orv2_${name} INTERFACE ${layer_DEPENDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV2_LAYERS orv2_${name})
endfunction()
