#ifndef PLATFORM_LINE_TELNET_H_
#define PLATFORM_LINE_TELNET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/line.h"

namespace platform {

namespace telnet {
constexpr uint8_t kSe = 240;  // end of subnegotiation
constexpr uint8_t kNop = 241;
constexpr uint8_t kBreak = 243;
constexpr uint8_t kSb = 250;  // start of subnegotiation
constexpr uint8_t kWill = 251;
constexpr uint8_t kWont = 252;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;
constexpr uint8_t kIac = 255;

constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSuppressGoAhead = 3;
}  // namespace telnet

// The telnet protocol as a door speaks it. Received bytes lose their commands (answered where
// an answer is due) and, while the far end is not in binary mode, an Enter sent as CR LF or
// CR NUL becomes one CR; bytes to send get 0xFF doubled and, while the door is not in binary
// mode, a CR that is not the start of CR LF is sent as CR NUL, so every client gives back the
// bytes sent. The door echoes and suppresses go-ahead itself and offers binary mode both ways;
// every other option is refused, once per connection. An option is answered only when its
// state changes, and the answer to the door's own offer is not answered again, so negotiation
// never loops and repeated requests get no more answers.
class TelnetCodec {
 public:
  TelnetCodec();

  // Starts a connection: forgets the input state and queues WILL ECHO, WILL SGA, which put a
  // telnet client into character mode, and the offer of binary mode both ways (WILL BINARY,
  // DO BINARY).
  void Start();
  // Appends the data among "in" to *data; commands are taken out. A command or an Enter split
  // across calls is carried over.
  void Receive(const uint8_t* in, size_t len, std::string* data);
  // Answers and announcements to send before more data.
  std::string TakeReplies();
  bool has_replies() const { return !replies_.empty(); }
  // Appends the wire form of byte in[i] (of in[0..len)) as the door sends it to *out: 0xFF
  // doubled, and a CR outside binary mode followed by NUL unless an LF follows it in "in".
  void EncodeByte(const uint8_t* in, size_t i, size_t len, std::string* out) const;
  // The bytes that carry "in" from the door over telnet (EncodeByte for each).
  void Encode(const uint8_t* in, size_t len, std::string* out) const;
  // "in" with 0xFF doubled, for a side that sends only in binary mode.
  static void Escape(const uint8_t* in, size_t len, std::string* out);

  // The far end sends in binary mode: CR is then data like any other byte.
  bool far_end_binary() const { return far_end_enabled_[telnet::kOptBinary]; }
  // The door sends in binary mode: CR goes as it is.
  bool near_end_binary() const { return we_enabled_[telnet::kOptBinary]; }

 private:
  enum class State { kData, kAfterCr, kAfterIac, kOption, kSubnegotiation, kSubnegotiationIac };

  void DataByte(uint8_t b, std::string* data);
  void Negotiate(uint8_t verb, uint8_t option);
  void Send(uint8_t verb, uint8_t option);

  State state_ = State::kData;
  uint8_t verb_ = 0;                         // the WILL/WONT/DO/DONT awaiting its option
  std::array<bool, 256> we_enabled_{};       // options this side performs
  std::array<bool, 256> far_end_enabled_{};  // options the far end performs
  std::array<bool, 256> refused_ours_{};     // a DO for it was answered WONT
  std::array<bool, 256> refused_theirs_{};   // a WILL for it was answered DONT
  std::array<bool, 256> offered_ours_{};     // WILL sent, its answer not in yet
  std::array<bool, 256> offered_theirs_{};   // DO sent, its answer not in yet
  std::string replies_;
};

// A line that speaks the telnet protocol (see TelnetCodec) over "inner".
std::unique_ptr<Line> WrapTelnet(std::unique_ptr<Line> inner);

}  // namespace platform

#endif  // PLATFORM_LINE_TELNET_H_
