#pragma once
#include <string>

namespace ORV2Test {

// Sets an environment variable (nullptr: removes it) for as long as the object lives, then puts
// back what was there. Programs started meanwhile inherit it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string m_name;
  bool m_had = false;
  std::string m_old;
};

}  // namespace ORV2Test
