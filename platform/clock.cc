/*
 * Runs the hooks registered with a clock at its safe points, converts between civil dates and day
 * numbers, and implements a clock whose time moves only when told to. Reading the date or the
 * ticks runs the hooks first, so they have acted before the time is taken. Waiting steps the time
 * towards the earliest wake-up its sources report and runs the hooks there, which lets scheduled
 * input arrive in order.
 */
#include "platform/clock.h"

#include <algorithm>
#include <climits>

namespace platform {

uint32_t TicksForMsOfDay(int64_t ms_of_day) {
  // Multiplying first keeps the fraction: 1000 ms gives 18 ticks, not 0.
  return static_cast<uint32_t>(ms_of_day * kTicksPerDay / kMsPerDay);
}

int Clock::AddSafePointHook(SafePointHook hook, HookOrder order) {
  auto place = hooks_.end();
  if (order == HookOrder::kFirst) {
    // Inserting before the first kLast hook puts a new kFirst hook after the earlier kFirst ones,
    // so both groups keep the order they were added in.
    place = std::find_if(hooks_.begin(), hooks_.end(),
                         [](const Hook& h) { return h.order == HookOrder::kLast; });
  }
  hooks_.insert(place, {next_hook_id_, std::move(hook), order});
  return next_hook_id_++;
}

void Clock::RemoveSafePointHook(int id) {
  std::erase_if(hooks_, [id](const Hook& h) { return h.id == id; });
}

void Clock::RunSafePoints() {
  if (in_safe_point_) return;  // a hook that reads the clock does not re-enter
  in_safe_point_ = true;
  // A hook that throws must not leave the safe points shut for the exit handlers' waits.
  struct Reopen {
    bool& in_safe_point;
    ~Reopen() { in_safe_point = false; }
  } reopen{in_safe_point_};
  for (size_t i = 0; i < hooks_.size(); ++i) hooks_[i].fn();
}

void Clock::RunSafePointsBeforeWait() {
  // Puts back the earlier value, even when a hook throws, so a wait begun inside a hook does not
  // clear the flag for the outer one.
  struct Restore {
    bool& flag;
    bool was;
    ~Restore() { flag = was; }
  } restore{wait_coming_, wait_coming_};
  wait_coming_ = true;
  RunSafePoints();
}

// Howard Hinnant's civil-date algorithms.
int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  int64_t y = year - (month <= 2);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era 4 gives 584388 and doe is 135080, so the result is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(y + (*month <= 2));
}

VirtualClock::VirtualClock(DateTime start) { Set(start); }

void VirtualClock::Set(DateTime when) {
  epoch_days_ = DaysFromCivil(when.year, when.month, when.day);
  now_ms_ = ((when.hour * 60 + when.minute) * 60 + when.second) * 1000LL + when.hundredths * 10;
}

DateTime VirtualClock::Now() {
  RunSafePoints();
  // now_ms_ keeps growing past midnight; its whole days go into the date here.
  int64_t days = epoch_days_ + now_ms_ / kMsPerDay;
  int64_t ms = now_ms_ % kMsPerDay;
  DateTime t;
  CivilFromDays(days, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(ms / 3600000);
  t.minute = static_cast<int>(ms / 60000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.hundredths = static_cast<int>(ms / 10 % 100);
  t.day_of_week = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return t;
}

int64_t VirtualClock::MonotonicMs() { return now_ms_; }

uint32_t VirtualClock::BiosTicks() {
  RunSafePoints();
  return TicksForMsOfDay(now_ms_ % kMsPerDay);
}

void VirtualClock::Advance(int64_t ms) {
  // Step to each wake-up on the way so paced sources deliver in order.
  int64_t target = now_ms_ + ms;
  while (true) {
    int64_t next = NextWake();
    if (next > target) break;
    now_ms_ = std::max(now_ms_, next);
    RunSafePoints();
    // Without this, a source that keeps reporting a due time would loop forever.
    if (NextWake() <= now_ms_) break;  // a source that does not move on: stop stepping
  }
  now_ms_ = target;
  RunSafePoints();
}

void VirtualClock::DelayMs(uint32_t ms) {
  RunSafePointsBeforeWait();
  Advance(ms);
}

void VirtualClock::Idle(int64_t max_ms) {
  ++idle_calls_;
  RunSafePointsBeforeWait();
  int64_t next = NextWake();
  int64_t target = now_ms_ + std::max<int64_t>(max_ms, 0);
  // A wake-up 30 ms ahead ends a 1000 ms wait after 30; one already due leaves the time unmoved.
  if (next > now_ms_ && next < target) target = next;
  if (next <= now_ms_) target = now_ms_;
  now_ms_ = target;
  RunSafePoints();
}

int VirtualClock::AddWakeSource(WakeSource source) {
  sources_.push_back({next_source_id_, std::move(source)});
  return next_source_id_++;
}

void VirtualClock::RemoveWakeSource(int id) {
  std::erase_if(sources_, [id](const Source& s) { return s.id == id; });
}

int64_t VirtualClock::NextWake() {
  // With no sources this stays beyond any ordinary target, so waits run their full length.
  int64_t next = INT64_MAX;
  for (const Source& s : sources_) next = std::min(next, s.fn());
  return next;
}

}  // namespace platform
