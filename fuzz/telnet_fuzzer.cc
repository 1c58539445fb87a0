// The telnet input filter between a caller's socket and the door: bytes in chunks of any size,
// commands, negotiation and subnegotiation among the data. The door never gets more bytes than
// arrived, and the answers it queues grow with the commands received, never beyond.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "fuzz/fuzz_host.h"
#include "platform/line_telnet.h"

namespace {

// WILL ECHO, WILL SGA, WILL BINARY and DO BINARY, queued by Start.
constexpr size_t kAnnouncementBytes = 12;
constexpr uint8_t kCr = 13;

void ReceiveInChunks(FuzzedDataProvider& input) {
  platform::TelnetCodec codec;
  codec.Start();
  size_t received = 0;
  size_t replies = 0;
  std::string data;
  while (input.remaining_bytes() > 0) {
    size_t chunk = input.ConsumeIntegralInRange<size_t>(1, 64);
    std::string bytes = input.ConsumeBytesAsString(chunk);
    size_t before = data.size();
    codec.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &data);
    fuzz::Require(data.size() - before <= bytes.size(), "no more data than bytes received");
    received += bytes.size();
    replies += codec.TakeReplies().size();
    fuzz::Require(replies <= received + kAnnouncementBytes, "answers bounded by the commands");
  }
}

// Data without CR (whose Enter forms are folded) comes through escaping and the filter unchanged.
void EscapedDataComesThrough(std::string_view bytes) {
  std::string plain(bytes);
  plain.erase(std::remove(plain.begin(), plain.end(), static_cast<char>(kCr)), plain.end());
  std::string wire;
  platform::TelnetCodec::Escape(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                                &wire);
  platform::TelnetCodec codec;
  std::string data;
  codec.Receive(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), &data);
  fuzz::Require(data == plain, "escaped data is received unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  ReceiveInChunks(input);
  EscapedDataComesThrough(fuzz::Bytes(data, size));
  return 0;
}
