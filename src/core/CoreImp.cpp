#include "core/CoreImp.h"

#include <cstring>
#include <mutex>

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
#include "platform/WinApi.h"

namespace ORV2 {

uint32_t CoreTlsIndex = TLS_OUT_OF_INDEXES;

Core* GetCore() { return static_cast<Core*>(TlsGetValue(CoreTlsIndex)); }

Core* StartCore() {
  CoreImp* core = new (std::nothrow) CoreImp();
  if (core == nullptr) return nullptr;
  core->AddRef();

  // The slot index is allocated once per process, whichever thread starts first.
  static std::once_flag s_slotOnce;
  std::call_once(s_slotOnce, [] {
    if (CoreTlsIndex == TLS_OUT_OF_INDEXES) CoreTlsIndex = TlsAlloc();
  });
  if (CoreTlsIndex == TLS_OUT_OF_INDEXES || !TlsSetValue(CoreTlsIndex, core) ||
      core->Initialise() != ResultOk) {
    core->Release();
    if (CoreTlsIndex != TLS_OUT_OF_INDEXES) TlsSetValue(CoreTlsIndex, nullptr);
    return nullptr;
  }
  return core;
}

void StopCore() {
  Core* core = GetCore();
  if (core == nullptr) return;
  uint32_t index = static_cast<uint32_t>(core->GetParameter());
  core->Release();
  TlsSetValue(index, nullptr);
}

CoreImp::CoreImp() = default;

Result CoreImp::Destroy() {
  // The application object is the one service the Core owns: it goes whatever its count.
  if (Element* app = m_services[TypeSystemApp]) {
    m_services[TypeSystemApp] = nullptr;
    app->Destroy();
  }
  if (CoreTlsIndex != TLS_OUT_OF_INDEXES) TlsSetValue(CoreTlsIndex, nullptr);
  Free(m_label);
  m_label = nullptr;
  return ElementBase<Core>::Destroy();
}

int32_t CoreImp::GetParameter() { return static_cast<int32_t>(CoreTlsIndex); }

Result CoreImp::SetParameter(int32_t value) {
  CoreTlsIndex = static_cast<uint32_t>(value);
  return ResultOk;
}

Element* CoreImp::Construct(uint32_t typeId) {
  switch (typeId) {
    // Type id 0 builds a SystemTime too; it reports 12.
    case TypeVoid: return new (std::nothrow) SystemTimeImp(this);
    case TypeString: return new (std::nothrow) StringImp(this);
    case TypeElementContainer: return new (std::nothrow) ElementContainerImp(this);
    case TypeStaticSizeElementIterator: return new (std::nothrow) StaticSizeElementIteratorImp(this);
    case TypeDynamicSizeElementIterator: return new (std::nothrow) DynamicSizeElementIteratorImp(this);
    case TypeStaticElementArray: return new (std::nothrow) StaticElementArrayImp(this);
    case TypeList: return new (std::nothrow) ListImp(this);
    case TypeListEntry: return new (std::nothrow) ListEntryImp(this);
    case TypeSystemTime: return new (std::nothrow) SystemTimeImp(this);
    case TypeFilePath: return new (std::nothrow) FilePathImp(this);
    case TypeFileFunc: return new (std::nothrow) FileFuncImp(this);
    case TypeFileSystemIterator: return new (std::nothrow) FileSystemIteratorImp(this);
    case TypeBinaryStream: return new (std::nothrow) BinaryStreamImp(this);
    case TypeArchive: return new (std::nothrow) ArchiveImp(this);
    case TypeArchiveEntry: return new (std::nothrow) ArchiveEntryImp(this);
    case TypeCompressDevice: return new (std::nothrow) CompressDeviceImp(this);
    case TypeCompressStream: return new (std::nothrow) CompressStreamImp(this);
    case TypeMemoryStream: return new (std::nothrow) MemoryStreamImp(this);
    case TypeStringUtil: return new (std::nothrow) StringUtilImp(this);
    case TypeSystemConf: return new (std::nothrow) SystemConfImp(this);
    case TypeBuffer: return new (std::nothrow) BufferImp(this);
    case TypeMemoryProfile: return new (std::nothrow) MemoryProfileImp(this);
    default: return nullptr;
  }
}

Element* CoreImp::Create(uint32_t typeId, int32_t parameter) {
  Element* element = Construct(typeId);
  if (element == nullptr) return nullptr;
  element->SetParameter(parameter);
  if (element->Initialise() != ResultOk) {
    element->Destroy();
    return nullptr;
  }
  return element;
}

void CoreImp::ReleaseAndClear(Element** variable) {
  if (variable == nullptr || *variable == nullptr) return;
  Element* element = *variable;
  *variable = nullptr;  // cleared first, so teardown that looks at the variable sees it empty
  element->Release();
}

Element* CoreImp::GetService(uint32_t typeId) { return m_services[typeId]; }

void CoreImp::SetService(uint32_t typeId, Element* element) { m_services[typeId] = element; }

void CoreImp::SetLabel(const char* text) {
  // The copy is made before the old label goes: the text may be the label itself.
  char* copy = nullptr;
  if (text != nullptr) {
    std::size_t length = std::strlen(text);
    copy = static_cast<char*>(Allocate(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
  }
  Free(m_label);
  m_label = copy;
}

const char* CoreImp::GetLabel() { return m_label; }

const char* CoreImp::GetTypeName(uint32_t typeId) {
  switch (typeId) {
    case TypeVoid: return "Void";
    case TypeString: return "String";
    case TypeElementContainer: return "ElementContainer";
    case TypeStaticSizeElementIterator: return "StaticSizeElementIterator";
    case TypeDynamicSizeElementIterator: return "DynamicSizeElementIterator";
    case TypeStaticElementArray: return "StaticElementArray";
    case TypeList: return "List";
    case TypeListEntry: return "ListEntry";
    case TypeSystemApp: return "SystemApp";
    case TypeSystemTime: return "SystemTime";
    case TypeFilePath: return "FilePath";
    case TypeFileFunc: return "FileFunc";
    case TypeFileSystemIterator: return "FileSystemIterator";
    case TypeBinaryStream: return "BinaryStream";
    case TypeArchive: return "Archive";
    case TypeArchiveEntry: return "ArchiveEntry";
    case TypeCompressDevice: return "CompressDevice";
    case TypeCompressStream: return "CompressStream";
    case TypeMemoryStream: return "MemoryStream";
    case TypeStringUtil: return "StringUtil";
    case TypeSystemConf: return "SystemConf";
    case TypeBuffer: return "Buffer";
    case TypeMemoryProfile: return "MemoryProfile";
    default: return nullptr;
  }
}

bool CoreImp::IsServiceType(uint32_t typeId) {
  switch (typeId) {
    case TypeVoid:
    case TypeSystemApp:
    case TypeSystemTime:
    case TypeFileFunc:
    case TypeStringUtil:
    case TypeMemoryProfile:
      return true;
    default:
      return false;
  }
}

}  // namespace ORV2
