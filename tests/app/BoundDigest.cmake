# Writes the header that binds an installer to a payload built during the build:
# cmake -DPAYLOAD=... -DHEADER=... -P BoundDigest.cmake
cmake_minimum_required(VERSION 3.25)
file(SHA256 "${PAYLOAD}" digest)
file(CONFIGURE OUTPUT "${HEADER}" CONTENT "#pragma once\n#define ORV2_BOUND_PAYLOAD_SHA256 \"${digest}\"\n")
