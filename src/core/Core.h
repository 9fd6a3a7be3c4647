#pragma once
#include <cstdint>

#include "core/Element.h"
#include "core/Kind.h"

namespace ORV2 {

// The one object through which a thread creates, looks up and gives back its elements.
class Core : public Element {
 public:
  static constexpr uint32_t TypeId = TypeCore;

  virtual Element* Create(uint32_t typeId, int32_t parameter) = 0;
  virtual void ReleaseAndClear(Element** variable) = 0;
  virtual Element* GetService(uint32_t typeId) = 0;
  virtual void SetService(uint32_t typeId, Element* element) = 0;
  virtual void SetLabel(const char* text) = 0;
  virtual const char* GetLabel() = 0;
  virtual const char* GetTypeName(uint32_t typeId) = 0;
  virtual bool IsServiceType(uint32_t typeId) = 0;
};

// The process-wide thread-local slot index that holds each thread's Core; 0xFFFFFFFF until
// the first Core is started.
extern uint32_t CoreTlsIndex;

// The calling thread's Core, or null.
Core* GetCore();

// Starts the calling thread's framework: constructs a Core that builds the kinds of the table
// (which must outlive it), claims it, allocates the slot index once per process, stores the Core
// in the thread's slot and initialises it. Null on failure, with everything undone. Programs call
// StartCore() of kinds/Kinds.h, which hands over the table of every kind.
Core* StartCore(const KindTable& kinds);

// The reverse of StartCore: releases the thread's Core (tearing down a registered SystemApp)
// and leaves the thread's slot empty. Does nothing on a thread without a Core.
void StopCore();

// Typed conveniences over Create and ReleaseAndClear, for interface classes that name their
// TypeId.
template <class T>
T* CreateElement(Core* core) {
  return static_cast<T*>(core->Create(T::TypeId, 0));
}

template <class T>
void ReleaseAndClear(Core* core, T*& variable) {
  Element* element = variable;
  core->ReleaseAndClear(&element);
  variable = nullptr;
}

// For a service kind's teardown: empties the thread's service slot of typeId if it holds this
// element, so the table never points at an element that is gone. Other slots and other elements
// are left alone; nothing is released.
inline void ClearServiceSlot(uint32_t typeId, Element* element) {
  Core* core = GetCore();
  if (core != nullptr && core->GetService(typeId) == element) core->SetService(typeId, nullptr);
}

}  // namespace ORV2
