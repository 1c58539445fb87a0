#ifndef PYX_VALIDATION_H_
#define PYX_VALIDATION_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pyx/check_transaction.h"

namespace pyx {

struct CheckConfig;

// The failure counters of the answers that have rules. Each has a limit from the configuration.
enum class Counter { kState, kLicence, kAddress, kPhone, kZip, kSsn, kCheck, kRouting, kAccount };
constexpr size_t kCounterCount = 9;

// The message shown when a caller passed a limit of failures; the door then gives up.
constexpr std::string_view kTooManyInvalid = "Too many invalid entries!  Exiting program!";

// How often each answer failed in this run, and the limits (0 = no limit). Never reset.
class FailureCounters {
 public:
  FailureCounters() = default;
  // Limits from REJECTNUM (six answers at once), REJECTCHECK, REJECTROUTE and REJECTACCT.
  explicit FailureCounters(const CheckConfig& config);

  void Count(Counter counter) { ++counts_[Index(counter)]; }
  int16_t count(Counter counter) const { return counts_[Index(counter)]; }
  int16_t limit(Counter counter) const { return limits_[Index(counter)]; }
  // Some counter is above its limit, and that limit is not 0.
  bool AnyAboveLimit() const;

 private:
  static size_t Index(Counter c) { return static_cast<size_t>(c); }
  std::array<int16_t, kCounterCount> counts_{};
  std::array<int16_t, kCounterCount> limits_{};
};

// The outcome of an answer's rules.
struct RuleVerdict {
  std::string_view message;           // empty when the answer passes
  Counter counter = Counter::kState;  // the counter a failure adds to
  bool failed() const { return !message.empty(); }
};

// Runs the rules of a field, in order, on an answer; the first that fails gives its message.
// Fields without rules always pass.
RuleVerdict CheckRules(CheckField field, std::string_view answer);

// The single rules, for the rule table and its tests.
bool IsStateCode(std::string_view upper_cased);
bool IsInvalidPhone(std::string_view digits);         // REQUIRES: ten digits
bool RoutingChecksumPasses(std::string_view digits);  // REQUIRES: nine digits
bool IsInvalidSsn(std::string_view digits);           // REQUIRES: nine digits

// The stored form of an amount: the number with two decimals in at least four characters, cut
// to seven (25 gives 25.00, .5 gives 0.50, 12345 gives 12345.0).
std::string FormatAmount(std::string_view typed);

// The text an answer is stored as: the amount formatted, the state code upper-cased, every
// answer cut to its field's width.
std::string StoredForm(CheckField field, std::string_view answer);

}  // namespace pyx

#endif  // PYX_VALIDATION_H_
