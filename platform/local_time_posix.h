#ifndef PLATFORM_LOCAL_TIME_POSIX_H_
#define PLATFORM_LOCAL_TIME_POSIX_H_

#include <time.h>

#include "platform/clock.h"

namespace platform {

// A host time as local date and time of day (a leap second reads as second 59).
DateTime LocalDateTime(const timespec& when);

}  // namespace platform

#endif  // PLATFORM_LOCAL_TIME_POSIX_H_
