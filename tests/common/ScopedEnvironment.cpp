/*
 * Saves a variable's value when the object is made, sets or removes it, and restores the saved
 * state when the object goes. Read and Write hide the platform difference: on Windows they work on
 * the process's own block, which started programs inherit, and natively on the C runtime's.
 */
#include "ScopedEnvironment.h"

#include <cstdlib>
#include <vector>

#include "platform/WinApi.h"

namespace ORV2Test {

namespace {

// The C runtime's copy natively; on Windows the process's own, which started programs inherit.
bool Read(const std::string& name, std::string& value) {
#ifdef _WIN32
  DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  // A size of 0 means the variable is absent. Otherwise size counts the terminating zero, so "abc"
  // gives 4.
  if (size == 0) return false;
  std::vector<char> text(size);
  DWORD got = GetEnvironmentVariableA(name.c_str(), text.data(), size);
  // On success got leaves out the zero and so stays below size. Anything else means the value
  // changed between the two calls.
  if (got == 0 || got >= size) return false;
  value.assign(text.data(), got);
  return true;
#else
  const char* text = std::getenv(name.c_str());
  if (text == nullptr) return false;
  value = text;
  return true;
#endif
}

void Write(const std::string& name, const char* value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name.c_str(), value);
#else
  if (value != nullptr) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name) {
  // m_had tells the destructor whether to put back m_old or remove the variable, so a variable
  // that was absent is not left behind as an empty one.
  m_had = Read(m_name, m_old);
  Write(m_name, value);
}

ScopedEnvironment::~ScopedEnvironment() { Write(m_name, m_had ? m_old.c_str() : nullptr); }

}  // namespace ORV2Test
