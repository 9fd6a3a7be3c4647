/*
 * Runs a per-thread Core: StartCore creates it, stores it in a process-wide thread-local slot and
 * initialises it, and GetCore and StopCore find it there. The Core builds elements from the kind
 * table's make functions, indexed by type id, keeps one service pointer per type id and an owned
 * copy of a label. GetParameter and SetParameter read and write the slot index itself rather than
 * any per-Core value.
 */
#include "core/CoreImp.h"

#include <cstring>
#include <mutex>

#include "platform/WinApi.h"

namespace ORV2 {

uint32_t CoreTlsIndex = TLS_OUT_OF_INDEXES;

Core* GetCore() { return static_cast<Core*>(TlsGetValue(CoreTlsIndex)); }

Core* StartCore(const KindTable& kinds) {
  CoreImp* core = new (std::nothrow) CoreImp(kinds);
  if (core == nullptr) return nullptr;
  // Moves the count from the floating marker to 1, so the single Release on failure or in StopCore
  // destroys it.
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
  // The index is read before Release, since Release at count 1 destroys the Core.
  uint32_t index = static_cast<uint32_t>(core->GetParameter());
  core->Release();
  TlsSetValue(index, nullptr);
}

CoreImp::CoreImp(const KindTable& kinds) {
  for (std::size_t i = 0; i < kinds.count; ++i) {
    const KindRow& kind = kinds.rows[i];
    // Rows beyond TypeLast are dropped; for a repeated type id the later row wins.
    if (kind.typeId <= TypeLast) m_kinds[kind.typeId] = &kind;
  }
}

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

Element* CoreImp::Create(uint32_t typeId, int32_t parameter) {
  const KindRow* kind = KindOf(typeId);
  if (kind == nullptr || kind->make == nullptr) return nullptr;
  Element* element = kind->make(this);
  if (element == nullptr) return nullptr;
  element->SetParameter(parameter);
  // A fresh element still carries the floating marker, so a failed one is destroyed directly; a
  // returned one is unclaimed until its caller's first AddRef.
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
    // If the copy cannot be allocated the label ends up null, the old one freed all the same.
    copy = static_cast<char*>(Allocate(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
  }
  Free(m_label);
  m_label = copy;
}

const char* CoreImp::GetLabel() { return m_label; }

const char* CoreImp::GetTypeName(uint32_t typeId) {
  const KindRow* kind = KindOf(typeId);
  return kind == nullptr ? nullptr : kind->name;
}

bool CoreImp::IsServiceType(uint32_t typeId) {
  const KindRow* kind = KindOf(typeId);
  return kind != nullptr && kind->service;
}

}  // namespace ORV2
