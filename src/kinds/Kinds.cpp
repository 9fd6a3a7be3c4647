/*
 * Builds the framework's one table of element kinds from a constant array of rows. Each row holds
 * a type id, a name, a service flag and a factory that makes an implementation from the Core.
 * New<Imp> supplies one factory per implementation class, so every factory is a plain function
 * pointer with the same signature. Kinds wraps the array with its row count into a KindTable.
 * StartCore hands that table to the Core so the framework starts with these kinds.
 */
#include "kinds/Kinds.h"

#include <new>

#include "archive/ArchiveEntryImp.h"
#include "archive/ArchiveImp.h"
#include "collections/DynamicSizeElementIteratorImp.h"
#include "collections/ElementContainerImp.h"
#include "collections/ListEntryImp.h"
#include "collections/ListImp.h"
#include "collections/StaticElementArrayImp.h"
#include "collections/StaticSizeElementIteratorImp.h"
#include "fs/FileFuncImp.h"
#include "fs/FilePathImp.h"
#include "fs/FileSystemIteratorImp.h"
#include "stream/BinaryStreamImp.h"
#include "stream/CompressDeviceImp.h"
#include "stream/CompressStreamImp.h"
#include "stream/MemoryStreamImp.h"
#include "system/SystemConfImp.h"
#include "system/SystemTimeImp.h"
#include "text/BufferImp.h"
#include "text/MemoryProfileImp.h"
#include "text/StringImp.h"
#include "text/StringUtilImp.h"

namespace ORV2 {

namespace {

// Imp must be constructible from Core* and convertible to Element*. Because each instantiation is
// an ordinary function, a row can store it as a function pointer.
template <class Imp>
Element* New(Core* core) {
  // With nothrow new, running out of memory yields null instead of throwing, so whoever calls a
  // row's factory must check for null.
  return new (std::nothrow) Imp(core);
}

// By type id. Ids without a row have no name, are no service and are not built.
const KindRow kKinds[] = {
    // id                             name                          service  made by
    {TypeVoid,                        "Void",                       true,    New<SystemTimeImp>},  // reports 12
    {TypeString,                      "String",                     false,   New<StringImp>},
    {TypeElementContainer,            "ElementContainer",           false,   New<ElementContainerImp>},
    {TypeStaticSizeElementIterator,   "StaticSizeElementIterator",  false,   New<StaticSizeElementIteratorImp>},
    {TypeDynamicSizeElementIterator,  "DynamicSizeElementIterator", false,   New<DynamicSizeElementIteratorImp>},
    {TypeStaticElementArray,          "StaticElementArray",         false,   New<StaticElementArrayImp>},
    {TypeList,                        "List",                       false,   New<ListImp>},
    {TypeListEntry,                   "ListEntry",                  false,   New<ListEntryImp>},
    {TypeSystemApp,                   "SystemApp",                  true,    nullptr},  // built by the entry code, never by Create
    {TypeSystemTime,                  "SystemTime",                 true,    New<SystemTimeImp>},
    {TypeFilePath,                    "FilePath",                   false,   New<FilePathImp>},
    {TypeFileFunc,                    "FileFunc",                   true,    New<FileFuncImp>},
    {TypeFileSystemIterator,          "FileSystemIterator",         false,   New<FileSystemIteratorImp>},
    {TypeBinaryStream,                "BinaryStream",               false,   New<BinaryStreamImp>},
    {TypeArchive,                     "Archive",                    false,   New<ArchiveImp>},
    {TypeArchiveEntry,                "ArchiveEntry",               false,   New<ArchiveEntryImp>},
    {TypeCompressDevice,              "CompressDevice",             false,   New<CompressDeviceImp>},
    {TypeCompressStream,              "CompressStream",             false,   New<CompressStreamImp>},
    {TypeMemoryStream,                "MemoryStream",               false,   New<MemoryStreamImp>},
    {TypeStringUtil,                  "StringUtil",                 true,    New<StringUtilImp>},
    {TypeSystemConf,                  "SystemConf",                 false,   New<SystemConfImp>},
    {TypeBuffer,                      "Buffer",                     false,   New<BufferImp>},
    {TypeMemoryProfile,               "MemoryProfile",              true,    New<MemoryProfileImp>},
};

}  // namespace

// The row count is taken from the array itself, so adding a row changes nothing else. The 23 rows
// above give a table whose count is 23.
KindTable Kinds() { return {kKinds, sizeof kKinds / sizeof kKinds[0]}; }

// Passes this table to the StartCore overload in core/Core.h that takes a KindTable.
Core* StartCore() { return StartCore(Kinds()); }

}  // namespace ORV2
