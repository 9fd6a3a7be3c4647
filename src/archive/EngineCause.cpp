#include "archive/EngineCause.h"

#include <cstdio>

#include "fs/FileCause.h"

namespace ORV2 {

bool EngineCause::Fail(const char* text, Subject subject) {
  std::snprintf(m_text, sizeof m_text, "%s", text);
  m_subject = subject;
  return false;
}

bool EngineCause::FailCount(const char* format, unsigned long first, unsigned long second) {
  std::snprintf(m_text, sizeof m_text, format, first, second);
  m_subject = Subject::Entry;
  return false;
}

bool EngineCause::Take(const FileCause& cause) {
  return Fail(cause.text != nullptr ? cause.text : "failed", cause.inTarget ? Subject::Target : Subject::Entry);
}

}  // namespace ORV2
