/*
 * Fills an EngineCause from a plain text, a formatted pair of counts or a file operation's cause;
 * each resets the error and link length and returns false.
 */
#include "archive/EngineCause.h"

#include <cstdio>

#include "fs/FileCause.h"

namespace ORV2 {

bool EngineCause::Fail(const char* text, Subject subject) {
  std::snprintf(m_text, sizeof m_text, "%s", text);
  m_subject = subject;
  m_error = 0;
  m_linkLength = 0;
  return false;
}

bool EngineCause::FailCount(const char* format, unsigned long first, unsigned long second) {
  std::snprintf(m_text, sizeof m_text, format, first, second);
  m_subject = Subject::Entry;
  m_error = 0;
  m_linkLength = 0;
  return false;
}

bool EngineCause::Take(const FileCause& cause) {
  // Fail clears the error and link length first, so the file cause's values are set only after it.
  Fail(cause.text != nullptr ? cause.text : "failed", cause.inTarget ? Subject::Target : Subject::Entry);
  m_error = cause.error;
  m_linkLength = cause.linkLength;
  return false;
}

}  // namespace ORV2
