/*
 * Breaks a host timestamp down into local calendar fields, with full years and months from 1.
 */
#include "platform/local_time_posix.h"

#include <algorithm>

namespace platform {

DateTime LocalDateTime(const timespec& when) {
  tm local;
  localtime_r(&when.tv_sec, &local);
  DateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = std::min(local.tm_sec, 59);
  // A hundredth is 10,000,000 ns, so 987,654,321 ns gives 98, rounded down.
  t.hundredths = static_cast<int>(when.tv_nsec / 10000000);
  t.day_of_week = local.tm_wday;
  return t;
}

}  // namespace platform
