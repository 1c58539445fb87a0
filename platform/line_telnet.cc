// The telnet forms of a line: the protocol spoken over a descriptor or TCP line.
#include "platform/line_telnet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/byte_words.h"
#include "platform/line.h"

namespace platform {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kNul = 0;

// What each side may perform. The door echoes and suppresses go-ahead itself; binary mode is
// welcome both ways.
bool WePerform(uint8_t option) {
  return option == telnet::kOptBinary || option == telnet::kOptEcho ||
         option == telnet::kOptSuppressGoAhead;
}
bool FarEndMayPerform(uint8_t option) {
  return option == telnet::kOptBinary || option == telnet::kOptSuppressGoAhead;
}

// The high bit of each byte of the eight at bytes that is byte.
uint64_t BytesEqual(const uint8_t* bytes, uint8_t byte) {
  return ZeroBytes(LoadWord(bytes) ^ (kEachByte * byte));
}

// The bytes are their own wire form: no 0xFF to double, and every CR followed by its LF here
// unless the far end takes binary (a CR without its LF gets a NUL). Eight bytes are looked at at
// once: a CR among them needs the byte after it to be an LF, the ninth byte for the last of
// them.
bool OwnWireForm(const uint8_t* buf, size_t len, bool binary) {
  size_t i = 0;
  for (; len - i >= 8; i += 8) {
    if (BytesEqual(buf + i, telnet::kIac) != 0) return false;
    if (binary) continue;
    uint64_t crs = BytesEqual(buf + i, kCr);
    if (crs == 0) continue;
    uint64_t lf_after = BytesEqual(buf + i, kLf) >> 8;
    constexpr uint64_t kLastByteHighBit = uint64_t{0x80} << 56;
    if (i + 8 < len && buf[i + 8] == kLf) lf_after |= kLastByteHighBit;
    if ((crs & ~lf_after) != 0) return false;
  }
  for (; i < len; ++i) {
    if (buf[i] == telnet::kIac) return false;
    if (buf[i] == kCr && !binary && !(i + 1 < len && buf[i + 1] == kLf)) return false;
  }
  return true;
}

}  // namespace

TelnetCodec::TelnetCodec() = default;

void TelnetCodec::Start() {
  state_ = State::kData;
  we_enabled_.fill(false);
  far_end_enabled_.fill(false);
  refused_ours_.fill(false);
  refused_theirs_.fill(false);
  offered_ours_.fill(false);
  offered_theirs_.fill(false);
  replies_.clear();
  for (uint8_t option : {telnet::kOptEcho, telnet::kOptSuppressGoAhead}) {
    we_enabled_[option] = true;
    Send(telnet::kWill, option);
  }
  // Binary mode counts only once the far end agrees; until then CR goes as CR NUL.
  offered_ours_[telnet::kOptBinary] = true;
  Send(telnet::kWill, telnet::kOptBinary);
  offered_theirs_[telnet::kOptBinary] = true;
  Send(telnet::kDo, telnet::kOptBinary);
}

std::string TelnetCodec::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

void TelnetCodec::Send(uint8_t verb, uint8_t option) {
  replies_.push_back(static_cast<char>(telnet::kIac));
  replies_.push_back(static_cast<char>(verb));
  replies_.push_back(static_cast<char>(option));
}

// Answers a request only when it changes an option's state, and refuses an option that cannot
// be enabled once per connection, so two sides that disagree stop after one exchange and a far
// end repeating a request gets no stream of answers.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t option) {
  switch (verb) {
    case telnet::kDo:
      if (!WePerform(option)) {
        if (!refused_ours_[option]) Send(telnet::kWont, option);
        refused_ours_[option] = true;
      } else if (!we_enabled_[option]) {
        we_enabled_[option] = true;
        if (!offered_ours_[option]) Send(telnet::kWill, option);
      }
      offered_ours_[option] = false;
      break;
    case telnet::kDont:
      if (offered_ours_[option]) {
        offered_ours_[option] = false;  // the offer refused: nothing to answer
      } else if (we_enabled_[option]) {
        we_enabled_[option] = false;
        Send(telnet::kWont, option);
      }
      break;
    case telnet::kWill:
      if (!FarEndMayPerform(option)) {
        if (!refused_theirs_[option]) Send(telnet::kDont, option);
        refused_theirs_[option] = true;
      } else if (!far_end_enabled_[option]) {
        far_end_enabled_[option] = true;
        if (!offered_theirs_[option]) Send(telnet::kDo, option);
      }
      offered_theirs_[option] = false;
      break;
    case telnet::kWont:
      if (offered_theirs_[option]) {
        offered_theirs_[option] = false;
      } else if (far_end_enabled_[option]) {
        far_end_enabled_[option] = false;
        Send(telnet::kDont, option);
      }
      break;
  }
}

void TelnetCodec::DataByte(uint8_t b, std::string* data) {
  data->push_back(static_cast<char>(b));
  // Outside binary mode a telnet Enter is CR LF or CR NUL; the door wants one CR.
  state_ = (b == kCr && !far_end_binary()) ? State::kAfterCr : State::kData;
}

void TelnetCodec::Receive(const uint8_t* in, size_t len, std::string* data) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t b = in[i];
    switch (state_) {
      case State::kAfterCr:
        if (b == kLf || b == kNul) {
          state_ = State::kData;
          break;
        }
        [[fallthrough]];
      case State::kData:
        if (b == telnet::kIac) {
          state_ = State::kAfterIac;
        } else {
          DataByte(b, data);
        }
        break;
      case State::kSubnegotiationIac:
        if (b == telnet::kSe) {
          state_ = State::kData;
          break;
        }
        if (b == telnet::kIac) {  // an escaped 0xFF inside the subnegotiation
          state_ = State::kSubnegotiation;
          break;
        }
        // Any other command ends a subnegotiation that was never closed.
        [[fallthrough]];
      case State::kAfterIac:
        if (b == telnet::kIac) {
          DataByte(b, data);
        } else if (b >= telnet::kWill) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == telnet::kSb) {
          state_ = State::kSubnegotiation;
        } else {
          state_ = State::kData;  // NOP, GA, BRK, AYT and the like carry nothing for the door
        }
        break;
      case State::kOption:
        Negotiate(verb_, b);
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (b == telnet::kIac) state_ = State::kSubnegotiationIac;
        break;
    }
  }
}

void TelnetCodec::EncodeByte(const uint8_t* in, size_t i, size_t len, std::string* out) const {
  out->push_back(static_cast<char>(in[i]));
  if (in[i] == telnet::kIac) out->push_back(static_cast<char>(telnet::kIac));
  if (in[i] == kCr && !near_end_binary() && !(i + 1 < len && in[i + 1] == kLf)) {
    out->push_back(static_cast<char>(kNul));
  }
}

// The same wire form as EncodeByte for each byte in turn, appended in runs between the bytes
// that need more than themselves.
void TelnetCodec::Encode(const uint8_t* in, size_t len, std::string* out) const {
  size_t run_start = 0;
  for (size_t i = 0; i < len; ++i) {
    if (in[i] != telnet::kIac && in[i] != kCr) continue;
    out->append(reinterpret_cast<const char*>(in) + run_start, i - run_start);
    EncodeByte(in, i, len, out);
    run_start = i + 1;
  }
  out->append(reinterpret_cast<const char*>(in) + run_start, len - run_start);
}

void TelnetCodec::Escape(const uint8_t* in, size_t len, std::string* out) {
  const uint8_t* end = in + len;
  while (in < end) {
    const uint8_t* iac = static_cast<const uint8_t*>(std::memchr(in, telnet::kIac, end - in));
    const uint8_t* run_end = iac ? iac + 1 : end;
    out->append(reinterpret_cast<const char*>(in), run_end - in);
    if (iac) out->push_back(static_cast<char>(telnet::kIac));
    in = run_end;
  }
}

namespace {

// A line that speaks telnet over another. Each new connection (carrier rising) starts the
// protocol afresh with the door's announcements.
class TelnetLine : public Line {
 public:
  explicit TelnetLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

  void Configure(const LineSettings& settings) override { inner_->Configure(settings); }
  void SetModemControl(bool dtr, bool rts) override {
    inner_->SetModemControl(dtr, rts);
    Service();
  }
  uint8_t ModemStatus() override {
    Service();
    return status_;
  }

  size_t Read(uint8_t* buf, size_t max) override {
    Service();
    // Answers the far end does not take hold its further input back, so a caller who sends
    // requests without reading the answers cannot make them pile up.
    std::string data;
    while (data.empty() && pending_.size() < kMaxPending) {
      size_t chunk = std::min(max, sizeof(raw_));
      size_t n = inner_->Read(raw_, chunk);
      if (n == 0) break;
      codec_.Receive(raw_, n, &data);  // never more data than raw bytes
      Flush();
    }
    std::copy(data.begin(), data.end(), buf);
    return data.size();
  }

  size_t Write(const uint8_t* buf, size_t len) override {
    Service();
    if (!pending_.empty()) return 0;
    len = std::min(len, kMaxWriteChunk);
    // Without a 0xFF to double or a CR to follow with NUL the bytes go as they are.
    if (OwnWireForm(buf, len, codec_.near_end_binary())) return inner_->Write(buf, len);
    std::string& wire = wire_;
    wire.clear();
    codec_.Encode(buf, len, &wire);
    size_t sent = inner_->Write(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
    if (sent == wire.size()) return len;
    // Count the caller's bytes that went out whole; the rest of a byte's wire form that was cut
    // (half of a doubled 0xFF, the NUL after a CR) is finished later.
    size_t taken = 0;
    size_t pos = 0;
    std::string form;
    while (taken < len && pos < sent) {
      form.clear();
      codec_.EncodeByte(buf, taken, len, &form);
      if (pos + form.size() > sent) pending_.append(form, sent - pos, std::string::npos);
      pos += form.size();
      ++taken;
    }
    return taken;
  }

  void SendBreak() override {
    pending_.push_back(static_cast<char>(telnet::kIac));
    pending_.push_back(static_cast<char>(telnet::kBreak));
    Flush();
  }
  bool OutputPending() const override { return !pending_.empty() || inner_->OutputPending(); }
  void CollectOutput(bool on) override { inner_->CollectOutput(on); }
  void SendInBatches(bool on) override { inner_->SendInBatches(on); }
  int WaitDescriptor() const override { return inner_->WaitDescriptor(); }
  std::string Describe() const override { return "telnet:" + inner_->Describe(); }
  std::string Problem() const override { return inner_->Problem(); }

 private:
  static constexpr size_t kMaxWriteChunk = 4096;
  static constexpr size_t kMaxPending = 4096;

  // Notices a new connection, then sends what the protocol has queued.
  void Service() {
    status_ = inner_->ModemStatus();
    bool carrier = (status_ & modem::kDcd) != 0;
    if (carrier && !carrier_) {
      pending_.clear();
      codec_.Start();
    }
    carrier_ = carrier;
    Flush();
  }

  void Flush() {
    if (codec_.has_replies()) pending_ += codec_.TakeReplies();
    if (pending_.empty()) return;
    size_t sent = inner_->Write(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
    pending_.erase(0, sent);
  }

  std::unique_ptr<Line> inner_;
  TelnetCodec codec_;
  std::string pending_;  // protocol bytes the inner line has not taken yet
  std::string wire_;     // the escaped form of a write
  uint8_t status_ = 0;
  bool carrier_ = false;
  uint8_t raw_[4096];
};

}  // namespace

std::unique_ptr<Line> WrapTelnet(std::unique_ptr<Line> inner) {
  return std::make_unique<TelnetLine>(std::move(inner));
}

}  // namespace platform
