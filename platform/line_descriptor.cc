// The descriptor machinery every host line shares: non-blocking reads into a small buffer,
// non-blocking writes, and noticing the far end going away.
#include "platform/line_descriptor.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"

namespace platform {

namespace {

// Input taken from the host but not yet by the port; the far end is held back beyond this
// by the host's own buffers.
constexpr size_t kInputCapacity = 4096;
// Output collected before it is written; a full batch is written at once.
constexpr size_t kBatchCapacity = 16384;
// How long the end of the program waits for a refused batch to leave.
constexpr int kCloseFlushMs = 2000;
// Behind the machine, while output is leaving, a look at the host that found nothing is not
// repeated sooner than this: a busy sender reaches many safe points in that time, and a byte
// waits at most this long. A program that sends nothing looks at every safe point.
constexpr int64_t kQuietLookNs = 20000;

int64_t HostNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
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

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

DescriptorLine::DescriptorLine(Clock& clock, std::string description)
    : clock_(clock), description_(std::move(description)) {
  input_.reserve(kInputCapacity);
  batch_.reserve(kBatchCapacity);
  hook_id_ = clock_.AddSafePointHook(
      [this] {
        FlushAtSafePoint();
        in_safe_point_ = true;
        Pump();
        in_safe_point_ = false;
        OnSafePoint();
      },
      Clock::HookOrder::kFirst);
  // What the machine handed over in its own safe point leaves before the program waits.
  flush_hook_id_ = clock_.AddSafePointHook([this] { FlushAtSafePoint(); });
}

DescriptorLine::~DescriptorLine() {
  FlushBeforeClosing();
  clock_.RemoveSafePointHook(hook_id_);
  clock_.RemoveSafePointHook(flush_hook_id_);
  if (watched_fd_ >= 0) clock_.Unwatch(watched_fd_);
  if (writable_watched_fd_ >= 0) clock_.UnwatchWritable(writable_watched_fd_);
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
  FlushBeforeClosing();
  in_fd_ = -1;
  out_fd_ = -1;
  input_.clear();
  input_start_ = 0;
  batch_.clear();
  batch_start_ = 0;
  UpdateWatch();
  UpdateWritableWatch();
}

void DescriptorLine::FarEndGone() {
  far_end_gone_ = true;
  batch_.clear();  // nobody takes it any more
  batch_start_ = 0;
  UpdateWatch();
  UpdateWritableWatch();
}

void DescriptorLine::UpdateWritableWatch() {
  int wanted = (attached() && !far_end_gone_ && OutputPending()) ? out_fd_ : -1;
  if (wanted == writable_watched_fd_) return;
  if (writable_watched_fd_ >= 0) clock_.UnwatchWritable(writable_watched_fd_);
  if (wanted >= 0) clock_.WatchWritable(wanted);
  writable_watched_fd_ = wanted;
}

void DescriptorLine::UpdateWatch() {
  bool room = input_.size() - input_start_ < kInputCapacity;
  int wanted = (attached() && !far_end_gone_ && room) ? in_fd_ : -1;
  if (wanted == watched_fd_) return;
  if (watched_fd_ >= 0) clock_.Unwatch(watched_fd_);
  if (wanted >= 0) clock_.Watch(wanted);
  watched_fd_ = wanted;
}

void DescriptorLine::PumpNow() {
  if (!attached() || far_end_gone_) return;
  int64_t now = collectors_ > 0 ? HostNs() : 0;
  if (sent_since_look_) last_sent_ns_ = now;
  sent_since_look_ = false;
  if (collectors_ > 0 && quiet_since_ns_ >= 0 && now - quiet_since_ns_ < kQuietLookNs &&
      now - last_sent_ns_ < kQuietLookNs) {
    return;
  }
  quiet_since_ns_ = -1;
  if (input_start_ > 0 && input_start_ == input_.size()) {
    input_.clear();
    input_start_ = 0;
  } else if (input_start_ > kInputCapacity / 2) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(input_start_));
    input_start_ = 0;
  }
  bool got = false;
  for (;;) {
    size_t room = kInputCapacity - (input_.size() - input_start_);
    if (room == 0) break;
    uint8_t chunk[kInputCapacity];  // read apart: growing the buffer first would clear it
    ssize_t n = read(in_fd_, chunk, room);
    if (n > 0) {
      input_.insert(input_.end(), chunk, chunk + n);
      got = true;
      clock_.WakeIdle();
      continue;
    }
    if (n == 0) {
      if (zero_read_is_end_ || HungUp(in_fd_)) FarEndGone();
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      FarEndGone();  // reset, closed pty, ...
    }
    if (collectors_ > 0 && !got) quiet_since_ns_ = now;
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
  if (collectors_ == 0) {
    Flush();
    if (OutputPending()) return 0;  // what was taken earlier goes first
    return WriteNow(buf, len);
  }
  if (Batched() >= kBatchCapacity) Flush();
  size_t room = kBatchCapacity - Batched();
  size_t host_room = OutputRoom();
  if (host_room != SIZE_MAX)
    room = std::min(room, host_room > Batched() ? host_room - Batched() : 0);
  len = std::min(len, room);
  if (len == 0) return 0;
  if (batch_start_ > 0 && batch_start_ == batch_.size()) {
    batch_.clear();
    batch_start_ = 0;
  }
  batch_.insert(batch_.end(), buf, buf + len);
  sent_since_look_ = true;  // output is leaving, though in batches: looks at input are spaced
  if (Batched() >= kBatchCapacity) Flush();
  if (writable_watched_fd_ != out_fd_) UpdateWritableWatch();  // else already watched
  return len;
}

void DescriptorLine::CollectOutput(bool on) {
  collectors_ = std::max(0, collectors_ + (on ? 1 : -1));
  if (collectors_ == 0) Flush();
}

size_t DescriptorLine::WriteNow(const uint8_t* buf, size_t len) {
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

void DescriptorLine::Flush() {
  while (attached() && !far_end_gone_ && OutputPending()) {
    const uint8_t* data = batch_.data() + batch_start_;
    ssize_t n = out_is_socket_ ? send(out_fd_, data, Batched(), MSG_NOSIGNAL | MSG_DONTWAIT)
                               : write(out_fd_, data, Batched());
    if (n > 0) {
      batch_start_ += static_cast<size_t>(n);
      sent_since_look_ = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) FarEndGone();  // broken pipe, reset
    break;
  }
  if (!OutputPending()) {
    batch_.clear();
    batch_start_ = 0;
  } else if (batch_start_ > kBatchCapacity / 2) {
    batch_.erase(batch_.begin(), batch_.begin() + static_cast<std::ptrdiff_t>(batch_start_));
    batch_start_ = 0;
  }
  UpdateWritableWatch();
}

// A transfer reads the clock between its writes (timers, status) and passes many safe points
// on its way to filling a batch: its batch leaves when it is full (Write) or when the program
// is about to wait, not at each of them.
void DescriptorLine::FlushAtSafePoint() {
  if (collectors_ == 0 || in_batches_ == 0 || clock_.WaitComing()) Flush();
}

// What came before (a prompt) leaves before the transfer's first frame, and its last frame
// before what follows.
void DescriptorLine::SendInBatches(bool on) {
  in_batches_ = std::max(0, in_batches_ + (on ? 1 : -1));
  Flush();
}

void DescriptorLine::FlushBeforeClosing() {
  for (int waited = 0; waited < kCloseFlushMs; waited += 10) {
    Flush();
    if (!attached() || far_end_gone_ || !OutputPending()) return;
    pollfd p{out_fd_, POLLOUT, 0};
    poll(&p, 1, 10);
  }
}

}  // namespace platform
