// YMODEM-G and XMODEM-1K through the whole kit (sender, UART layer, emulated 16550A) to a
// receiver on a test line paced at 115200 bps on the virtual clock. The receiver answers as
// soon as a block has arrived, so the figures show how close the sender keeps the line to the
// protocol's framing limit: 1024 data bytes per 1029-byte block for YMODEM-G, and per block
// plus its ACK for XMODEM-1K. lrzsz has no sender for a virtual line; its column stays empty.
//
//   build/bin/xfer_bench [KILOBYTES]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#include "comm/comm_kit.h"
#include "comm/xmodem.h"
#include "comm/ymodem.h"
#include "pc/pc_machine.h"
#include "platform/fake_host.h"
#include "platform/fake_line.h"

namespace comm {
namespace {

constexpr int32_t kBaud = 115200;
constexpr double kLineCps = kBaud / 10.0;
constexpr size_t kFrame = 3 + 1024 + 2;

// Answers a streaming or an acknowledged sender the moment a block is complete.
class Receiver {
 public:
  explicit Receiver(bool streaming) : streaming_(streaming) {}

  std::string Take(std::string_view sent) {
    pending_ += sent;
    std::string answer;
    while (!pending_.empty()) {
      uint8_t first = pending_[0];
      if (first == xmodem::kEot) {
        pending_.erase(0, 1);
        answer += static_cast<char>(xmodem::kAck);
        if (streaming_) answer += 'G';
        expect_header_ = true;
        done_ = true;
        continue;
      }
      size_t frame = first == xmodem::kSoh ? 3 + 128 + 2 : kFrame;
      if (pending_.size() < frame) break;
      // Block 0 comes first and after each EOT; the 256th data block also carries number 0.
      bool header = expect_header_;
      expect_header_ = false;
      pending_.erase(0, frame);
      if (streaming_) {
        if (header) answer += 'G';
      } else {
        answer += static_cast<char>(xmodem::kAck);
      }
    }
    return answer;
  }
  bool done() const { return done_; }

 private:
  bool streaming_;
  bool done_ = false;
  bool expect_header_ = true;
  std::string pending_;
};

struct Result {
  double seconds;
  double cpu;
};

Result Run(platform::FakeHost& host, const std::string& name, bool ymodem_g) {
  platform::FakeLine* line = nullptr;
  pc::PcMachine pc(host.clock(), pc::MachineDescription::Default(), [&](int) {
    auto made = std::make_unique<platform::FakeLine>(host.clock());
    line = made.get();
    return std::unique_ptr<platform::Line>(std::move(made));
  });
  CommKit kit(pc, host.clock());
  ComPort* port = nullptr;
  kit.OpenPort(port, 0, kBaud, Parity::kNone, 8, 1, 4096, 4096);
  kit.uart().SetFifo(kit.GetUartBase(*port), true, 8);
  Receiver receiver(ymodem_g);
  int64_t first_byte_ms = -1;
  auto pump = [&](TransferSession&) {
    std::string sent = line->TakeSent();
    if (first_byte_ms < 0 && !sent.empty()) first_byte_ms = host.clock().MonotonicMs();
    std::string answer = receiver.Take(sent);
    if (!answer.empty()) line->Deliver(answer);
  };
  std::clock_t cpu_start = std::clock();
  line->Deliver(ymodem_g ? "G" : "C");
  if (ymodem_g) {
    std::unique_ptr<YmodemSender> y;
    InitYmodem(y, kit, host.files(), *port, false, true);
    y->session().SetFileMask(name);
    y->session().SetStepProc(pump);
    YmodemSend(*y);
  } else {
    std::unique_ptr<XmodemSender> x;
    InitXmodem(x, kit, host.files(), *port, true, false);
    x->session().SetFileMask(name);
    x->session().SetStepProc(pump);
    XmodemSend(*x);
  }
  double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  if (kit.status() != 0 || !receiver.done()) {
    std::fprintf(stderr, "send failed: %u\n", kit.status());
    std::exit(1);
  }
  kit.ClosePort(port);
  return {static_cast<double>(host.clock().MonotonicMs() - first_byte_ms) / 1000.0, cpu};
}

}  // namespace
}  // namespace comm

int main(int argc, char** argv) {
  size_t kilobytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  platform::FakeHost host;
  std::string data(kilobytes * 1024, '\0');
  std::mt19937 random(1996);
  for (char& c : data) c = static_cast<char>(random());
  host.WriteFile("BENCH.DAT", data);
  struct Row {
    const char* protocol;
    bool ymodem_g;
    double framing;  // data bytes per character time at the framing limit
  } rows[] = {
      {"YMODEM-G", true, 1024.0 / comm::kFrame},
      {"XMODEM-1K", false, 1024.0 / (comm::kFrame + 1)},
  };
  std::printf("%-10s %-22s %9s %8s %9s %7s %9s %8s %s\n", "protocol", "line", "bytes", "seconds",
              "chars/s", "% line", "% limit", "CPU s", "lrzsz sender");
  for (const Row& row : rows) {
    comm::Result r = comm::Run(host, "BENCH.DAT", row.ymodem_g);
    double cps = static_cast<double>(data.size()) / r.seconds;
    std::printf("%-10s %-22s %9zu %8.2f %9.0f %6.2f%% %8.2f%% %8.3f %s\n", row.protocol,
                "test line, 115200 bps", data.size(), r.seconds, cps, 100.0 * cps / comm::kLineCps,
                100.0 * cps / (comm::kLineCps * row.framing), r.cpu, "- (none on a virtual line)");
  }
  return 0;
}
