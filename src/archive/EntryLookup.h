#pragma once
// Finding entries in the container of an archive's table.

namespace ORV2 {

class ArchiveEntry;
class ElementContainer;
class Iterator;

// The entry under an iterator's cursor, or null for anything else in the container.
ArchiveEntry* EntryAt(Iterator* iterator);

// The first entry in table order whose name equals name but for ASCII letter case. Nameless
// entries are passed over, or end the search when stopAtNameless.
ArchiveEntry* FindArchiveEntry(ElementContainer* entries, const char* name, bool stopAtNameless);

}  // namespace ORV2
