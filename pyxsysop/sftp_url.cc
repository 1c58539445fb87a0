#include "pyxsysop/sftp_url.h"

#include "kit/text.h"

namespace pyxsysop {

namespace {

constexpr std::string_view kScheme = "SFTP://";
constexpr std::string_view kHomePrefix = "/~/";
constexpr int kMaxPort = 65535;

bool Fail(std::string* problem, std::string text) {
  *problem = std::move(text);
  return false;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A character that has no place in a URL's parts here: blanks, controls, quotes, escapes.
bool Unusable(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte >= 0x7F || c == '"' || c == '\'' || c == '\\' || c == '%';
}

}  // namespace

bool ParseSftpUrl(std::string_view text, SftpUrl* url, std::string* problem) {
  if (text.size() < kScheme.size() || kit::UpperCase(text.substr(0, kScheme.size())) != kScheme) {
    return Fail(problem, "it must begin with sftp://");
  }
  for (char c : text) {
    if (Unusable(c)) return Fail(problem, "it holds a blank, a quote, a % or a control character");
  }
  std::string_view rest = text.substr(kScheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return Fail(problem, "it names no directory (end it in /)");
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) return Fail(problem, "it names no user (user@host)");
  SftpUrl parsed;
  std::string_view user = authority.substr(0, at);
  if (user.find(':') != std::string_view::npos) {
    return Fail(problem, "it holds a password: log on with SFTPKEY instead");
  }
  parsed.user = std::string(user);
  std::string_view host_port = authority.substr(at + 1);
  std::string_view port_text;
  if (!host_port.empty() && host_port.front() == '[') {
    size_t close = host_port.find(']');
    if (close == std::string_view::npos) return Fail(problem, "its IPv6 address lacks a ]");
    parsed.host = std::string(host_port.substr(1, close - 1));
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Fail(problem, "something follows the host's ]");
      port_text = after.substr(1);
      if (port_text.empty()) return Fail(problem, "its port is empty");
    }
  } else {
    size_t colon = host_port.find(':');
    parsed.host = std::string(host_port.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = host_port.substr(colon + 1);
      if (port_text.empty()) return Fail(problem, "its port is empty");
    }
  }
  if (parsed.host.empty()) return Fail(problem, "it names no host");
  if (!port_text.empty()) {
    if (!AllDigits(port_text) || port_text.size() > 5) {
      return Fail(problem, "its port is not a number");
    }
    parsed.port = kit::ParseInteger(port_text);
    if (parsed.port < 1 || parsed.port > kMaxPort) {
      return Fail(problem, "its port is not between 1 and 65535");
    }
  }
  if (path.substr(0, kHomePrefix.size()) == kHomePrefix) {
    parsed.directory = std::string(path.substr(kHomePrefix.size()));
  } else if (path == "/~") {
    parsed.directory.clear();
  } else {
    parsed.directory = std::string(path);
  }
  if (!parsed.directory.empty() && parsed.directory.back() != '/') parsed.directory += '/';
  *url = std::move(parsed);
  return true;
}

}  // namespace pyxsysop
