/*
 * Looks entries up by name in an archive table's container, walking it in table order through a
 * leased array iterator; EntryAt passes over elements that are not ArchiveEntry.
 */
#include "archive/EntryLookup.h"

#include "archive/ArchiveEntry.h"
#include "archive/IteratorLease.h"
#include "collections/Entry.h"
#include "collections/Iterator.h"
#include "core/Ascii.h"
#include "core/TypeIds.h"

namespace ORV2 {

ArchiveEntry* EntryAt(Iterator* iterator) {
  Element* element = EntryElement(iterator->GetCurrent());
  if (element == nullptr || element->GetType() != TypeArchiveEntry) return nullptr;
  return static_cast<ArchiveEntry*>(element);
}

ArchiveEntry* FindArchiveEntry(ElementContainer* entries, const char* name, bool stopAtNameless) {
  if (name == nullptr) return nullptr;
  IteratorLease walk(entries, kIteratorReadArray);
  // An iterator that cannot be leased means no match.
  if (!walk) return nullptr;
  for (walk->First(); !walk->IsAtEnd(); walk->Next()) {
    ArchiveEntry* entry = EntryAt(walk.Get());
    if (entry == nullptr || entry->GetName() == nullptr) {
      // With stopAtNameless, a nameless entry or any element that is not an entry ends the search
      // with no match.
      if (stopAtNameless) return nullptr;
      continue;
    }
    // The container still holds the entry after the iterator is handed back.
    if (AsciiEqualNoCase(entry->GetName(), name)) return entry;
  }
  return nullptr;
}

}  // namespace ORV2
