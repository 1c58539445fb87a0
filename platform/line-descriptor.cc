// The descriptor machinery every host line shares: non-blocking reads into a small buffer,
// non-blocking writes, and noticing the far end going away.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/line_descriptor.h"

namespace platform {

namespace {

// Input taken from the host but not yet by the port; the far end is held back beyond this
// by the host's own buffers.
constexpr size_t kInputCapacity = 4096;

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A terminal whose other side has closed (a pty master) reads 0 bytes and polls as hung up.
bool HungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

// A pipe whose reader has gone must fail the write, not end the program.
void IgnoreBrokenPipes() {
  struct sigaction current;
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }
}

}  // namespace

DescriptorLine::DescriptorLine(Clock& clock, std::string description)
    : clock_(clock), description_(std::move(description)) {
  input_.reserve(kInputCapacity);
  hook_id_ = clock_.AddSafePointHook([this] {
    Pump();
    OnSafePoint();
  });
}

DescriptorLine::~DescriptorLine() {
  clock_.RemoveSafePointHook(hook_id_);
  if (watched_fd_ >= 0) HostClock::UnwatchDescriptor(watched_fd_);
}

void DescriptorLine::Attach(int in_fd, int out_fd) {
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  out_is_socket_ = IsSocket(out_fd);
  if (!out_is_socket_) IgnoreBrokenPipes();
  far_end_gone_ = false;
  input_.clear();
  input_start_ = 0;
  UpdateWatch();
}

void DescriptorLine::Detach() {
  in_fd_ = -1;
  out_fd_ = -1;
  input_.clear();
  input_start_ = 0;
  UpdateWatch();
}

void DescriptorLine::FarEndGone() {
  far_end_gone_ = true;
  UpdateWatch();
}

void DescriptorLine::UpdateWatch() {
  bool room = input_.size() - input_start_ < kInputCapacity;
  int wanted = (attached() && !far_end_gone_ && room) ? in_fd_ : -1;
  if (wanted == watched_fd_) return;
  if (watched_fd_ >= 0) HostClock::UnwatchDescriptor(watched_fd_);
  if (wanted >= 0) HostClock::WatchDescriptor(wanted);
  watched_fd_ = wanted;
}

void DescriptorLine::Pump() {
  if (!attached() || far_end_gone_) return;
  if (input_start_ > 0 && input_start_ == input_.size()) {
    input_.clear();
    input_start_ = 0;
  } else if (input_start_ > kInputCapacity / 2) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(input_start_));
    input_start_ = 0;
  }
  for (;;) {
    size_t room = kInputCapacity - (input_.size() - input_start_);
    if (room == 0) break;
    size_t old_size = input_.size();
    input_.resize(old_size + room);
    ssize_t n = read(in_fd_, input_.data() + old_size, room);
    input_.resize(old_size + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) continue;
    if (n == 0) {
      if (zero_read_is_end_ || HungUp(in_fd_)) FarEndGone();
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) FarEndGone();  // reset, closed pty, ...
    break;
  }
  UpdateWatch();
}

size_t DescriptorLine::Read(uint8_t* buf, size_t max) {
  if (!receiving_) return 0;
  if (input_.size() - input_start_ < max) Pump();
  size_t n = std::min(max, input_.size() - input_start_);
  std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(input_start_), n, buf);
  input_start_ += n;
  UpdateWatch();
  return n;
}

size_t DescriptorLine::Write(const uint8_t* buf, size_t len) {
  // With nobody at the far end output goes nowhere, as it would on a modem without carrier.
  if (!attached() || far_end_gone_) return len;
  len = std::min(len, OutputRoom());
  if (len == 0) return 0;
  for (;;) {
    ssize_t n = out_is_socket_ ? send(out_fd_, buf, len, MSG_NOSIGNAL | MSG_DONTWAIT)
                               : write(out_fd_, buf, len);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    FarEndGone();  // broken pipe, reset, closed pty
    return len;
  }
}

}  // namespace platform
