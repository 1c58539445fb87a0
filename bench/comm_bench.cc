// The communications kit's UART layer on the emulated PC: bytes per second from WriteBlockFast
// through the interrupt handler and the UART to a line that takes everything at once, and the
// CPU time one megabyte costs at 115200 bps on a line paced like a wire.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "comm/comm_kit.h"
#include "pc/pc_machine.h"
#include "platform/clock.h"
#include "platform/fake_line.h"

namespace comm {
namespace {

constexpr size_t kBlock = 1024;
constexpr int64_t kPushBackMs = 5;

// COM1 of the default machine, opened by the kit at 115200 bps with the doors' rings.
class Bench {
 public:
  explicit Bench(bool paced) {
    pc_ = std::make_unique<pc::PcMachine>(clock_, pc::MachineDescription::Default(), [this](int) {
      auto line = std::make_unique<platform::FakeLine>(clock_);
      line_ = line.get();
      return std::unique_ptr<platform::Line>(std::move(line));
    });
    kit_ = std::make_unique<CommKit>(*pc_, clock_);
    kit_->OpenPort(port_, 0, 115200, Parity::kNone, 8, 1, 4096, 4096);
    kit_->uart().SetFifo(kit_->GetUartBase(*port_), true, 8);
    line_->SetUnpaced(!paced);
  }
  ~Bench() {
    kit_->ClosePort(port_);
    kit_.reset();
  }

  // Sends length bytes in blocks, waiting for room as a sender does; returns the bytes sent.
  // With push_back the line refuses everything for a moment after each block, as a socket
  // whose reader is late: the queued block then leaves in one burst.
  size_t Send(const std::vector<uint8_t>& data, size_t block_size = kBlock,
              bool push_back = false) {
    size_t offset = 0;
    while (offset < data.size()) {
      size_t block = std::min(block_size, data.size() - offset);
      if (!kit_->WaitOutputRoom(*port_, static_cast<uint16_t>(block), 1092)) break;
      line_->SetPushBack(push_back);
      offset += kit_->WriteBlockFast(*port_, data.data() + offset, block);
      if (push_back) {
        clock_.Advance(kPushBackMs);
        line_->SetPushBack(false);
      }
    }
    kit_->WaitOutputDrained(*port_, 1092);
    line_->TakeSent();
    return offset;
  }

  platform::VirtualClock& clock() { return clock_; }

 private:
  platform::VirtualClock clock_;
  platform::FakeLine* line_ = nullptr;
  std::unique_ptr<pc::PcMachine> pc_;
  std::unique_ptr<CommKit> kit_;
  ComPort* port_ = nullptr;
};

// Blocks below and above the 1025 bytes one interrupt served before the handler lost the
// transmitter-empty cause, on a line that takes everything and on one that pushes back.
void BM_WriteBlockFastUnpaced(benchmark::State& state) {
  Bench bench(false);
  std::vector<uint8_t> data(64 << 10, 'u');
  size_t block = static_cast<size_t>(state.range(0));
  bool push_back = state.range(1) != 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    size_t sent = bench.Send(data, block, push_back);
    if (sent != data.size()) state.SkipWithError("output stalled");
    bytes += static_cast<int64_t>(sent);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteBlockFastUnpaced)
    ->ArgNames({"block", "push_back"})
    ->ArgsProduct({{1024, 2048, 4000}, {0, 1}});

// The real time measured is the CPU the emulation spends: the clock is virtual, so a paced
// megabyte costs only the work of moving it, not the 91 seconds it takes on the wire.
void BM_CpuPerMegabyteAt115200(benchmark::State& state) {
  Bench bench(true);
  std::vector<uint8_t> data(1 << 20, 'p');
  int64_t virtual_ms = 0;
  for (auto _ : state) {
    int64_t start = bench.clock().MonotonicMs();
    benchmark::DoNotOptimize(bench.Send(data));
    virtual_ms += bench.clock().MonotonicMs() - start;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
  state.counters["wire_s_per_MB"] = benchmark::Counter(static_cast<double>(virtual_ms) / 1000.0 /
                                                       static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CpuPerMegabyteAt115200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace comm

BENCHMARK_MAIN();
