# Fails the build when a Windows installer program holds the name of a test-only environment
# variable (ORV2_..., in any letter case, as 8-bit or UTF-16 text): such a name would be something
# the program reads, and whatever a shipped program reads from its environment comes from the user
# who starts it, even elevated. The test-only builds (tests/) are not checked.
# Run as: cmake -DPROGRAM=... -P
cmake_minimum_required(VERSION 3.25)
set(pattern "[Oo][Rr][Vv]2_")
foreach(encoding UTF-8 UTF-16LE)
  file(STRINGS ${PROGRAM} hits REGEX "${pattern}" ENCODING ${encoding})
  if(hits)
    list(JOIN hits "\n  " shown)
    message(FATAL_ERROR "${PROGRAM} holds test-only names (${encoding}):\n  ${shown}")
  endif()
endforeach()
