/*
 * Tests for the SystemTime element: how it encodes a date and a time of day as integers, how its
 * setters reject values outside each part's range, how its snapshot relates to the system clock,
 * and how it behaves as a created kind and a registered service. The fixture's SetAll writes all
 * seven parts. The two PartsOf overloads turn an element or a SYSTEMTIME into tuples ordered from
 * year down to millisecond, so tuple comparison follows time order and EXPECT_LE can bracket a
 * snapshot between two clock readings.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "common/CoreTest.h"
#include "platform/WinApi.h"
#include "stream/Stream.h"
#include "system/SystemTime.h"

using namespace ORV2;
using ORV2Test::CoreTest;

namespace {

class SystemTimeTest : public CoreTest {
 protected:
  // Sets every part of the snapshot.
  static void SetAll(SystemTime* time, uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                     uint32_t second, uint32_t millisecond) {
    time->SetYear(year);
    time->SetMonth(month);
    time->SetDay(day);
    time->SetHour(hour);
    time->SetMinute(minute);
    time->SetSecond(second);
    time->SetMillisecond(millisecond);
  }

  using Parts = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
  static Parts PartsOf(SystemTime* time) {
    return Parts{time->GetYear(),   time->GetMonth(),  time->GetDay(),         time->GetHour(),
                 time->GetMinute(), time->GetSecond(), time->GetMillisecond()};
  }
  static Parts PartsOf(const SYSTEMTIME& time) {
    return Parts{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
  }
};

}  // namespace

TEST_F(SystemTimeTest, EncodesDatesAndTimesOfDay) {
  struct Case {
    uint32_t year, month, day, hour, minute, second, millisecond;
    int32_t date;
    int32_t dayTime;
  };
  // The date counts minutes from 2004-01-01 00:00, with every month 31 days long. For example, 2
  // January is 1 × 1440 = 1440, and 29 February 23:59 is (31 + 28) × 1440 + 23 × 60 + 59 = 86399.
  // The time of day counts milliseconds from midnight, so 12:34:56.789 gives 45296789.
  const Case cases[] = {
      {2004, 1, 1, 0, 0, 0, 0, 0, 0},
      {2004, 1, 2, 0, 0, 0, 0, 1440, 0},
      {2004, 2, 1, 0, 0, 0, 0, 44640, 0},          // 31 days after 1 January
      {2005, 1, 1, 0, 0, 0, 0, 535680, 0},         // a year is 372 days
      {2004, 2, 29, 23, 59, 0, 0, 86399, 86340000},
      {2004, 3, 1, 0, 0, 0, 0, 89280, 0},          // the 30th and 31st of February are skipped
      {2004, 1, 1, 12, 34, 56, 789, 754, 45296789},
      {2004, 1, 1, 23, 59, 59, 999, 1439, 86399999},
      {2003, 12, 31, 23, 59, 0, 0, -1, 86340000},  // before 2004: negative
      {1601, 1, 1, 0, 0, 0, 0, -215879040, 0},
      // Far beyond 2^31 minutes the count wraps as 32-bit two's complement.
      {30827, 12, 31, 23, 59, 0, 0, -1739428865, 86340000},
  };
  ElementRef<SystemTime> time = MakeElement<SystemTime>();
  ASSERT_TRUE(time);
  // Both interfaces come from the same element, so each setter call below is seen by both
  // encoders.
  IntegerDate* date = QueryInterfaceOf<IntegerDate>(time.Get());
  IntegerDayTime* dayTime = QueryInterfaceOf<IntegerDayTime>(time.Get());
  ASSERT_NE(date, nullptr);
  ASSERT_NE(dayTime, nullptr);
  for (const Case& c : cases) {
    // The round trip is asserted first, so a setter that rejected a case value fails here and does
    // not show up later as a wrong encoding.
    SetAll(time.Get(), c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond);
    ASSERT_EQ(PartsOf(time.Get()), Parts(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond));
    EXPECT_EQ(date->GetIntegerDate(), c.date) << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":"
                                              << c.minute;
    EXPECT_EQ(dayTime->GetIntegerDayTime(), c.dayTime) << c.hour << ":" << c.minute << ":" << c.second << "."
                                                       << c.millisecond;
  }
}

TEST_F(SystemTimeTest, SettersKeepEachPartInItsRange) {
  ElementRef<SystemTime> time = MakeElement<SystemTime>();
  ASSERT_TRUE(time);
  SetAll(time.Get(), 2010, 6, 15, 12, 30, 30, 500);
  const Parts before = PartsOf(time.Get());
  // Values a clock never shows leave the part as it was.
  time->SetYear(1600);
  time->SetYear(30828);
  time->SetMonth(0);
  time->SetMonth(13);
  time->SetDay(0);
  time->SetDay(32);
  time->SetHour(24);
  time->SetMinute(60);
  time->SetSecond(60);
  time->SetMillisecond(1000);
  // 0x10005 must be rejected as a whole; cutting it to 16 bits would pass the range check as 5.
  time->SetMillisecond(0x10000u + 5);  // would read 5 if cut to 16 bits
  // Each rejected call must leave every part unchanged, not just the part it targets.
  EXPECT_EQ(PartsOf(time.Get()), before);
  // The bounds themselves are taken.
  SetAll(time.Get(), 30827, 12, 31, 23, 59, 59, 999);
  EXPECT_EQ(PartsOf(time.Get()), Parts(30827, 12, 31, 23, 59, 59, 999));
  SetAll(time.Get(), 1601, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(PartsOf(time.Get()), Parts(1601, 1, 1, 0, 0, 0, 0));
}

TEST_F(SystemTimeTest, SnapshotIsTheSystemsUtcTimeAndUpdateTakesANewOne) {
  SYSTEMTIME before{};
  SYSTEMTIME after{};
  GetSystemTime(&before);
  ElementRef<SystemTime> time = MakeElement<SystemTime>();
  GetSystemTime(&after);
  ASSERT_TRUE(time);
  // Creation takes its snapshot between the two clock readings, so it must order between them.
  EXPECT_LE(PartsOf(before), PartsOf(time.Get()));
  EXPECT_LE(PartsOf(time.Get()), PartsOf(after));

  // Setters change the snapshot; Update and Initialise take the clock's again.
  time->SetYear(2004);
  GetSystemTime(&before);
  // Update throws away the year set just above and rereads the clock.
  time->Update();
  GetSystemTime(&after);
  EXPECT_LE(PartsOf(before), PartsOf(time.Get()));
  EXPECT_LE(PartsOf(time.Get()), PartsOf(after));
  time->SetYear(2004);
  // Initialise also rereads the clock, so the year goes back to the clock's year after being set
  // to 2004.
  EXPECT_EQ(time->Initialise(), ResultOk);
  EXPECT_EQ(time->GetYear(), after.wYear);
}

TEST_F(SystemTimeTest, KindsInterfacesAndServiceEntry) {
  // Type id 0 builds the same kind, which reports 12.
  for (uint32_t typeId : {TypeVoid, TypeSystemTime}) {
    // Both type ids must produce an element that reports TypeSystemTime.
    Element* element = core->Create(typeId, 0);
    ASSERT_NE(element, nullptr) << typeId;
    EXPECT_EQ(element->GetType(), TypeSystemTime);
    // A fresh element starts with no references; ReleaseAndClear below disposes of it and nulls
    // the pointer.
    EXPECT_EQ(element->GetRefCount(), 0);  // floating
    void* date = element->QueryInterface(InterfaceIntegerDate);
    void* dayTime = element->QueryInterface(InterfaceIntegerDayTime);
    EXPECT_NE(date, nullptr);
    EXPECT_NE(dayTime, nullptr);
    EXPECT_NE(date, dayTime);
    // Ids other than the two date interfaces give no interface.
    for (uint32_t other : {0u, 6u, 12u, 13u, 24u, 27u}) EXPECT_EQ(element->QueryInterface(other), nullptr) << other;
    EXPECT_EQ(element->GetParameter(), 0);
    EXPECT_EQ(element->SetParameter(3), ResultFailed);
    core->ReleaseAndClear(&element);
  }

  // Registered as the service, its teardown clears the entry; one that is not registered leaves
  // the entry alone.
  Element* registered = core->Create(TypeSystemTime, 0);
  Element* other = core->Create(TypeSystemTime, 0);
  ASSERT_NE(registered, nullptr);
  ASSERT_NE(other, nullptr);
  core->SetService(TypeSystemTime, registered);
  // Releasing an unregistered element must not clear the service entry held by another element.
  core->ReleaseAndClear(&other);
  EXPECT_EQ(core->GetService(TypeSystemTime), registered);
  core->ReleaseAndClear(&registered);
  // Tearing down the registered element empties its service entry, so GetService no longer returns
  // a dangling pointer.
  EXPECT_EQ(core->GetService(TypeSystemTime), nullptr);
}
