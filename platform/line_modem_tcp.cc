// The modem line's calls over TCP: a name resolved and a non-blocking connect, whose outcome
// becomes the modem's result code.
#include "platform/line_modem_tcp.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line_descriptor.h"
#include "platform/line_modem.h"

namespace platform {

namespace {

constexpr int64_t kAnswerTimeoutMs = 30000;  // a call not answered by then: NO CARRIER
constexpr uint8_t kConnectedStatus = modem::kCts | modem::kDsr | modem::kDcd;

// An established connection; DCD until the far end closes it.
class ConnectedLine : public DescriptorLine {
 public:
  // Takes ownership of fd, which must already be connected; the destructor closes it.
  ConnectedLine(Clock& clock, int fd, std::string description)
      : DescriptorLine(clock, std::move(description)), fd_(fd) {
    Attach(fd_, fd_);
  }
  ~ConnectedLine() override {
    // Detaching comes first, so the base class has let go of the descriptor before its number is
    // closed and can be reused.
    Detach();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
  }
  void Configure(const LineSettings&) override {}
  // DTR is ignored because the modem hangs up by destroying the call; RTS turns receiving on and
  // off.
  void SetModemControl(bool, bool rts) override { set_receiving(rts); }
  uint8_t ModemStatus() override {
    // Pumping first lets a close by the far end show in this very answer.
    Pump();
    return far_end_gone() ? kConnectedStatus & ~modem::kDcd : kConnectedStatus;
  }
  void SendBreak() override {}

 private:
  int fd_;
};

// With several addresses only the last failure counts: refused by the first and unreachable at the
// second gives NO DIAL TONE, not BUSY.
ModemCall::Progress ProgressOfError(int error) {
  switch (error) {
    case ECONNREFUSED:
      return ModemCall::Progress::kBusy;
    case ENETUNREACH:
    case ENETDOWN:
      return ModemCall::Progress::kNoDialTone;
    default:
      return ModemCall::Progress::kNoCarrier;
  }
}

// Owns the socket while dialing and hands it to line_ on success. Once progress_ leaves kDialing
// it does not change again, and Poll just repeats it.
class TcpCall : public ModemCall {
 public:
  TcpCall(Clock& clock, const std::string& address) : clock_(clock), address_(address) {
    Resolve();
    if (progress_ == Progress::kDialing) Connect(0);
  }
  ~TcpCall() override {
    // After a successful connect fd_ still holds the number, but line_ closes it; closing it here
    // too would hit a descriptor that may belong to someone else.
    if (fd_ >= 0 && !line_) close(fd_);
  }

  Progress Poll() override {
    if (progress_ != Progress::kDialing) return progress_;
    pollfd p{fd_, POLLOUT, 0};
    // A zero timeout makes this a mere look: the socket turns writable once the attempt has ended,
    // in success or failure.
    if (poll(&p, 1, 0) <= 0) {
      if (clock_.MonotonicMs() - started_ms_ > kAnswerTimeoutMs) Finish(Progress::kNoCarrier);
      return progress_;
    }
    // Writable does not mean connected; SO_ERROR holds the real outcome, and a failure moves on to
    // the next address.
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) {
      last_error_ = error;
      Connect(index_ + 1);
      return progress_;
    }
    // Keystrokes are tiny writes, which would otherwise be held back to be merged with later ones.
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    line_ = std::make_unique<ConnectedLine>(clock_, fd_, "modem:" + address_);
    progress_ = Progress::kConnected;
    return progress_;
  }

  // Valid only after Poll has returned kConnected; line_ is null before that.
  Line& connection() override { return *line_; }

 private:
  void Resolve() {
    // The last colon separates the port, so "[::1]:23" splits into "[::1]" and "23", and the
    // brackets are then removed for the resolver.
    size_t colon = address_.rfind(':');
    std::string host = address_.substr(0, colon);
    std::string port = address_.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (error != 0) {
      // No answer from the name service at all is no network; a name nobody knows, no carrier.
      bool no_network = error == EAI_AGAIN || error == EAI_FAIL;
      progress_ = no_network ? Progress::kNoDialTone : Progress::kNoCarrier;
      return;
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
      sockaddr_storage address = {};
      memcpy(&address, a->ai_addr, a->ai_addrlen);
      // The addresses are copied because the list is freed below, while later attempts still need
      // them.
      addresses_.push_back(address);
    }
    freeaddrinfo(found);
  }

  // Tries addresses_[index] and, failing that, the ones after it.
  void Connect(size_t index) {
    // Closes the socket of the attempt that just failed, if there was one.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    for (; index < addresses_.size(); ++index) {
      const sockaddr_storage& address = addresses_[index];
      int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        last_error_ = errno;
        continue;
      }
      socklen_t size = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
      // An immediate success is treated like a pending one: Poll finds the socket writable and
      // completes both the same way.
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 ||
          errno == EINPROGRESS) {
        fd_ = fd;
        index_ = index;
        started_ms_ = clock_.MonotonicMs();
        return;
      }
      last_error_ = errno;
      close(fd);
    }
    // If no address was tried at all, last_error_ still holds its initial EHOSTUNREACH, which
    // becomes NO CARRIER.
    Finish(ProgressOfError(last_error_));
  }

  // Ends a call that did not connect. It must not run once line_ exists, since line_ then owns the
  // descriptor.
  void Finish(Progress progress) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    progress_ = progress;
  }

  Clock& clock_;
  std::string address_;
  std::vector<sockaddr_storage> addresses_;
  size_t index_ = 0;
  int fd_ = -1;
  int last_error_ = EHOSTUNREACH;
  int64_t started_ms_ = 0;
  Progress progress_ = Progress::kDialing;
  std::unique_ptr<ConnectedLine> line_;
};

class TcpNetwork : public ModemNetwork {
 public:
  explicit TcpNetwork(Clock& clock) : clock_(clock) {}
  std::unique_ptr<ModemCall> Dial(const std::string& address) override {
    return std::make_unique<TcpCall>(clock_, address);
  }

 private:
  Clock& clock_;
};

}  // namespace

std::unique_ptr<Line> OpenModemLine(Clock& clock, const DialDirectory* directory) {
  return MakeModemLine(std::make_unique<TcpNetwork>(clock), directory);
}

}  // namespace platform
