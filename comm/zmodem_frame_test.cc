/*
 * Checks the ZMODEM frame writer against literal bytes where the wire form is fixed, and otherwise
 * by reading its output back. Headers go through HeaderReader, fed a byte at a time as from a
 * line, while subpackets are undone by the small decoders below, which share no code with the
 * escaper. The last tests feed the reader noise and cancels.
 */
#include "comm/zmodem_frame.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "comm/crc.h"
#include "comm/zmodem_header_reader.h"

namespace comm::zmodem {
namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Undoes the ZDLE escaping of a subpacket's bytes up to its end code; returns the data with
// the end code appended, and leaves the index after the end code.
std::vector<uint8_t> Unescape(const std::vector<uint8_t>& sent, size_t& i, uint8_t& end) {
  std::vector<uint8_t> plain;
  while (i < sent.size()) {
    uint8_t byte = sent[i++];
    if (byte != kZdle) {
      plain.push_back(byte);
      continue;
    }
    uint8_t next = sent[i++];
    // An escaped byte is the original xor 40h: 10h becomes 50h, CR 4Dh and 93h D3h. None of the
    // escaped values falls in 68h to 6Bh, so a byte in that range after a ZDLE can only be an end
    // code.
    if (next >= kZcrce && next <= kZcrcw) {
      end = next;
      return plain;
    }
    plain.push_back(next ^ 0x40);
  }
  ADD_FAILURE() << "no end code";
  return plain;
}

// The escaped bytes after i, decoded: the subpacket's CRC.
std::vector<uint8_t> UnescapeRest(const std::vector<uint8_t>& sent, size_t i, size_t count) {
  std::vector<uint8_t> plain;
  // The count keeps the XON that follows a ZCRCW subpacket from being taken for part of the CRC.
  while (plain.size() < count && i < sent.size()) {
    uint8_t byte = sent[i++];
    plain.push_back(byte == kZdle ? sent[i++] ^ 0x40 : byte);
  }
  return plain;
}

// ---- Hex headers ----

TEST(ZmodemFrameTest, HexHeadersAsTheReceiversKnowThem) {
  // The expected strings are split after \x18 because the "B" that follows would otherwise be read
  // as another digit of the hex escape. The 14 digits are seven bytes: type, P0 to P3 and the
  // CRC-16.
  struct Case {
    const char* what;
    Header header;
    std::string expected;
  } cases[] = {
      {"ZRQINIT", Header{kZrqinit, {0, 0, 0, 0}},
       "**\x18"
       "B00000000000000\r\x8a\x11"},
      {"ZRINIT with CANFC32", Header{kZrinit, {0, 0, 0, 0x23}},
       "**\x18"
       "B0100000023be50\r\x8a\x11"},
      {"ZFIN has no XON", Header{kZfin, {0, 0, 0, 0}},
       "**\x18"
       "B0800000000022d\r\x8a"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    Escaper escaper;
    AppendHexHeader(out, escaper, c.header);
    EXPECT_EQ(Text(out), c.expected) << c.what;
  }
}

// ---- Escaping ----

TEST(ZmodemFrameTest, EscapesControlBytesAndCrAfterAt) {
  // C0h counts as "@" because the top bit is ignored, so the 8Dh after it goes out as 8Dh xor 40h
  // = CDh. After an escaped 10h the last byte on the line is 50h, so CR stays plain. Each input is
  // under sixteen bytes and so takes PutAll's single-byte path; the next test reaches the block
  // path.
  struct Case {
    const char* what;
    std::string data;
    std::string expected;
  } cases[] = {
      {"flow control and ZDLE", std::string("\x10\x11\x13\x18\x90\x91\x93", 7),
       "\x18\x50\x18\x51\x18\x53\x18\x58\x18\xd0\x18\xd1\x18\xd3"},
      {"98h and FFh go as they are", "\x98\xff", "\x98\xff"},
      {"CR after @", "@\r", "@\x18\x4d"},
      {"8Dh after C0h", "\xc0\x8d", "\xc0\x18\xcd"},
      {"CR alone", "a\r", "a\r"},
      {"CR after an escaped byte", "\x10\r", "\x18\x50\r"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    Escaper escaper;
    std::vector<uint8_t> data = Bytes(c.data);
    escaper.PutAll(out, data.data(), data.size());
    EXPECT_EQ(Text(out), c.expected) << c.what;
  }
}

// Escaping a run at once gives what escaping it a byte at a time gives, wherever the bytes
// to escape fall: inside a block of sixteen, at its edges, after an "@" in an earlier call.
TEST(ZmodemFrameTest, RunsEscapeAsSingleBytesDo) {
  // The "a" at index 0 is never drawn, as the index starts at 1. 98h is there because the block
  // scan, which drops the top bit, stops at it although it is not escaped.
  const uint8_t alphabet[] = {'a', '@', '\r', 0x8D, 0xC0, 0x10, 0x11, 0x13, 0x18, 0x90, 0x93, 0x98};
  // The fixed seed gives the same data on every run, so a failing round can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 400; ++round) {
    // Sparse specials in long runs, or dense ones.
    int spread = round % 2 == 0 ? 40 : 2;
    std::vector<uint8_t> data(random() % 120);
    for (uint8_t& byte : data) {
      byte = random() % spread == 0 ? alphabet[1 + random() % (std::size(alphabet) - 1)]
                                    : static_cast<uint8_t>('A' + random() % 26);
    }
    Escaper one_by_one, in_runs;
    std::vector<uint8_t> expected, out;
    for (uint8_t byte : data) one_by_one.Put(expected, byte);
    // An "@" just before the split and a CR just after it test the byte remembered between calls.
    // A split of 0 makes the first call empty, which must leave that byte unchanged.
    size_t split = data.empty() ? 0 : random() % data.size();
    in_runs.PutAll(out, data.data(), split);
    in_runs.PutAll(out, data.data() + split, data.size() - split);
    ASSERT_EQ(out, expected) << "round " << round << " split " << split;
    EXPECT_EQ(in_runs.last(), one_by_one.last());
  }
}

TEST(ZmodemFrameTest, CrAfterAtIsEscapedAcrossWrites) {
  std::vector<uint8_t> out;
  Escaper escaper;
  escaper.Put(out, '@');
  // The "@" is gone from the buffer, so only the escaper's memory of it can cause the CR to be
  // escaped, as 0Dh xor 40h = 4Dh.
  out.clear();
  uint8_t cr = '\r';
  AppendSubpacket(out, escaper, &cr, 1, kZcrcg, false);
  EXPECT_EQ(out[0], kZdle);
  EXPECT_EQ(out[1], 0x4D);
}

// ---- Binary headers and subpackets, read back ----

TEST(ZmodemFrameTest, BinaryHeadersReadBackWithEitherCrc) {
  for (bool crc32 : {false, true}) {
    // Data bytes that need escaping, to see the reader undo it.
    Header sent = Header{kZdata, {0x18, 0x11, 0x93, 0xff}};
    std::vector<uint8_t> out;
    Escaper escaper;
    AppendBinaryHeader(out, escaper, sent, crc32);
    EXPECT_EQ(out[2], crc32 ? kZbin32 : kZbin);
    HeaderReader reader;
    HeaderReader::Result result = HeaderReader::Result::kMore;
    // Only the last result is kept, so the header must be complete exactly at the final byte:
    // nothing may follow the CRC.
    for (uint8_t byte : out) result = reader.Feed(byte);
    ASSERT_EQ(result, HeaderReader::Result::kHeader) << crc32;
    EXPECT_EQ(reader.header(), sent);
  }
}

TEST(ZmodemFrameTest, ADamagedHeaderIsABadCrcAndTheNextOneStillReads) {
  std::vector<uint8_t> out;
  Escaper escaper;
  AppendHexHeader(out, escaper, Header::WithPosition(kZrpos, 0x12345678));
  std::vector<uint8_t> damaged = out;
  // Index 6 is the high digit of P0, after "**", ZDLE, "B" and two type digits. P0 is 78h, so "7"
  // becomes "0": still a hex digit, which leaves the CRC alone to catch the damage.
  damaged[6] = damaged[6] == '0' ? '1' : '0';  // a digit of the type's data
  HeaderReader reader;
  std::vector<HeaderReader::Result> results;
  for (uint8_t byte : damaged) {
    HeaderReader::Result r = reader.Feed(byte);
    if (r != HeaderReader::Result::kMore) results.push_back(r);
  }
  for (uint8_t byte : out) {
    HeaderReader::Result r = reader.Feed(byte);
    if (r != HeaderReader::Result::kMore) results.push_back(r);
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], HeaderReader::Result::kBadCrc);
  EXPECT_EQ(results[1], HeaderReader::Result::kHeader);
  EXPECT_EQ(reader.header().Position(), 0x12345678u);
}

TEST(ZmodemFrameTest, SubpacketsCarryTheirCrcOverDataAndEndCode) {
  std::vector<uint8_t> data = Bytes(std::string("@\r\x18\x10 abc\xff\x7f", 10));
  for (bool crc32 : {false, true}) {
    std::vector<uint8_t> out;
    Escaper escaper;
    AppendSubpacket(out, escaper, data.data(), data.size(), kZcrcw, crc32);
    size_t i = 0;
    uint8_t end = 0;
    std::vector<uint8_t> plain = Unescape(out, i, end);
    EXPECT_EQ(plain, data);
    EXPECT_EQ(end, kZcrcw);
    std::vector<uint8_t> crc = UnescapeRest(out, i, crc32 ? 4 : 2);
    if (crc32) {
      // Running the CRC on over the check bytes themselves must end in a fixed value: the residue
      // for CRC-32, whose check is sent complemented, and 0 for CRC-16.
      uint32_t reg = kCrc32Start;
      for (uint8_t b : data) reg = UpdateCrc32(reg, b);
      reg = UpdateCrc32(reg, end);
      for (uint8_t b : crc) reg = UpdateCrc32(reg, b);
      EXPECT_EQ(reg, kCrc32Residue);
    } else {
      uint16_t reg = 0;
      for (uint8_t b : data) reg = UpdateCrc16(reg, b);
      reg = UpdateCrc16(reg, end);
      for (uint8_t b : crc) reg = UpdateCrc16(reg, b);
      EXPECT_EQ(reg, 0);
    }
    EXPECT_EQ(out.back(), kXon) << "XON after ZCRCW";
  }
}

// ---- Hunting and cancels ----

TEST(ZmodemFrameTest, FiveCancelsInARowCancelAndFourDoNot) {
  struct Case {
    std::string input;
    bool cancelled;
  } cases[] = {
      {"\x18\x18\x18\x18\x18", true},
      {"\x18\x18\x18\x18"
       "x\x18",
       false},
      {"**\x18\x18\x18\x18\x18", true},
  };
  for (const Case& c : cases) {
    HeaderReader reader;
    bool cancelled = false;
    for (char ch : c.input) {
      // Collected with |= because kCancelled comes from a single Feed. In the second case the "x"
      // resets the count, so the last cancel is only the first of a new run.
      cancelled |= reader.Feed(static_cast<uint8_t>(ch)) == HeaderReader::Result::kCancelled;
    }
    EXPECT_EQ(cancelled, c.cancelled) << c.input.size();
  }
}

TEST(ZmodemFrameTest, HuntingSkipsNoiseFlowControlAndBit7) {
  std::vector<uint8_t> out = Bytes("xx\x11*\x13");
  out.push_back(0xAA);  // "*" with bit 7
  Escaper escaper;
  std::vector<uint8_t> header;
  AppendHexHeader(header, escaper, Header{kZrinit, {0, 4, 0, 0x23}});
  out.insert(out.end(), header.begin() + 1, header.end());  // a single "*" already sent
  HeaderReader reader;
  HeaderReader::Result result = HeaderReader::Result::kMore;
  for (uint8_t byte : out) {
    HeaderReader::Result r = reader.Feed(byte);
    // The CR, 8Ah and XON after the header's digits each give kMore, which would overwrite kHeader
    // if every result were stored.
    if (r != HeaderReader::Result::kMore) result = r;
  }
  ASSERT_EQ(result, HeaderReader::Result::kHeader);
  EXPECT_EQ(reader.header().data[1], 4);
}

}  // namespace
}  // namespace comm::zmodem
