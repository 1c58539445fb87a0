// The ZMODEM sender's header receiver: whatever the receiver (or line noise) sends, fed one byte
// at a time. After any noise, a restarted reader still takes a well-formed header of each kind.

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "comm/zmodem_frame.h"
#include "comm/zmodem_header_reader.h"
#include "fuzz/fuzz_host.h"

namespace {

using comm::zmodem::Header;
using comm::zmodem::HeaderReader;

// A header and its data bytes taken from the end of the input.
Header HeaderFrom(FuzzedDataProvider& input) {
  Header header;
  header.type = input.ConsumeIntegral<uint8_t>();
  for (uint8_t& byte : header.data) byte = input.ConsumeIntegral<uint8_t>();
  return header;
}

HeaderReader::Result FeedAll(HeaderReader& reader, const std::vector<uint8_t>& bytes) {
  HeaderReader::Result result = HeaderReader::Result::kMore;
  for (uint8_t byte : bytes) {
    result = reader.Feed(byte);
    if (result != HeaderReader::Result::kMore) break;
  }
  return result;
}

void TakesWellFormedHeaders(HeaderReader& reader, const Header& header) {
  for (int form = 0; form < 3; ++form) {
    std::vector<uint8_t> bytes;
    comm::zmodem::Escaper escaper;
    if (form == 0) {
      comm::zmodem::AppendHexHeader(bytes, escaper, header);
    } else {
      comm::zmodem::AppendBinaryHeader(bytes, escaper, header, form == 2);
    }
    reader.Restart();
    fuzz::Require(FeedAll(reader, bytes) == HeaderReader::Result::kHeader,
                  "a well-formed header is taken after noise");
    fuzz::Require(reader.header() == header, "the header taken is the one sent");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const Header header = HeaderFrom(input);
  const std::vector<uint8_t> noise = input.ConsumeRemainingBytes<uint8_t>();
  HeaderReader reader;
  for (uint8_t byte : noise) {
    if (reader.Feed(byte) == HeaderReader::Result::kHeader) {
      fuzz::Require(reader.kind() == comm::zmodem::kZhex || reader.kind() == comm::zmodem::kZbin ||
                        reader.kind() == comm::zmodem::kZbin32,
                    "a header has one of the three kinds");
    }
  }
  TakesWellFormedHeaders(reader, header);
  return 0;
}
