#ifndef COMM_FAKE_ZMODEM_RECEIVER_H_
#define COMM_FAKE_ZMODEM_RECEIVER_H_

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/crc.h"
#include "comm/zmodem_frame.h"
#include "comm/zmodem_header_reader.h"

namespace comm::testing {

// One thing the sender put on the line, as a receiver decodes it.
struct ZmodemEvent {
  enum Kind { kHeader, kSubpacket, kCancel } kind = kHeader;
  zmodem::Header header;    // kHeader
  uint8_t header_kind = 0;  // kZhex, kZbin or kZbin32
  std::string data;         // kSubpacket
  uint8_t end = 0;          // its end code
  bool crc_good = false;
};

// Decodes what the sender writes: headers through the kit's own reader, and the subpackets
// that follow ZFILE and ZDATA with their CRC checked.
class ZmodemStreamDecoder {
 public:
  // Calls on_event for each event as its last byte comes in, so the receiver's reaction
  // (LeaveData after asking for a ZRPOS) applies to the bytes after it.
  void Feed(std::string_view bytes, const std::function<void(const ZmodemEvent&)>& on_event) {
    for (char ch : bytes) {
      uint8_t byte = static_cast<uint8_t>(ch);
      std::vector<ZmodemEvent> events;
      if (in_data_ && FeedData(byte, events)) {
        for (const ZmodemEvent& e : events) on_event(e);
        continue;
      }
      switch (reader_.Feed(byte)) {
        case zmodem::HeaderReader::Result::kHeader: {
          ZmodemEvent e;
          e.kind = ZmodemEvent::kHeader;
          e.header = reader_.header();
          e.header_kind = reader_.kind();
          uint8_t type = reader_.header().type;
          if (type == zmodem::kZdata || type == zmodem::kZfile) {
            in_data_ = true;
            crc32_ = reader_.kind() == zmodem::kZbin32;
            data_.clear();
            escape_ = false;
            crc_left_ = -1;
          }
          on_event(e);
          break;
        }
        case zmodem::HeaderReader::Result::kCancelled: {
          ZmodemEvent e;
          e.kind = ZmodemEvent::kCancel;
          on_event(e);
          break;
        }
        default:
          break;
      }
    }
  }
  // Back to hunting for headers: what is left of a frame is thrown away.
  void LeaveData() { in_data_ = false; }

 private:
  // True when the byte belonged to a subpacket.
  bool FeedData(uint8_t byte, std::vector<ZmodemEvent>& events) {
    if (!escape_ && byte == zmodem::kXon) return true;
    if (!escape_ && byte == zmodem::kZdle) {
      escape_ = true;
      return true;
    }
    uint8_t plain = byte;
    if (escape_) {
      escape_ = false;
      if (crc_left_ < 0 && byte >= zmodem::kZcrce && byte <= zmodem::kZcrcw) {
        end_ = byte;
        crc_left_ = crc32_ ? 4 : 2;
        crc_.clear();
        return true;
      }
      plain = byte == zmodem::kRub0 ? 0x7F : byte == zmodem::kRub1 ? 0xFF : byte ^ 0x40;
    }
    if (crc_left_ < 0) {
      data_.push_back(static_cast<char>(plain));
      return true;
    }
    crc_.push_back(static_cast<char>(plain));
    if (--crc_left_ > 0) return true;
    ZmodemEvent e;
    e.kind = ZmodemEvent::kSubpacket;
    e.data = data_;
    e.end = end_;
    std::string checked = data_ + static_cast<char>(end_) + crc_;
    const auto* p = reinterpret_cast<const uint8_t*>(checked.data());
    e.crc_good = crc32_ ? Crc32(p, checked.size()) == kCrc32Residue : Crc16(p, checked.size()) == 0;
    events.push_back(e);
    data_.clear();
    crc_left_ = -1;
    if (end_ == zmodem::kZcrce || end_ == zmodem::kZcrcw) in_data_ = false;
    return true;
  }

  zmodem::HeaderReader reader_;
  bool in_data_ = false;
  bool crc32_ = false;
  bool escape_ = false;
  int crc_left_ = -1;  // CRC bytes still to come; -1 while data comes
  uint8_t end_ = 0;
  std::string data_;
  std::string crc_;
};

inline std::string HexHeader(uint8_t type, std::array<uint8_t, 4> data = {}) {
  std::vector<uint8_t> out;
  zmodem::Escaper escaper;
  zmodem::AppendHexHeader(out, escaper, zmodem::Header{type, data});
  return {out.begin(), out.end()};
}
inline std::string PositionHeader(uint8_t type, uint32_t position) {
  return HexHeader(type, zmodem::Header::WithPosition(type, position).data);
}

// A receiver that behaves as a ZMODEM receiver should, with hooks for a test to answer
// otherwise. It keeps every file it received whole.
class ZmodemReceiver {
 public:
  uint8_t flags = zmodem::kCanFc32 | 0x03;  // CANFC32 CANOVIO CANFDX
  uint16_t buffer_length = 0;
  // Returns true when it answered the event itself (or chose to say nothing).
  std::function<bool(const ZmodemEvent&, std::string& answer)> hook;

  std::vector<ZmodemEvent> events;
  std::vector<std::string> files;  // received whole (ZEOF at their length)
  std::vector<std::string> names;  // ZFILE data
  std::string current;

  // When set, the answer to the ZFILE data instead of ZRPOS 0 (once).
  std::string file_answer;

  std::string Answer(std::string_view sent) {
    std::string answer;
    decoder_.Feed(sent, [&](const ZmodemEvent& e) {
      events.push_back(e);
      if (hook && hook(e, answer)) return;
      Default(e, answer);
    });
    return answer;
  }

  // Asks for the data from position on, as a receiver does after a damaged subpacket.
  std::string Zrpos(uint32_t position) {
    decoder_.LeaveData();
    return PositionHeader(zmodem::kZrpos, position);
  }

  std::string Zrinit() const {
    return HexHeader(zmodem::kZrinit, {static_cast<uint8_t>(buffer_length),
                                       static_cast<uint8_t>(buffer_length >> 8), 0, flags});
  }

 private:
  void Default(const ZmodemEvent& e, std::string& answer) {
    if (e.kind == ZmodemEvent::kSubpacket) {
      if (!e.crc_good) {
        answer += Zrpos(current.size());
        return;
      }
      if (expect_name_) {
        expect_name_ = false;
        names.push_back(e.data);
        current.clear();
        answer += file_answer.empty() ? Zrpos(0) : std::exchange(file_answer, "");
        return;
      }
      current += e.data;
      if (e.end == zmodem::kZcrcw) answer += PositionHeader(zmodem::kZack, current.size());
      return;
    }
    if (e.kind != ZmodemEvent::kHeader) return;
    switch (e.header.type) {
      case zmodem::kZrqinit:
        answer += Zrinit();
        break;
      case zmodem::kZfile:
        expect_name_ = true;
        break;
      case zmodem::kZdata:
        if (e.header.Position() != current.size()) answer += Zrpos(current.size());
        break;
      case zmodem::kZeof:
        if (e.header.Position() == current.size()) {
          files.push_back(current);
          answer += Zrinit();
        }
        break;
      case zmodem::kZfin:
        answer += HexHeader(zmodem::kZfin);
        break;
      default:
        break;
    }
  }

  ZmodemStreamDecoder decoder_;
  bool expect_name_ = false;
};

}  // namespace comm::testing

#endif  // COMM_FAKE_ZMODEM_RECEIVER_H_
