// Lines over descriptors that are not serial devices: a descriptor the BBS left open, the
// program's standard input and output, and a TCP connection. On these, carrier means the far
// end is there, and dropping DTR hangs up.
#include "platform/line_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line_descriptor.h"

namespace platform {

namespace {

constexpr uint8_t kConnectedStatus = modem::kCts | modem::kDsr | modem::kDcd;
constexpr int64_t kConnectTimeoutMs = 30000;

std::string ErrnoText(int error) { return strerror(error); }

// Gives up this program's hold on a descriptor it did not open. The number stays taken (by
// /dev/null), so that no file opened later lands on it; a socket is shut down for every
// holder, which is what hanging up means.
void LetGoOf(int fd) {
  if (IsSocket(fd)) shutdown(fd, SHUT_RDWR);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    close(fd);
    return;
  }
  if (null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
}

// Status flags of a shared open file: made non-blocking while the line uses it and put back
// afterwards, since the BBS (or the shell) shares them.
class NonBlockingUse {
 public:
  bool Begin(int fd) {
    fd_ = fd;
    saved_ = fcntl(fd, F_GETFL);
    if (saved_ < 0) return false;
    return fcntl(fd, F_SETFL, saved_ | O_NONBLOCK) == 0;
  }
  void End() {
    if (fd_ >= 0 && saved_ >= 0) fcntl(fd_, F_SETFL, saved_);
    fd_ = -1;
  }
  int saved_flags() const { return saved_; }

 private:
  int fd_ = -1;
  int saved_ = -1;
};

// A descriptor line that is there from the start (fd:N, stdio): DCD until the far end leaves;
// dropping DTR, once the program has raised it, hangs up.
class InheritedLine : public DescriptorLine {
 public:
  using DescriptorLine::DescriptorLine;

  void Configure(const LineSettings&) override {}
  void SetModemControl(bool dtr, bool rts) override {
    if (dtr_raised_ && !dtr) HangUp();
    dtr_raised_ = dtr;
    set_receiving(rts);
  }
  uint8_t ModemStatus() override {
    Pump();
    if (!attached()) return 0;
    return far_end_gone() ? kConnectedStatus & ~modem::kDcd : kConnectedStatus;
  }
  void SendBreak() override {}

 protected:
  virtual void HangUp() = 0;

 private:
  bool dtr_raised_ = false;
};

// What a line on a handed-over terminal changed (its modes, and for stdio the descriptor flags),
// kept where a signal handler can reach it so the terminal is put back on every way out of the
// program. A slot whose fd is -1 is free.
struct SavedDescriptor {
  int fd;
  bool is_terminal;
  termios modes;
  int flags;  // -1: the flags are not the table's to restore
};
constexpr int kSavedMax = 8;
SavedDescriptor g_saved[kSavedMax];
volatile sig_atomic_t g_saved_count = 0;
bool g_stdio_in_use = false;

void Restore(const SavedDescriptor& saved) {
  if (saved.fd < 0) return;
  if (saved.is_terminal) tcsetattr(saved.fd, TCSANOW, &saved.modes);
  if (saved.flags >= 0) fcntl(saved.fd, F_SETFL, saved.flags);
}

// Every terminal the table holds, last saved first. Async-signal-safe.
void RestoreAllSaved() {
  for (int i = g_saved_count - 1; i >= 0; --i) Restore(g_saved[i]);
  g_saved_count = 0;
}

// Puts back what was saved for fd and frees its slots.
void RestoreSaved(int fd) {
  for (int i = g_saved_count - 1; i >= 0; --i) {
    if (g_saved[i].fd != fd) continue;
    Restore(g_saved[i]);
    g_saved[i].fd = -1;
  }
  while (g_saved_count > 0 && g_saved[g_saved_count - 1].fd < 0) g_saved_count = g_saved_count - 1;
}

void RestoreSavedAndDie(int signal_number) {
  RestoreAllSaved();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Signals that end the program without its exit handlers. Those someone already handles (the
// exit chain's orderly SIGTERM and SIGHUP) are left alone.
void CatchFatalSignalsForTerminals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  atexit(RestoreAllSaved);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = RestoreSavedAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

// Saves fd's modes (and its flags when keep_flags) in a free slot; false when the table is full.
bool Save(int fd, bool keep_flags, int flags) {
  SavedDescriptor saved{fd, isatty(fd) == 1, {}, keep_flags ? flags : -1};
  if (saved.is_terminal && tcgetattr(fd, &saved.modes) != 0) saved.is_terminal = false;
  for (int i = 0; i < kSavedMax; ++i) {
    if (i < g_saved_count && g_saved[i].fd >= 0) continue;
    g_saved[i] = saved;
    if (i >= g_saved_count) g_saved_count = i + 1;
    return true;
  }
  return false;
}

// Raw: no byte is changed, swallowed or turned into a signal, in either direction.
void MakeRaw(int fd) {
  termios raw;
  if (tcgetattr(fd, &raw) != 0) return;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
}

class FdLine : public InheritedLine {
 public:
  FdLine(Clock& clock, int fd) : InheritedLine(clock, "fd:" + std::to_string(fd)), fd_(fd) {}
  ~FdLine() override {
    FlushBeforeClosing();
    LeaveTerminal();
    flags_.End();
  }

  bool Open(std::string* problem) {
    int fd_flags = fcntl(fd_, F_GETFD);
    if (fd_flags < 0 || !flags_.Begin(fd_)) {
      *problem = Describe() + ": " + ErrnoText(errno);
      return false;
    }
    // A terminal handed over (a serial line, a pty) is taken raw, as stdio is: a cooked one
    // would hold back every answer until a line end and echo it.
    if (isatty(fd_) == 1) {
      CatchFatalSignalsForTerminals();
      if (Save(fd_, false, -1)) {
        raw_ = true;
        MakeRaw(fd_);
      }
    }
    // A child program run from here takes over the line.
    fcntl(fd_, F_SETFD, fd_flags & ~FD_CLOEXEC);
    Attach(fd_, fd_);
    return true;
  }

 protected:
  void HangUp() override {
    if (!attached()) return;
    Detach();
    LeaveTerminal();
    flags_.End();
    LetGoOf(fd_);
  }

 private:
  void LeaveTerminal() {
    if (!raw_) return;
    raw_ = false;
    RestoreSaved(fd_);
  }

  int fd_;
  bool raw_ = false;
  NonBlockingUse flags_;
};

class StdioLine : public InheritedLine {
 public:
  explicit StdioLine(Clock& clock) : InheritedLine(clock, "stdio") {}
  ~StdioLine() override {
    FlushBeforeClosing();
    Leave();
  }

  bool Open(std::string* problem) {
    g_stdio_in_use = true;
    // Save both before changing either: they are often the same terminal.
    int flags[2];
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
      flags[fd] = fcntl(fd, F_GETFL);
      if (flags[fd] < 0 || !Save(fd, true, flags[fd])) {
        *problem = Describe() + ": descriptor " + std::to_string(fd) + ": " + ErrnoText(errno);
        Leave();
        return false;
      }
    }
    CatchFatalSignalsForTerminals();
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
      if (isatty(fd) == 1) MakeRaw(fd);
      fcntl(fd, F_SETFL, flags[fd] | O_NONBLOCK);
    }
    Attach(STDIN_FILENO, STDOUT_FILENO);
    return true;
  }

 protected:
  void HangUp() override {
    if (!attached()) return;
    Detach();
    Leave();
    LetGoOf(STDIN_FILENO);
    LetGoOf(STDOUT_FILENO);
  }

 private:
  static void Leave() {
    if (!g_stdio_in_use) return;
    RestoreSaved(STDOUT_FILENO);
    RestoreSaved(STDIN_FILENO);
    g_stdio_in_use = false;
  }
};

// A TCP connection made when DTR rises and closed when it drops, like a modem that always
// dials the same number. Connecting never blocks: it completes at a later safe point.
class TcpLine : public DescriptorLine {
 public:
  TcpLine(Clock& clock, std::string description, std::vector<sockaddr_storage> addresses)
      : DescriptorLine(clock, std::move(description)), addresses_(std::move(addresses)) {}
  ~TcpLine() override { Close(); }

  void Configure(const LineSettings&) override {}
  void SetModemControl(bool dtr, bool rts) override {
    set_receiving(rts);
    if (dtr && !dtr_) {
      Connect(0);
    } else if (!dtr && dtr_) {
      Close();
    }
    dtr_ = dtr;
  }
  uint8_t ModemStatus() override {
    Pump();
    FinishConnect();
    if (!attached()) return 0;
    return far_end_gone() ? kConnectedStatus & ~modem::kDcd : kConnectedStatus;
  }
  // Output waits while the connection is being made.
  size_t Write(const uint8_t* buf, size_t len) override {
    if (fd_ >= 0 && !attached()) return 0;
    return DescriptorLine::Write(buf, len);
  }
  void SendBreak() override {}
  std::string Problem() const override { return problem_; }

 protected:
  void OnSafePoint() override { FinishConnect(); }

 private:
  // Starts connecting to addresses_[index] or, failing that, the ones after it; when none is
  // left, the last failure is the line's problem.
  void Connect(size_t index) {
    Close();
    if (index == 0) problem_.clear();
    for (; index < addresses_.size(); ++index) {
      const sockaddr_storage& address = addresses_[index];
      int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) continue;
      socklen_t size = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 ||
          errno == EINPROGRESS) {
        fd_ = fd;
        address_index_ = index;
        connect_started_ms_ = clock().MonotonicMs();
        FinishConnect();
        return;
      }
      last_error_ = errno;
      close(fd);
    }
    problem_ = Describe() + ": " + ErrnoText(last_error_);
  }

  void FinishConnect() {
    if (fd_ < 0 || attached()) return;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) {
      if (clock().MonotonicMs() - connect_started_ms_ > kConnectTimeoutMs) {
        last_error_ = ETIMEDOUT;
        Connect(address_index_ + 1);
      }
      return;
    }
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      last_error_ = error != 0 ? error : errno;
      Connect(address_index_ + 1);
      return;
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    Attach(fd_, fd_);
  }

  void Close() {
    if (fd_ < 0) return;
    if (attached()) Detach();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    fd_ = -1;
  }

  std::vector<sockaddr_storage> addresses_;
  size_t address_index_ = 0;
  int fd_ = -1;  // connecting or connected
  int64_t connect_started_ms_ = 0;
  bool dtr_ = false;
  int last_error_ = EHOSTUNREACH;  // of the last address tried
  std::string problem_;
};

}  // namespace

std::unique_ptr<Line> OpenDescriptorLine(int fd, Clock& clock, std::string* problem) {
  auto line = std::make_unique<FdLine>(clock, fd);
  if (!line->Open(problem)) return nullptr;
  return line;
}

std::unique_ptr<Line> OpenStdioLine(Clock& clock, std::string* problem) {
  if (g_stdio_in_use) {
    *problem = "stdio: already in use by another port";
    return nullptr;
  }
  auto line = std::make_unique<StdioLine>(clock);
  if (!line->Open(problem)) return nullptr;
  return line;
}

std::unique_ptr<Line> OpenTcpLine(const std::string& host, const std::string& port, Clock& clock,
                                  std::string* problem) {
  std::string description =
      "tcp:" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (error != 0) {
    *problem = description + ": " + gai_strerror(error);
    return nullptr;
  }
  std::vector<sockaddr_storage> addresses;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage address = {};
    memcpy(&address, a->ai_addr, a->ai_addrlen);
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return std::make_unique<TcpLine>(clock, std::move(description), std::move(addresses));
}

}  // namespace platform
