/*
 * Keeps one UTC snapshot in the layout of Windows' SYSTEMTIME, filled from the system clock by
 * Update at construction and again by Initialise. Getters return the stored parts; setters change
 * one part each, checking only that part's own range. The date and day-time numbers are computed
 * from the getters, so they follow any setter calls, and QueryInterface hands out those two
 * interfaces.
 */
#pragma once
#include <cstdint>

#include "core/ElementBase.h"
#include "system/SystemTime.h"

namespace ORV2 {

class Core;

class SystemTimeImp : public ElementBase<SystemTime>, public IntegerDate, public IntegerDayTime {
 public:
  explicit SystemTimeImp(Core*);

  // Element
  Result Initialise() override;
  Result Destroy() override;
  uint32_t GetType() override { return TypeSystemTime; }
  void* QueryInterface(uint32_t interfaceId) override;

  // SystemTime
  void Update() override;
  uint32_t GetYear() override { return m_time.year; }
  void SetYear(uint32_t value) override;
  uint32_t GetMonth() override { return m_time.month; }
  void SetMonth(uint32_t value) override;
  uint32_t GetDay() override { return m_time.day; }
  void SetDay(uint32_t value) override;
  uint32_t GetHour() override { return m_time.hour; }
  void SetHour(uint32_t value) override;
  uint32_t GetMinute() override { return m_time.minute; }
  void SetMinute(uint32_t value) override;
  uint32_t GetSecond() override { return m_time.second; }
  void SetSecond(uint32_t value) override;
  uint32_t GetMillisecond() override { return m_time.millisecond; }
  void SetMillisecond(uint32_t value) override;

  // IntegerDate, IntegerDayTime
  int32_t GetIntegerDate() override;
  // For example, 13:45:30.250 gives ((13*60+45)*60+30)*1000+250 = 49,530,250.
  int32_t GetIntegerDayTime() override;

 private:
  ~SystemTimeImp() override = default;

  // The parts of Windows' SYSTEMTIME, in its order.
  struct Snapshot {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
  };
  Snapshot m_time{};
};

}  // namespace ORV2
