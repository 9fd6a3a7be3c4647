#include "system/SystemTimeImp.h"

#include "core/Core.h"
#include "platform/WinApi.h"

namespace ORV2 {

namespace {

// Stores value into part when it lies in [low, high]; a value outside would make the getters
// report what no clock can show.
void SetPart(uint16_t& part, uint32_t value, uint32_t low, uint32_t high) {
  if (value >= low && value <= high) part = static_cast<uint16_t>(value);
}

}  // namespace

SystemTimeImp::SystemTimeImp(Core*) { Update(); }

Result SystemTimeImp::Initialise() {
  Update();
  return ResultOk;
}

Result SystemTimeImp::Destroy() {
  ClearServiceSlot(TypeSystemTime, this);
  return ElementBase<SystemTime>::Destroy();
}

void* SystemTimeImp::QueryInterface(uint32_t interfaceId) {
  if (interfaceId == InterfaceIntegerDate) return static_cast<IntegerDate*>(this);
  if (interfaceId == InterfaceIntegerDayTime) return static_cast<IntegerDayTime*>(this);
  return nullptr;
}

void SystemTimeImp::Update() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  m_time.year = now.wYear;
  m_time.month = now.wMonth;
  m_time.dayOfWeek = now.wDayOfWeek;
  m_time.day = now.wDay;
  m_time.hour = now.wHour;
  m_time.minute = now.wMinute;
  m_time.second = now.wSecond;
  m_time.millisecond = now.wMilliseconds;
}

// The years a Windows SYSTEMTIME can hold.
void SystemTimeImp::SetYear(uint32_t value) { SetPart(m_time.year, value, 1601, 30827); }
void SystemTimeImp::SetMonth(uint32_t value) { SetPart(m_time.month, value, 1, 12); }
void SystemTimeImp::SetDay(uint32_t value) { SetPart(m_time.day, value, 1, 31); }
void SystemTimeImp::SetHour(uint32_t value) { SetPart(m_time.hour, value, 0, 23); }
void SystemTimeImp::SetMinute(uint32_t value) { SetPart(m_time.minute, value, 0, 59); }
void SystemTimeImp::SetSecond(uint32_t value) { SetPart(m_time.second, value, 0, 59); }
void SystemTimeImp::SetMillisecond(uint32_t value) { SetPart(m_time.millisecond, value, 0, 999); }

int32_t SystemTimeImp::GetIntegerDate() {
  // 32-bit two's complement throughout, as stored dates were computed; 745520 is the day number
  // of 1 January 2004 on the 31-day-month calendar.
  uint32_t days = 31u * (12u * GetYear() + GetMonth()) + GetDay() - 745520u;
  uint32_t minutes = (days * 24u + GetHour()) * 60u + GetMinute();
  return static_cast<int32_t>(minutes);
}

int32_t SystemTimeImp::GetIntegerDayTime() {
  return static_cast<int32_t>(((GetHour() * 60u + GetMinute()) * 60u + GetSecond()) * 1000u + GetMillisecond());
}

}  // namespace ORV2
