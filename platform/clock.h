#ifndef PLATFORM_CLOCK_H_
#define PLATFORM_CLOCK_H_

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

// Local calendar date and time of day, as DOS reports them.
struct DateTime {
  int year = 1980;  // all digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int day_of_week = 2;  // 0 = Sunday
};

// BIOS tick clock: ticks since local midnight, 65536/3600 per second.
constexpr uint32_t kTicksPerDay = 1573040;
constexpr int64_t kMsPerDay = 86400000;

// Ticks for a time of day given in milliseconds since midnight.
uint32_t TicksForMsOfDay(int64_t ms_of_day);

// The one clock of a program. Nothing above platform/ reads the host clock or sleeps: every
// wait goes through here, so tests run on VirtualClock without real time passing.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual DateTime Now() = 0;
  // Milliseconds since an arbitrary origin; never goes back.
  virtual int64_t MonotonicMs() = 0;
  // Ticks since local midnight (wraps to 0 at midnight).
  virtual uint32_t BiosTicks() = 0;
  // Blocks for about ms milliseconds.
  virtual void DelayMs(uint32_t ms) = 0;
  // Blocks until some input source may have something (a key, a line byte) or max_ms passed.
  // May return early; callers re-check their sources.
  virtual void Idle(int64_t max_ms) = 0;

  // Safe points: code that must run whenever time is read or waited on (the emulated machine
  // delivers pending interrupts here). Hooks run in the order added, those added "first" (the
  // lines: their input must be in before the machine looks at it) before all others.
  using SafePointHook = std::function<void()>;
  enum class HookOrder { kFirst, kLast };
  int AddSafePointHook(SafePointHook hook, HookOrder order = HookOrder::kLast);
  void RemoveSafePointHook(int id);

  // Host descriptors whose readability (Watch) or writability (WatchWritable) ends an Idle: the
  // keyboard, line descriptors, a line with output the host refused. Only a clock that waits on
  // the host's descriptors keeps them; for others these do nothing.
  virtual void Watch(int fd) { (void)fd; }
  virtual void Unwatch(int fd) { (void)fd; }
  virtual void WatchWritable(int fd) { (void)fd; }
  virtual void UnwatchWritable(int fd) { (void)fd; }

  // Input came in from the host since the last wait ended (a line read bytes in a safe point):
  // the next Idle returns at once instead of waiting on descriptors already drained.
  void WakeIdle() { wake_pending_ = true; }
  // The caller is about to look at every input source itself: a wake-up recorded before this
  // is stale, and the next Idle waits for what comes after.
  void DropWake() { wake_pending_ = false; }

  // True while the safe points run that come just before the program blocks (Idle, DelayMs):
  // output held back to leave in batches goes now.
  bool WaitComing() const { return wait_coming_; }

 protected:
  void RunSafePoints();
  // The safe points before blocking: RunSafePoints with WaitComing true.
  void RunSafePointsBeforeWait();
  // Whether a wake-up is pending; clears it.
  bool TakeWake() { return std::exchange(wake_pending_, false); }

 private:
  struct Hook {
    int id;
    SafePointHook fn;
    HookOrder order = HookOrder::kLast;
  };
  std::vector<Hook> hooks_;
  int next_hook_id_ = 1;
  bool in_safe_point_ = false;
  bool wake_pending_ = false;
  bool wait_coming_ = false;
};

// The host clock: local time from the system, waits by poll() on the registered descriptors.
class HostClock : public Clock {
 public:
  DateTime Now() override;
  int64_t MonotonicMs() override;
  uint32_t BiosTicks() override;
  void DelayMs(uint32_t ms) override;
  void Idle(int64_t max_ms) override;

  void Watch(int fd) override;
  void Unwatch(int fd) override;
  void WatchWritable(int fd) override;
  void UnwatchWritable(int fd) override;

 private:
  std::vector<int> readable_;
  std::vector<int> writable_;
  int64_t tick_second_ = -1;    // the host second BiosTicks last worked out the time of day for
  int64_t tick_second_ms_ = 0;  // its start, in milliseconds since local midnight
};

// A clock for tests: time moves only when the test (or an Idle/Delay) advances it.
class VirtualClock : public Clock {
 public:
  // Starts at the given local date and time.
  explicit VirtualClock(DateTime start = DateTime{1996, 1, 3, 9, 5, 7, 0, 3});

  DateTime Now() override;
  int64_t MonotonicMs() override;
  uint32_t BiosTicks() override;
  void DelayMs(uint32_t ms) override;
  // Advances to the earliest of max_ms and the next wake-up registered below.
  void Idle(int64_t max_ms) override;

  void Advance(int64_t ms);
  void Set(DateTime when);

  // Something scheduled at a future MonotonicMs (a test line delivering a byte): Idle stops
  // there. The callback returns the next wake-up or INT64_MAX for none.
  using WakeSource = std::function<int64_t()>;
  int AddWakeSource(WakeSource source);
  void RemoveWakeSource(int id);

  int64_t idle_calls() const { return idle_calls_; }

 private:
  int64_t NextWake();

  int64_t epoch_days_;  // days since 1970-01-01 of the start date
  int64_t now_ms_;      // milliseconds since local midnight of epoch_days_
  int64_t idle_calls_ = 0;
  struct Source {
    int id;
    WakeSource fn;
  };
  std::vector<Source> sources_;
  int next_source_id_ = 1;
};

// Days since 1970-01-01 for a civil date, and back.
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int* year, int* month, int* day);

}  // namespace platform

#endif  // PLATFORM_CLOCK_H_
