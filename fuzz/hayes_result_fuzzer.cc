// The control center's modem dialogue: AT commands and data sent to the modem line, the remote
// board's bytes coming back over the call, and every byte the modem answers matched for its
// result words the way the dialer matches them. Whatever arrives, the match buffer stays bounded
// and finds a result word exactly when it came in recently.

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_host.h"
#include "kit/text.h"
#include "platform/fake_scripted_line.h"
#include "platform/line_modem.h"
#include "pyxsysop/receive_buffer.h"

namespace {

constexpr std::string_view kResultWords[] = {"OK",   "ERROR",      "CONNECT",
                                             "BUSY", "NO CARRIER", "NO DIAL TONE"};
// Text the match buffer keeps for certain: all but the quarter it drops once full.
constexpr size_t kKeptText =
    pyxsysop::ReceiveBuffer::kCapacity - pyxsysop::ReceiveBuffer::kCapacity / 4;
constexpr size_t kBoardBytesMax = 512;
constexpr size_t kChunkMax = 32;

class FuzzCall : public platform::ModemCall {
 public:
  FuzzCall(Progress ending, std::string board) : ending_(ending) { connection_.Deliver(board); }
  Progress Poll() override { return polls_++ == 0 ? Progress::kDialing : ending_; }
  platform::Line& connection() override { return connection_; }

 private:
  Progress ending_;
  int polls_ = 0;
  platform::ScriptedLine connection_;
};

class FuzzNetwork : public platform::ModemNetwork {
 public:
  FuzzNetwork(platform::ModemCall::Progress ending, std::string board)
      : ending_(ending), board_(std::move(board)) {}
  std::unique_ptr<platform::ModemCall> Dial(const std::string&) override {
    return std::make_unique<FuzzCall>(ending_, board_);
  }

 private:
  platform::ModemCall::Progress ending_;
  std::string board_;
};

void ReadAnswers(platform::Line& modem, pyxsysop::ReceiveBuffer& buffer, std::string& all) {
  uint8_t buf[256];
  while (size_t got = modem.Read(buf, sizeof buf)) {
    for (size_t i = 0; i < got; ++i) buffer.Add(buf[i]);
    all.append(reinterpret_cast<const char*>(buf), got);
  }
}

void CheckMatches(const pyxsysop::ReceiveBuffer& buffer, const std::string& all) {
  fuzz::Require(buffer.count() <= pyxsysop::ReceiveBuffer::kCapacity,
                "the match buffer is bounded");
  const std::string upper = kit::UpperCase(all);
  const std::string recent = upper.substr(upper.size() - std::min(upper.size(), kKeptText));
  for (std::string_view word : kResultWords) {
    bool found = buffer.ContainsText(word);
    if (recent.find(word) != std::string::npos) fuzz::Require(found, "a recent result is found");
    if (found) fuzz::Require(upper.find(word) != std::string::npos, "a found result arrived");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const auto ending = static_cast<platform::ModemCall::Progress>(input.ConsumeIntegralInRange<int>(
      static_cast<int>(platform::ModemCall::Progress::kConnected),
      static_cast<int>(platform::ModemCall::Progress::kNoDialTone)));
  std::string board = input.ConsumeRandomLengthString(kBoardBytesMax);
  std::unique_ptr<platform::Line> modem =
      platform::MakeModemLine(std::make_unique<FuzzNetwork>(ending, std::move(board)), nullptr);
  modem->SetModemControl(true, true);

  pyxsysop::ReceiveBuffer buffer;
  std::string all;
  while (input.remaining_bytes() > 0) {
    std::string chunk = input.ConsumeRandomLengthString(kChunkMax);
    if (chunk.empty()) chunk = input.ConsumeBytesAsString(1);
    modem->Write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    ReadAnswers(*modem, buffer, all);
    modem->ModemStatus();
  }
  ReadAnswers(*modem, buffer, all);
  CheckMatches(buffer, all);
  return 0;
}
