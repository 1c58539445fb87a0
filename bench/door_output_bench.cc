// A display file of 3 MB to a caller, as a door sends it: lines of 80 bytes into the port (room
// waited for, then copied in as one block; the doors' rings and flow control), through each device
// layer on the emulated PC and its line to a reader on the far end. Reports MB/s and CPU seconds
// per MB of the door's thread for the UART layer, FOSSIL (/F) and DigiBoard (/D) on a socket pair,
// telnet over a socket pair (0xFF doubled) and a pseudo-terminal.
//
//   door_output_bench [MEGABYTES]
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "comm/comm_kit.h"
#include "pc/pc_machine.h"
#include "platform/clock.h"
#include "platform/line_kinds.h"

namespace {

constexpr uint16_t kRingSize = 4096;
constexpr size_t kLineLength = 80;
constexpr uint16_t kDrainTicks = 1092;

enum class LineKind { kSocket, kTelnet, kPty };

struct Case {
  char layer;  // U, F, D
  LineKind kind;
  const char* name;
};

double Seconds(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Every byte value, 0xFF included, in lines ending in CR LF.
std::string DisplayFile(size_t size) {
  std::string text;
  text.reserve(size);
  for (size_t i = 0; text.size() < size; ++i) {
    text += static_cast<char>((i * 7) % 256);
    if (text.size() % kLineLength == kLineLength - 2) text += "\r\n";
  }
  return text;
}

// Reads from fd until "expected" bytes came or the far end closed.
size_t ReadAll(int fd, size_t expected) {
  std::string buf(65536, '\0');
  size_t got = 0;
  while (got < expected) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

struct Result {
  double seconds = 0;
  double cpu = 0;
  size_t received = 0;
};

Result Run(const Case& c, const std::string& file) {
  int near_fd = -1, far_fd = -1;
  std::string pty_path;
  if (c.kind == LineKind::kPty) {
    openpty(&far_fd, &near_fd, nullptr, nullptr, nullptr);
    pty_path = ttyname(near_fd);
  } else {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    near_fd = fds[0];
    far_fd = fds[1];
  }
  size_t expected = file.size();
  if (c.kind == LineKind::kTelnet) {
    for (char ch : file) expected += static_cast<uint8_t>(ch) == 0xFF;
    expected += 6;  // the door's announcements
  }
  Result result;
  std::thread reader([&] { result.received = ReadAll(far_fd, expected); });

  platform::HostClock clock;
  pc::LineFactory lines = [&](int) -> std::unique_ptr<platform::Line> {
    std::string problem;
    if (c.kind == LineKind::kPty) return platform::OpenSerialDevice(pty_path, clock, &problem);
    auto line = platform::OpenDescriptorLine(near_fd, clock, &problem);
    return c.kind == LineKind::kTelnet ? platform::WrapTelnet(std::move(line)) : std::move(line);
  };
  pc::PcMachine pc(clock, pc::MachineDescription::Default(), lines);
  comm::CommKit kit(pc, clock);
  if (c.layer == 'F') kit.InstallFossilLayer();
  if (c.layer == 'D') kit.InstallDigiLayer();
  if (c.layer == 'U') kit.InstallUartLayer();
  comm::ComPort* port = nullptr;
  kit.OpenPort(port, 0, 38400, comm::Parity::kNone, 8, 1, kRingSize, kRingSize,
               comm::option::kDefault);
  if (port == nullptr) {
    std::fprintf(stderr, "%s: the port did not open (%u)\n", c.name, kit.status());
    std::exit(1);
  }
  if (c.layer == 'D') {
    kit.digi().SetDigiFlow(*port, 1800, 200, 0x0A);
  } else {
    if (c.layer == 'U') kit.uart().SetFifo(kit.GetUartBase(*port), true, 8);
    kit.SetHardwareFlow(*port, 1800, 200, 0x0A);
  }

  double wall = Seconds(CLOCK_MONOTONIC);
  double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
  std::string_view rest = file;
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, kLineLength);
    if (!kit.WaitOutputRoom(*port, static_cast<uint16_t>(line.size()), kDrainTicks)) break;
    kit.WriteBlockFast(*port, reinterpret_cast<const uint8_t*>(line.data()), line.size());
    rest.remove_prefix(line.size());
  }
  kit.WaitOutputDrained(*port, kDrainTicks);
  result.cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
  kit.ClosePort(port);
  reader.join();
  result.seconds = Seconds(CLOCK_MONOTONIC) - wall;
  close(near_fd);
  close(far_fd);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::string file = DisplayFile(static_cast<size_t>(megabytes * 1e6));
  const Case cases[] = {
      {'U', LineKind::kSocket, "UART, socket pair"},
      {'F', LineKind::kSocket, "FOSSIL (/F), socket pair"},
      {'D', LineKind::kSocket, "DigiBoard (/D), socket pair"},
      {'U', LineKind::kTelnet, "UART, telnet over a socket pair"},
      {'U', LineKind::kPty, "UART, pseudo-terminal"},
  };
  std::printf("%-34s %10s %12s %10s\n", "line", "MB/s", "CPU s/MB", "received");
  for (const Case& c : cases) {
    Result r = Run(c, file);
    double mb = static_cast<double>(file.size()) / 1e6;
    std::printf("%-34s %10.1f %12.4f %10zu\n", c.name, mb / r.seconds, r.cpu / mb, r.received);
  }
  return 0;
}
