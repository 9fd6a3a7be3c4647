#pragma once
#include <cstring>
#include <functional>
#include <vector>

#include "collections/ElementContainer.h"
#include "collections/ElementFilter.h"
#include "collections/Iterator.h"
#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "stream/Stream.h"
#include "text/Crunch.h"

namespace CollectionsTest {

using namespace ORV2;

// An element that counts its teardowns and, when asked to, offers a serialization index.
class Probe : public Element {};

class ProbeImp : public ElementBase<Probe>, public Crunch {
 public:
  ProbeImp(int* destroyed, bool withCrunch, int32_t serialIndex)
      : m_destroyed(destroyed), m_withCrunch(withCrunch), m_serialIndex(serialIndex) {}
  uint32_t GetType() override { return 998; }
  Result Destroy() override {
    ++*m_destroyed;
    return ElementBase<Probe>::Destroy();
  }
  void* QueryInterface(uint32_t id) override {
    return (m_withCrunch && id == Crunch::InterfaceId) ? static_cast<Crunch*>(this) : nullptr;
  }
  Result CheckKind(int32_t, int32_t) override { return ResultOk; }
  Result Reserved(int32_t, int32_t) override { return ResultOk; }
  int32_t GetSerialIndex() override { return m_serialIndex; }
  void SetSerialIndex(int32_t index) override { m_serialIndex = index; }
  Result CompareContent(Element*) override { return ResultOk; }

 private:
  int* m_destroyed;
  bool m_withCrunch;
  int32_t m_serialIndex;
};

// Claimed once by the test, so the test's own reference shows in the counts.
inline Element* NewProbe(int* destroyed, int32_t serialIndex = -1, bool withCrunch = true) {
  Element* probe = new (std::nothrow) ProbeImp(destroyed, withCrunch, serialIndex);
  probe->AddRef();
  return probe;
}

// A filter that asks a function; counts its teardowns.
class FilterImp : public ElementBase<ElementFilter> {
 public:
  FilterImp(int* destroyed, std::function<int32_t(Entry)> check) : m_destroyed(destroyed), m_check(std::move(check)) {}
  uint32_t GetType() override { return 997; }
  Result Destroy() override {
    ++*m_destroyed;
    return ElementBase<ElementFilter>::Destroy();
  }
  int32_t Check(Entry entry) override {
    ++calls;
    return m_check(entry);
  }
  int calls = 0;

 private:
  int* m_destroyed;
  std::function<int32_t(Entry)> m_check;
};

// A stream over a byte vector that may hide its size, and that counts the bytes read from it.
class ScriptedStream : public Stream {
 public:
  ScriptedStream(std::vector<uint8_t> bytes, bool sizeKnown) : m_bytes(std::move(bytes)), m_sizeKnown(sizeKnown) {}
  ~ScriptedStream() override = default;
  Result Open() override { return ResultOk; }
  int32_t IsClosed() override { return 0; }
  Result Close() override { return ResultOk; }
  int32_t GetStatus() override { return 0; }
  Result GetSize(uint32_t* size) override {
    if (!m_sizeKnown) return ResultFailed;
    *size = static_cast<uint32_t>(m_bytes.size());
    return ResultOk;
  }
  Result GetPosition(uint32_t* position) override {
    *position = m_position;
    return ResultOk;
  }
  Result SetPosition(uint32_t position) override {
    m_position = position;
    return ResultOk;
  }
  int32_t GetMode() override { return 0; }
  Result SetOption(int32_t) override { return ResultFailed; }
  Result SetMode(int32_t) override { return ResultFailed; }
  int32_t GetAccessHint() override { return 0; }
  Result SetAccessHint(int32_t) override { return ResultFailed; }
  int32_t GetOption() override { return 0; }
  uint32_t WriteInt16(int16_t) override { return 0; }
  uint32_t WriteInt32(int32_t) override { return 0; }
  uint32_t WriteFloat(float) override { return 0; }
  uint32_t WriteDouble(double) override { return 0; }
  uint32_t WriteBytes(const void*, uint32_t) override { return 0; }
  uint32_t ReadInt16(int16_t*) override { return 0; }
  uint32_t ReadInt32(int32_t*) override { return 0; }
  uint32_t ReadFloat(float*) override { return 0; }
  uint32_t ReadDouble(double*) override { return 0; }
  uint32_t ReadBytes(void* destination, uint32_t count) override {
    uint32_t left = m_position < m_bytes.size() ? static_cast<uint32_t>(m_bytes.size()) - m_position : 0;
    uint32_t n = count < left ? count : left;
    if (n != 0) std::memcpy(destination, m_bytes.data() + m_position, n);
    m_position += n;
    bytesRead += n;
    return n;
  }
  uint32_t bytesRead = 0;

 private:
  std::vector<uint8_t> m_bytes;
  bool m_sizeKnown;
  uint32_t m_position = 0;
};

// Creates an element and claims it, so that a holder's AddRef is a second reference and the
// element outlives the holder's release of it.
template <class T>
ElementRef<T> Claimed(Core* core) {
  T* element = CreateElement<T>(core);
  if (element != nullptr) element->AddRef();
  return ElementRef<T>(element);
}

// Every entry of a walk from First to IsAtEnd.
inline std::vector<Entry> Walk(Iterator* view) {
  std::vector<Entry> seen;
  for (view->First(); !view->IsAtEnd(); view->Next()) seen.push_back(view->GetCurrent());
  return seen;
}

inline std::vector<int32_t> Values(const std::vector<Entry>& entries) {
  std::vector<int32_t> values;
  for (Entry entry : entries) values.push_back(EntryValue(entry));
  return values;
}

// Walks a container's view of the kind (the array form by default) and hands it back.
inline std::vector<Entry> ReadAll(ElementContainer* container, uint32_t kind = ElementContainer::ReadArray) {
  Iterator* view = container->GetIterator(kind, nullptr);
  if (view == nullptr) return {};
  std::vector<Entry> seen = Walk(view);
  container->ReleaseIterator(&view);
  return seen;
}

}  // namespace CollectionsTest
