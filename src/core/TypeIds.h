#pragma once
#include <cstdint>

namespace ORV2 {

// Type ids of element kinds. Which of them the Core builds, and their names, are rows of the kind
// table (kinds/Kinds.cpp).
constexpr uint32_t TypeVoid = 0;  // builds a SystemTime
constexpr uint32_t TypeCore = 1;
constexpr uint32_t TypeString = 2;
constexpr uint32_t TypeElementContainer = 3;
constexpr uint32_t TypeStaticSizeElementIterator = 4;
constexpr uint32_t TypeDynamicSizeElementIterator = 5;
constexpr uint32_t TypeStaticElementArray = 8;
constexpr uint32_t TypeList = 9;
constexpr uint32_t TypeListEntry = 10;
constexpr uint32_t TypeSystemApp = 11;
constexpr uint32_t TypeSystemTime = 12;
constexpr uint32_t TypeFilePath = 13;
constexpr uint32_t TypeFileFunc = 14;
constexpr uint32_t TypeFileSystemIterator = 15;
constexpr uint32_t TypeBinaryStream = 16;
constexpr uint32_t TypeArchive = 17;
constexpr uint32_t TypeArchiveEntry = 18;
constexpr uint32_t TypeCompressDevice = 19;
constexpr uint32_t TypeCompressStream = 20;
constexpr uint32_t TypeMemoryStream = 21;
constexpr uint32_t TypeStringUtil = 105;
constexpr uint32_t TypeSystemConf = 112;
constexpr uint32_t TypeBuffer = 113;
constexpr uint32_t TypeMemoryProfile = 132;
constexpr uint32_t TypeLast = 176;  // the service table and the name table cover 0 to this

// Secondary interfaces reached through QueryInterface; a numbering of their own.
constexpr uint32_t InterfaceCrunch = 6;
constexpr uint32_t InterfaceIterator = 8;
constexpr uint32_t InterfaceStream = 12;
constexpr uint32_t InterfaceIO = 13;
constexpr uint32_t InterfaceIntegerDate = 25;
constexpr uint32_t InterfaceIntegerDayTime = 26;

}  // namespace ORV2
