#pragma once
#include <cstdint>

namespace ORV2 {

// Every operation that can fail returns one of these; 0 is also the "yes" of yes/no tests.
using Result = int32_t;

constexpr Result ResultOk = 0;
constexpr Result ResultFailed = 1;
constexpr Result ResultOutOfMemory = 2;
constexpr Result ResultWrongKind = 7;            // CheckKind of a kind the class does not accept
constexpr Result ResultNoFreeControlName = 12;
constexpr Result ResultNotFound = 14;
constexpr Result ResultCannotOpen = 16;          // a file cannot be opened or created
constexpr Result ResultCancelled = 23;
constexpr Result ResultAccessDenied = 26;
constexpr Result ResultDifferent = -1;           // "no" or "different" from comparisons

}  // namespace ORV2
