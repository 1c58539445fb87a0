// The Hayes command set and the online data path of the modem line.
#include "platform/line_modem.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>

#include "platform/letter_case.h"
#include "platform/line_telnet.h"

namespace platform {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kBackspace = 8;
constexpr size_t kCommandMax = 80;
// Service stops reading once inbound_ holds this many bytes, so a fast far end waits in the
// connection instead of growing the queue while the program is slow to read.
constexpr size_t kInboundMax = 4096;  // taken from the connection ahead of the port
constexpr uint8_t kPoweredStatus = modem::kCts | modem::kDsr;
constexpr std::string_view kTelnetPrefix = "TELNET:";
constexpr std::string_view kRawPrefix = "TCP:";

// Only text is upper-cased, so prefix must itself be in capitals: "telnet:host:23" matches
// "TELNET:".
bool StartsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Upper(text[i]) != prefix[i]) return false;
  }
  return true;
}

// The client's side of the telnet protocol: commands are taken out of what arrives and
// answered (binary mode and suppress-go-ahead welcome both ways, the far end's echo welcome,
// everything else refused), 0xFF is doubled on the way out.
class TelnetClient {
 public:
  // Appends the data among "in" to *data.
  void Receive(uint8_t b, std::deque<uint8_t>* data) {
    // The state outlives the call, so a command split between two reads is still taken out whole:
    // FF at the end of one read and FB 01 at the start of the next reach Negotiate as WILL 1.
    switch (state_) {
      case State::kData:
        if (b == telnet::kIac) {
          state_ = State::kIac;
        } else {
          data->push_back(b);
        }
        break;
      case State::kIac:
        // The doubled 0xFF is tested before the verbs, because 255 is also >= kWill; the pair
        // stands for one data byte.
        if (b == telnet::kIac) {
          data->push_back(b);
          state_ = State::kData;
        } else if (b >= telnet::kWill) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == telnet::kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;
        }
        break;
      case State::kOption:
        Negotiate(verb_, b);
        state_ = State::kData;
        break;
      case State::kSub:
        // The contents of a subnegotiation are discarded up to IAC SE; an IAC followed by another
        // byte goes back to skipping.
        if (b == telnet::kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        state_ = b == telnet::kSe ? State::kData : State::kSub;
        break;
    }
  }
  // Hands over the queued answers and leaves the queue empty, so that each is sent once.
  std::string TakeReplies() {
    std::string out;
    out.swap(replies_);
    return out;
  }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };

  static bool WePerform(uint8_t option) {
    return option == telnet::kOptBinary || option == telnet::kOptSuppressGoAhead;
  }
  static bool FarEndMayPerform(uint8_t option) {
    return WePerform(option) || option == telnet::kOptEcho;
  }
  void Send(uint8_t verb, uint8_t option) {
    replies_ += static_cast<char>(telnet::kIac);
    replies_ += static_cast<char>(verb);
    replies_ += static_cast<char>(option);
  }
  // Answers only a change of state (and refuses what it cannot do), so two sides never loop.
  void Negotiate(uint8_t verb, uint8_t option) {
    // we_ and far_ start out false for every option. A first DO BINARY sets its we_ entry and is
    // answered WILL; a second finds it set and stays silent. DO for an option outside WePerform
    // gets WONT each time, while DONT for it gets nothing, since its entry was never set.
    switch (verb) {
      case telnet::kDo:
        if (!WePerform(option)) {
          Send(telnet::kWont, option);
        } else if (!we_[option]) {
          we_[option] = true;
          Send(telnet::kWill, option);
        }
        break;
      case telnet::kDont:
        if (we_[option]) {
          we_[option] = false;
          Send(telnet::kWont, option);
        }
        break;
      case telnet::kWill:
        if (!FarEndMayPerform(option)) {
          Send(telnet::kDont, option);
        } else if (!far_[option]) {
          far_[option] = true;
          Send(telnet::kDo, option);
        }
        break;
      case telnet::kWont:
        if (far_[option]) {
          far_[option] = false;
          Send(telnet::kDont, option);
        }
        break;
    }
  }

  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::array<bool, 256> we_{};
  std::array<bool, 256> far_{};
  std::string replies_;
};

// ModemStatus, Read and Write each run Service first, and that is what moves a call forward. call_
// alone means dialing, call_ with online_ means connected, and neither means command mode. online_
// is never true without call_, so code that has tested online_ may dereference call_.
class HayesModemLine : public Line {
 public:
  HayesModemLine(std::unique_ptr<ModemNetwork> network, const DialDirectory* directory)
      : network_(std::move(network)), directory_(directory) {}

  void Configure(const LineSettings& settings) override {
    // The speed is used only in the CONNECT text; zero keeps the previous one.
    if (settings.baud != 0) dte_baud_ = settings.baud;
  }

  void SetModemControl(bool dtr, bool rts) override {
    // Only a change from raised to dropped hangs up. Echo returns to its initial setting, and no
    // result code is queued.
    if (dtr_ && !dtr) {
      HangUp();
      echo_ = true;
    }
    dtr_ = dtr;
    rts_ = rts;
    // The connection is told DTR is up even when it is not, because hanging up is done by
    // destroying the call. After the HangUp above online_ is false, so the destroyed call is not
    // touched here.
    if (online_) call_->connection().SetModemControl(true, rts);
  }

  uint8_t ModemStatus() override {
    Service();
    return online_ ? kPoweredStatus | modem::kDcd : kPoweredStatus;
  }

  size_t Read(uint8_t* buf, size_t max) override {
    Service();
    size_t n = 0;
    // Responses go out before connection data, so CONNECT precedes the board's first bytes. NO
    // CARRIER still follows the last of them, since Service queues it only once inbound_ is empty.
    while (n < max && !responses_.empty()) {
      buf[n++] = responses_.front();
      responses_.pop_front();
    }
    while (n < max && !inbound_.empty()) {
      buf[n++] = inbound_.front();
      inbound_.pop_front();
    }
    return n;
  }

  size_t Write(const uint8_t* buf, size_t len) override {
    Service();
    if (online_) return WriteOnline(buf, len);
    for (size_t i = 0; i < len; ++i) CommandByte(buf[i]);
    return len;
  }

  void SendBreak() override {}
  int WaitDescriptor() const override {
    return online_ ? call_->connection().WaitDescriptor() : -1;
  }
  std::string Describe() const override { return "modem:"; }

 private:
  enum class Telnet { kUndecided, kYes, kNo };

  // Moves the call on: its result when dialing, arrived bytes when online, the end of the
  // connection once everything that came before it was read.
  void Service() {
    // FollowCall may set online_, so a call that has just connected goes on to read its first
    // bytes in the same pass.
    if (call_ && !online_) FollowCall();
    if (!online_) return;
    Line& connection = call_->connection();
    uint8_t raw[512];
    while (inbound_.size() < kInboundMax) {
      size_t got = connection.Read(raw, std::min(sizeof(raw), kInboundMax - inbound_.size()));
      if (got == 0) break;
      TakeInbound(raw, got);
    }
    SendReplies();
    // An empty inbound_ means the loop above stopped because the connection had nothing to give,
    // not because the queue was full.
    if (inbound_.empty() && (connection.ModemStatus() & modem::kDcd) == 0) {
      HangUp();
      Respond("NO CARRIER");
    }
  }

  void FollowCall() {
    switch (call_->Poll()) {
      case ModemCall::Progress::kDialing:
        return;
      case ModemCall::Progress::kConnected:
        online_ = true;
        // RTS may have changed while dialing, when SetModemControl had no connection to pass it
        // to.
        call_->connection().SetModemControl(true, rts_);
        Respond("CONNECT " + std::to_string(dte_baud_));
        return;
      case ModemCall::Progress::kBusy:
        // Without the reset the line would still count as dialing, and the next key would be taken
        // as abandoning the call.
        call_.reset();
        Respond("BUSY");
        return;
      case ModemCall::Progress::kNoCarrier:
        call_.reset();
        Respond("NO CARRIER");
        return;
      case ModemCall::Progress::kNoDialTone:
        call_.reset();
        Respond("NO DIAL TONE");
        return;
    }
  }

  // A connection speaks telnet when its first bytes are a telnet negotiation (IAC and WILL,
  // WONT, DO, DONT or SB): a telnet server opens with one, other boards never do.
  void TakeInbound(const uint8_t* raw, size_t len) {
    for (size_t i = 0; i < len; ++i) {
      // Bytes are held in probe_ until the kind is known, then replayed through TakeDecided so
      // none is lost. A first byte 'h' decides for raw at once; a first FF waits for the next
      // byte, perhaps in a later read, and FF FB decides for telnet.
      if (telnet_ == Telnet::kUndecided) {
        probe_.push_back(static_cast<char>(raw[i]));
        if (static_cast<uint8_t>(probe_[0]) == telnet::kIac && probe_.size() < 2) continue;
        uint8_t first = static_cast<uint8_t>(probe_[0]);
        uint8_t second = probe_.size() > 1 ? static_cast<uint8_t>(probe_[1]) : 0;
        bool negotiation =
            first == telnet::kIac && (second >= telnet::kWill || second == telnet::kSb);
        telnet_ = negotiation ? Telnet::kYes : Telnet::kNo;
        for (char b : probe_) TakeDecided(static_cast<uint8_t>(b));
        probe_.clear();
        continue;
      }
      TakeDecided(raw[i]);
    }
  }

  void TakeDecided(uint8_t b) {
    if (telnet_ == Telnet::kYes) {
      telnet_client_.Receive(b, &inbound_);
    } else {
      inbound_.push_back(b);
    }
  }

  void SendReplies() {
    // Replies are appended behind bytes still waiting, so they cannot land inside an escaped pair
    // or an earlier reply.
    if (telnet_ == Telnet::kYes) outbound_ += telnet_client_.TakeReplies();
    if (outbound_.empty()) return;
    size_t sent = call_->connection().Write(reinterpret_cast<const uint8_t*>(outbound_.data()),
                                            outbound_.size());
    // What the connection did not take stays at the front for the next Service.
    outbound_.erase(0, sent);
  }

  size_t WriteOnline(const uint8_t* buf, size_t len) {
    // Taking nothing while older bytes wait keeps the order and bounds outbound_; the caller
    // offers the same bytes again.
    if (!outbound_.empty()) return 0;
    if (telnet_ != Telnet::kYes) return call_->connection().Write(buf, len);
    std::string wire;
    TelnetCodec::Escape(buf, len, &wire);
    outbound_ = wire;
    SendReplies();
    // All of buf counts as taken even if the connection accepted only part, because outbound_
    // keeps the rest. A count of wire bytes would be wrong here, as escaping can make wire longer
    // than buf.
    return len;
  }

  // responses_ is left alone, so result codes already queued can still be read. The telnet state
  // is left too; Dial resets it for the next call.
  void HangUp() {
    online_ = false;
    call_.reset();
    inbound_.clear();
    outbound_.clear();
  }

  void Respond(std::string_view text) {
    for (char c : "\r\n" + std::string(text) + "\r\n")
      responses_.push_back(static_cast<uint8_t>(c));
  }

  void CommandByte(uint8_t b) {
    if (call_) {
      // A key while dialing abandons the call, as on a real modem.
      HangUp();
      Respond("NO CARRIER");
      return;
    }
    // The echo is queued before the byte is acted on, so "ATE0" and its CR are still echoed and
    // the silence starts with the next line.
    if (echo_) responses_.push_back(b);
    if (b == kLf) return;
    if (b == kBackspace) {
      if (!command_.empty()) command_.pop_back();
      return;
    }
    if (b != kCr) {
      // Characters past the limit are echoed but not stored; the line still runs at its CR.
      if (command_.size() < kCommandMax) command_.push_back(static_cast<char>(b));
      return;
    }
    std::string line;
    line.swap(command_);
    RunCommandLine(line);
  }

  // An AT command line: its commands in turn, then one result. Lines that do not start with AT
  // are ignored, as a modem does.
  void RunCommandLine(std::string_view line) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.size() < 2 || Upper(line[0]) != 'A' || Upper(line[1]) != 'T') return;
    line.remove_prefix(2);
    size_t i = 0;
    // A command's number; digits past what a register holds are read and dropped.
    auto number = [&line, &i] {
      constexpr int kMaxValue = 99999;
      int value = 0;
      while (i < line.size() && IsDigit(line[i])) {
        // The cap is applied at every digit, so the product never exceeds 999999 and cannot
        // overflow: 66666 followed by another 6 gives 666666, which becomes 99999.
        value = std::min(kMaxValue, value * 10 + (line[i++] - '0'));
      }
      return value;
    };
    while (i < line.size()) {
      char c = Upper(line[i++]);
      if (c == ' ') continue;
      if (c == 'D') {
        // D takes the whole rest of the line, and the outcome of the call stands in place of OK.
        Dial(line.substr(i));
        return;
      }
      if (c == 'E') {
        echo_ = number() != 0;
      } else if (c == 'H') {
        number();
        HangUp();
      } else if (c == 'Z') {
        number();
        echo_ = true;
      } else if (c == '&') {
        if (i >= line.size() || !std::isalpha(static_cast<unsigned char>(line[i]))) {
          return Respond("ERROR");
        }
        ++i;
        number();
      } else if (c == 'S') {
        // S registers are parsed but not stored: "S0=1" and "S0?" are consumed and have no effect.
        number();
        if (i < line.size() && line[i] == '=') {
          ++i;
          number();
        } else if (i < line.size() && line[i] == '?') {
          ++i;
        }
      } else if (std::isalpha(static_cast<unsigned char>(c)) && c != 'A') {
        number();
      } else {
        // Commands earlier on the line have already taken effect: "ATE0#" turns echo off and then
        // answers ERROR.
        return Respond("ERROR");
      }
    }
    Respond("OK");
  }

  void Dial(std::string_view rest) {
    std::string number;
    for (char c : rest) {
      if (c != ' ' && c != ';') number.push_back(c);
    }
    // The T or P of ATDT and ATDP is dropped, but not the first letter of a prefix: "T5551234"
    // becomes "5551234", while "TCP:host:23" stays whole.
    if (!number.empty() && (Upper(number[0]) == 'T' || Upper(number[0]) == 'P') &&
        !StartsWith(number, kTelnetPrefix) && !StartsWith(number, kRawPrefix)) {
      number.erase(0, 1);
    }
    std::string address = number;
    // The lookup comes before the prefix test, so a directory address may carry TELNET: or TCP:
    // itself. A number that is not found is dialed as written.
    if (directory_) {
      if (std::optional<std::string> found = directory_->Find(number)) address = *found;
    }
    // Each call starts with a fresh negotiation; option states left from the last board would
    // suppress answers the new one needs.
    telnet_ = Telnet::kUndecided;
    telnet_client_ = TelnetClient();
    probe_.clear();
    if (StartsWith(address, kTelnetPrefix)) {
      telnet_ = Telnet::kYes;
      address.erase(0, kTelnetPrefix.size());
    } else if (StartsWith(address, kRawPrefix)) {
      telnet_ = Telnet::kNo;
      address.erase(0, kRawPrefix.size());
    }
    // Without a port there is nothing to connect to, so no call is placed; the network's Dial can
    // rely on a colon being present.
    if (address.find(':') == std::string::npos) return Respond("NO CARRIER");
    call_ = network_->Dial(address);
    // Polling at once reports an outcome that is already known without waiting for the next
    // Service.
    FollowCall();
  }

  std::unique_ptr<ModemNetwork> network_;
  const DialDirectory* directory_;
  uint32_t dte_baud_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
  bool echo_ = true;
  bool online_ = false;
  std::string command_;
  std::deque<uint8_t> responses_;  // echo and result codes, for the port
  std::unique_ptr<ModemCall> call_;
  Telnet telnet_ = Telnet::kUndecided;
  TelnetClient telnet_client_;
  std::string probe_;            // the first bytes of a connection, until its kind is known
  std::deque<uint8_t> inbound_;  // from the connection, for the port
  std::string outbound_;         // for the connection, not taken yet
};

}  // namespace

void DialDirectory::Add(std::string_view name, std::string_view address) {
  // Adding a name again, even spelled with other case or blanks, replaces its address.
  addresses_[Key(name)] = std::string(address);
}

std::optional<std::string> DialDirectory::Find(std::string_view name) const {
  auto found = addresses_.find(Key(name));
  if (found == addresses_.end()) return std::nullopt;
  return found->second;
}

// Add and Find must both go through this key: "555 1234" is stored as "5551234", which is also
// what Dial looks up after removing blanks.
std::string DialDirectory::Key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c != ' ') key.push_back(Upper(c));
  }
  return key;
}

std::unique_ptr<Line> MakeModemLine(std::unique_ptr<ModemNetwork> network,
                                    const DialDirectory* directory) {
  return std::make_unique<HayesModemLine>(std::move(network), directory);
}

}  // namespace platform
