#pragma once
#include "core/Core.h"
#include "core/Kind.h"

namespace ORV2 {

// The one table of element kinds: every kind the framework knows, by type id, with its name, whether
// it is a service kind and how Create makes it. The Core's Create, GetTypeName and IsServiceType
// read it; nothing else names an implementation class. A new kind is one row.
KindTable Kinds();

// Starts the calling thread's framework with the table above (see StartCore in core/Core.h).
Core* StartCore();

}  // namespace ORV2
