#pragma once
// Reading an archive's table into ArchiveEntry elements, with causes.
#include "archive/ArchiveFormat.h"
#include "archive/EngineCause.h"
#include "core/Result.h"

namespace ORV2 {

class ElementContainer;
class Stream;

// Reads the header and the records into entries (appended in table order). A count beyond the file
// stops where the file ends (compare table->read with table->declared); a record cut short by the
// end still makes an entry. Fails on a wrong magic or tag, a record whose name cannot be kept, and
// an entry that cannot be made or kept.
Result ReadArchiveTable(Stream* file, ElementContainer* entries, ArchiveTable* table, EngineCause* cause);

}  // namespace ORV2
