# Shows that the layers hold: each check compiles one file that includes a header through one
# layer's libraries. The wrong-way ones must fail because the header is not found (not for any
# other reason); the one right-way check must build, so the failures are not the mechanism's.
set(layer_checks
  # layer   header                  builds
  core      text/String.h           no
  text      stream/MemoryStream.h   no   # of stream, text sees the Stream interface only
  stream    fs/FileFunc.h           no   # stream sees nothing of fs
  stream    archive/Archive.h       no
  fs        archive/Archive.h       no
  archive   platform/WinApi.h       no   # a layer that calls the system keeps its API to itself
  archive   kinds/Kinds.h           no
  system    kinds/Kinds.h           no
  system    archive/Archive.h       no   # system sits beside the archive, on fs
  kinds     app/Installer.h         no   # the installer sits above every layer
  archive   fs/FilePath.h           yes)
set(check_folder ${CMAKE_BINARY_DIR}/layer-checks)
while(layer_checks)
  list(POP_FRONT layer_checks layer header builds)
  string(MAKE_C_IDENTIFIER "layer_${layer}_${header}" check)
  file(WRITE ${check_folder}/${check}.cpp "#include \"${header}\"\n")
  add_library(${check} OBJECT EXCLUDE_FROM_ALL ${check_folder}/${check}.cpp)
  target_link_libraries(${check} PRIVATE orv2_${layer})
  add_test(NAME ${check} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${check})
  if(builds STREQUAL "no")
    # gcc: "text/String.h: No such file or directory"; clang: "'text/String.h' file not found"
    string(REPLACE "." "\\." pattern ${header})
    set_tests_properties(${check} PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}'?(: No such file| file not found)")
  endif()
endwhile()
