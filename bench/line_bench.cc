// Bytes per second through a descriptor line over a socketpair, with nothing pacing it: the
// cost the line itself adds between the emulated UART and the host.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line_kinds.h"

namespace platform {
namespace {

class SocketPairLine {
 public:
  SocketPairLine() {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_);
    std::string problem;
    line_ = OpenDescriptorLine(fds_[0], clock_, &problem);
  }
  ~SocketPairLine() {
    line_.reset();
    close(fds_[0]);
    close(fds_[1]);
  }
  Line& line() { return *line_; }
  int peer() const { return fds_[1]; }

 private:
  HostClock clock_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<Line> line_;
};

// Chunk sizes as the UART hands them over: one byte (no FIFO), 16 (a FIFO), and large blocks.
void BM_LineWrite(benchmark::State& state) {
  SocketPairLine pair;
  std::vector<uint8_t> chunk(static_cast<size_t>(state.range(0)), 'x');
  std::vector<char> sink(65536);
  int64_t bytes = 0;
  for (auto _ : state) {
    size_t n = pair.line().Write(chunk.data(), chunk.size());
    if (n < chunk.size()) {
      state.PauseTiming();
      while (read(pair.peer(), sink.data(), sink.size()) == static_cast<ssize_t>(sink.size())) {
      }
      state.ResumeTiming();
    }
    bytes += static_cast<int64_t>(n);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LineWrite)->Arg(1)->Arg(16)->Arg(4096);

void BM_LineRead(benchmark::State& state) {
  SocketPairLine pair;
  std::vector<char> block(65536, 'y');
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    size_t n = pair.line().Read(buf.data(), buf.size());
    if (n == 0) {
      state.PauseTiming();
      ssize_t written = write(pair.peer(), block.data(), block.size());
      benchmark::DoNotOptimize(written);
      state.ResumeTiming();
    }
    bytes += static_cast<int64_t>(n);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LineRead)->Arg(1)->Arg(16)->Arg(4096);

}  // namespace
}  // namespace platform

BENCHMARK_MAIN();
