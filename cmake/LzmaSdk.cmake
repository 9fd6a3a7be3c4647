# The LZMA SDK's C sources as Debian's lzma-dev package ships them (/usr/include/lzma: LzmaDec.c,
# LzmaEnc.c, LzFind.c; public domain), compiled into a small static library of our own for every
# build, native and mingw alike: there is no LZMA library packaged for mingw, and these sources
# are meant to be compiled into the program that uses them. Nothing of them is copied into the
# repository. Single-threaded (_7ZIP_ST): the package has no LzFindMt.c, and orvpack compresses
# several files at once on threads of its own.
find_path(ORV2_LZMA_SDK LzmaDec.c PATHS /usr/include/lzma NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT ORV2_LZMA_SDK)
  message(FATAL_ERROR "The LZMA SDK's sources are missing (Debian: lzma-dev, /usr/include/lzma/LzmaDec.c); scripts/setup installs them")
endif()
add_library(orv2_lzma_sdk STATIC ${ORV2_LZMA_SDK}/LzmaDec.c ${ORV2_LZMA_SDK}/LzmaEnc.c ${ORV2_LZMA_SDK}/LzFind.c)
target_compile_definitions(orv2_lzma_sdk PRIVATE _7ZIP_ST)
# Not our code to fix: its warnings are silenced for this target alone.
target_compile_options(orv2_lzma_sdk PRIVATE -w)
# Its users include "lzmasdk/LzmaDec.h": a link of the build folder names the SDK's folder, which
# also holds liblzma's headers (base.h, version.h, ...) and so is put on no include path itself.
# The host's /usr/include is never seen by the mingw builds this way either.
set(lzma_root ${CMAKE_BINARY_DIR}/lzma-sdk)
file(REMOVE_RECURSE ${lzma_root})
file(MAKE_DIRECTORY ${lzma_root})
file(CREATE_LINK ${ORV2_LZMA_SDK} ${lzma_root}/lzmasdk SYMBOLIC)
target_include_directories(orv2_lzma_sdk SYSTEM INTERFACE ${lzma_root})
target_compile_definitions(orv2_lzma_sdk INTERFACE _7ZIP_ST)
