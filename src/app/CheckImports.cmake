# Fails the build when a Windows program imports a DLL outside the list below. These are the
# DLLs that Windows always maps from its own folder (its known DLLs), whatever lies beside the
# program; anything else could be planted there. Run as: cmake -DOBJDUMP=... -DPROGRAM=... -P
set(allowed KERNEL32.DLL USER32.DLL ADVAPI32.DLL SHELL32.DLL OLE32.DLL MSVCRT.DLL)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read the imports of ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
if(NOT names)
  message(FATAL_ERROR "${PROGRAM} imports nothing: not the program expected")
endif()
foreach(line IN LISTS names)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOUPPER "${dll}" dll)
  if(NOT dll IN_LIST allowed)
    message(FATAL_ERROR "${PROGRAM} imports ${dll}, which Windows may load from the program's folder")
  endif()
endforeach()
