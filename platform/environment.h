#ifndef PLATFORM_ENVIRONMENT_H_
#define PLATFORM_ENVIRONMENT_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The program's environment variables (COMSPEC, PATH, IRQID, BASEID, COMn, ...). Names are
// matched without regard to letter case, as DOS does.
class Environment {
 public:
  Environment() = default;
  // A copy of the host process environment.
  static Environment FromHost();

  std::optional<std::string> Get(std::string_view name) const;
  std::string GetOr(std::string_view name, std::string_view fallback) const;
  void Set(std::string_view name, std::string_view value);
  void Unset(std::string_view name);
  const std::map<std::string, std::string>& all() const { return vars_; }

 private:
  std::map<std::string, std::string> vars_;  // keyed by upper-cased name
};

}  // namespace platform

#endif  // PLATFORM_ENVIRONMENT_H_
