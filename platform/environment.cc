/*
 * Keeps the variables in a map keyed by the upper-cased name; lookups and changes fold the name
 * first, so "Path" and "PATH" reach one entry.
 */
#include "platform/environment.h"

#include "platform/letter_case.h"

extern char** environ;

namespace platform {

Environment Environment::FromHost() {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // Splitting at the first '=' lets a value contain more of them: "A=b=c" gives A the value
    // "b=c".
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.Set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

std::optional<std::string> Environment::Get(std::string_view name) const {
  auto it = vars_.find(UpperCase(name));
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

std::string Environment::GetOr(std::string_view name, std::string_view fallback) const {
  auto v = Get(name);
  return v ? *v : std::string(fallback);
}

void Environment::Set(std::string_view name, std::string_view value) {
  vars_[UpperCase(name)] = std::string(value);
}

void Environment::Unset(std::string_view name) { vars_.erase(UpperCase(name)); }

}  // namespace platform
