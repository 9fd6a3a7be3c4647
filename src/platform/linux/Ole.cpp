// OLE's start and end on Linux: OleInitialize and OleUninitialize count per thread, as COM does
// (S_OK the first time, S_FALSE after); nothing else of OLE is emulated.
#include "platform/WinApi.h"

namespace {
thread_local unsigned t_oleCount = 0;
}

HRESULT OleInitialize(LPVOID reserved) {
  if (reserved != nullptr) return E_INVALIDARG;
  return t_oleCount++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  if (t_oleCount > 0) --t_oleCount;
}
