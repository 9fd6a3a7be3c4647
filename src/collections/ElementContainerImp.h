#pragma once
#include "collections/DynamicSizeElementIterator.h"
#include "collections/ElementContainer.h"
#include "collections/List.h"
#include "collections/StaticElementArray.h"
#include "collections/StaticSizeElementIterator.h"
#include "core/ElementBase.h"
#include "core/ElementRef.h"
#include "text/Crunch.h"
#include "text/IO.h"

namespace ORV2 {

class Core;

class ElementContainerImp : public ElementBase<ElementContainer>, public Crunch, public IO {
 public:
  explicit ElementContainerImp(Core*) {}

  // Element
  Result Initialise() override;
  Result Destroy() override;
  uint32_t GetType() override { return TypeElementContainer; }
  int32_t GetParameter() override { return m_shortIndexes; }
  Result SetParameter(int32_t value) override;
  void* QueryInterface(uint32_t interfaceId) override;

  // ElementContainer
  Iterator* GetIterator(uint32_t kind, ElementFilter* filter) override;
  Result ReleaseIterator(Iterator** iterator) override;
  Result SetEntryMode(int32_t mode) override;
  int32_t GetEntryMode() override { return m_entryMode; }

  // Crunch
  Result CheckKind(int32_t, int32_t) override { return ResultOk; }
  Result Reserved(int32_t, int32_t) override { return ResultOk; }
  int32_t GetSerialIndex() override { return m_serialIndex; }
  void SetSerialIndex(int32_t index) override { m_serialIndex = index; }
  Result CompareContent(Element* other) override;

  // IO
  Result ReadFrom(Stream* stream, int32_t reserved) override;
  int32_t WriteTo(Stream* stream, int32_t reserved) override;

 private:
  ~ElementContainerImp() override = default;

  Iterator* LendListIterator();
  Iterator* LendArrayIterator();
  Iterator* FilteredView(ElementFilter* filter);
  Iterator* WritableView();
  void DropContent();

  // Each builds the missing form from the other; on failure nothing changes.
  bool EnsureListForm();
  bool EnsureArrayForm();
  void DropArrayForm();
  void DropListForm();
  // True while somebody besides the container and its own idle iterator reads the array form.
  bool ArrayFormShared();

  ElementField<DynamicSizeElementIterator> m_ownListIterator;
  ElementField<StaticSizeElementIterator> m_ownArrayIterator;
  StaticElementArray* m_array = nullptr;
  List* m_list = nullptr;
  uint32_t m_count = 0;  // the list form's size as last reported by a list iterator that changed it
  int32_t m_serialIndex = -1;
  int32_t m_entryMode = EntryModeElements;
  int32_t m_shortIndexes = 0;
  // A writable view of the array form is out: its SetElements would free the storage that a
  // reader borrows, so no reader is handed the array form until it comes back.
  bool m_writerOut = false;
};

}  // namespace ORV2
