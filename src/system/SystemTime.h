#pragma once
#include <cstdint>

#include "core/Element.h"

namespace ORV2 {

// The snapshot as whole minutes since 1 January 2004 00:00 UTC, on a calendar of 31-day months
// and 372-day years (interface id 25): the numbers grow with time and never repeat, but a
// difference is a count of minutes only within one month. Negative before 2004.
class IntegerDate {
 public:
  static constexpr uint32_t InterfaceId = InterfaceIntegerDate;
  virtual int32_t GetIntegerDate() = 0;

 protected:
  virtual ~IntegerDate() = default;
};

// The snapshot's time of day in milliseconds since midnight, 0 to 86,399,999 (interface id 26).
class IntegerDayTime {
 public:
  static constexpr uint32_t InterfaceId = InterfaceIntegerDayTime;
  virtual int32_t GetIntegerDayTime() = 0;

 protected:
  virtual ~IntegerDayTime() = default;
};

// A snapshot of the current date and time in UTC (type id 12; type id 0 builds one too). The
// snapshot is taken at construction and again by Update.
class SystemTime : public Element {
 public:
  static constexpr uint32_t TypeId = TypeSystemTime;

  virtual void Update() = 0;
  // Each setter changes its part of the snapshot when the value is in the part's range (year
  // 1601 to 30827, month 1 to 12, day 1 to 31, hour 0 to 23, minute and second 0 to 59,
  // millisecond 0 to 999), and leaves it as it was otherwise.
  virtual uint32_t GetYear() = 0;
  virtual void SetYear(uint32_t value) = 0;
  virtual uint32_t GetMonth() = 0;
  virtual void SetMonth(uint32_t value) = 0;
  virtual uint32_t GetDay() = 0;
  virtual void SetDay(uint32_t value) = 0;
  virtual uint32_t GetHour() = 0;
  virtual void SetHour(uint32_t value) = 0;
  virtual uint32_t GetMinute() = 0;
  virtual void SetMinute(uint32_t value) = 0;
  virtual uint32_t GetSecond() = 0;
  virtual void SetSecond(uint32_t value) = 0;
  virtual uint32_t GetMillisecond() = 0;
  virtual void SetMillisecond(uint32_t value) = 0;
};

}  // namespace ORV2
