#include "comm/ymodem.h"

#include <algorithm>
#include <new>

#include "platform/letter_case.h"

namespace comm {
namespace {

constexpr uint16_t kDrainWait = 1092;  // ticks for block 0 to leave the port
constexpr uint16_t kAckWait = 91;

// Block 0's name: lower-case letters, "/" between directories.
std::string NameForHeader(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return name;
}

}  // namespace

YmodemSender::YmodemSender(CommKit& kit, platform::FileSystem& files, ComPort& port, bool one_k,
                           bool streaming)
    : engine(kit, files, port, one_k, streaming), kit_(kit), port_(port) {
  engine.in_batch = true;
  engine.UseLongBlocks();
  session().kind = streaming ? ProtocolKind::kYmodemG : ProtocolKind::kYmodem;
}

void YmodemSender::Restart() {
  state_ = kHandshake;
  code_ = status::kOk;
  open_failure_ = status::kOk;
  batch_started = false;
}

StepResult YmodemSender::Step() {
  if (state_ == kFinished) return StepResult::kFinished;
  if (state_ != kSendFile && state_ != kEndBatch && port_.abort_check && port_.abort_check()) {
    engine.set_code(code_);
    engine.Cancel();
    code_ = engine.code();
    batch_started = false;
    return Goto(kEndBatch);
  }
  if (state_ != kSendFile) {
    kit_.set_status(code_);
    session().ShowStatusWhenDue();
  }
  switch (state_) {
    case kHandshake:
      return Handshake();
    case kAwaitStart:
      return AwaitStart();
    case kNextFile:
      return NextFile();
    case kSendHeader:
      return SendHeader();
    case kAwaitHeaderDrained:
      return AwaitHeaderDrained();
    case kAwaitHeaderAnswer:
      return AwaitHeaderAnswer();
    case kStartFile:
      return StartFile();
    case kSendFile:
      return SendFile();
    case kEndBatch:
      return EndBatch();
    case kFinished:
      break;
  }
  return StepResult::kFinished;
}

StepResult YmodemSender::Handshake() {
  kit_.StartTimer(wait_, session().handshake_wait);
  attempts_ = 0;
  return Goto(kAwaitStart);
}

StepResult YmodemSender::AwaitStart() {
  engine.set_code(code_);
  XmodemSender::Handshake handshake = engine.AwaitStartCharacter(wait_, attempts_);
  code_ = engine.code();
  switch (handshake) {
    case XmodemSender::Handshake::kAccepted:
      session().kind = engine.streaming ? ProtocolKind::kYmodemG : ProtocolKind::kYmodem;
      return Goto(kNextFile);
    case XmodemSender::Handshake::kFailed:
      return Goto(kEndBatch);
    case XmodemSender::Handshake::kCallAgain:
      return StepResult::kCallAgain;
    case XmodemSender::Handshake::kWaiting:
      break;
  }
  return StepResult::kWaiting;
}

uint16_t YmodemSender::BuildHeader(const std::string& name) {
  TransferSession& s = session();
  std::fill(header.begin(), header.end(), 0);
  std::string sent = (s.options & transfer_option::kSendFullPath) ? name : s.GetFileName();
  std::string fields = NameForHeader(sent);
  fields += '\0';
  fields += std::to_string(s.file_size);
  if (s.file_date_time != 0) fields += " " + OctalDigits(UnixFileTime(s.file_date_time));
  size_t length = std::min(fields.size(), header.size());
  std::copy_n(fields.begin(), length, header.begin());
  return length > xmodem::kShortBlock ? xmodem::kLongBlock : xmodem::kShortBlock;
}

StepResult YmodemSender::NextFile() {
  TransferSession& s = session();
  std::string name;
  kit_.set_status(status::kOk);
  if (!s.NextFile(name)) {
    if (kit_.status() != status::kOk) code_ = kit_.status();
    return Goto(kEndBatch);
  }
  file_name = platform::UpperCase(name);
  s.path_name = file_name;
  kit_.set_status(status::kOk);
  s.PrepareFile();
  if (kit_.status() != status::kOk) {
    open_failure_ = kit_.status();
    s.log_proc(s, log_event::kFileFailed);
    return StepResult::kCallAgain;  // on to the next file
  }
  file_size = s.file_size;
  header_length_ = BuildHeader(file_name);
  // While block 0 goes, the display shows it as the thing sent.
  s.file_size = header_length_;
  s.bytes_remaining = header_length_;
  s.bytes_transferred = 0;
  s.elapsed_ticks = 0;
  s.path_name.clear();
  s.retries = 0;
  return Goto(kSendHeader);
}

StepResult YmodemSender::SendHeader() {
  uint8_t start = header_length_ > xmodem::kShortBlock ? xmodem::kStx : xmodem::kSoh;
  if (!WriteXmodemBlock(session(), start, 0, header.data(), header_length_)) {
    code_ = kit_.status() != status::kOk ? kit_.status() : status::kBufferFull;
    return Goto(kEndBatch);
  }
  batch_started = true;
  kit_.StartTimer(wait_, kDrainWait);
  return Goto(kAwaitHeaderDrained);
}

StepResult YmodemSender::AwaitHeaderDrained() {
  if (kit_.OutputCount(port_) == 0 || kit_.TimerDone(wait_)) {
    kit_.StartTimer(wait_, kAckWait);
    return Goto(kAwaitHeaderAnswer);
  }
  return StepResult::kWaiting;
}

StepResult YmodemSender::HeaderRefused(CommStatus code) {
  TransferSession& s = session();
  ++s.retries;
  ++s.total_errors;
  if (code == status::kUnexpectedAnswer) ++s.retries;  // a wrong character counts twice
  if (s.retries > engine.retry_limit) {
    code_ = status::kTooManyRetries;
    return Goto(kEndBatch);
  }
  return Goto(kSendHeader);
}

StepResult YmodemSender::AwaitHeaderAnswer() {
  if (!kit_.InputReady(port_)) {
    if (!kit_.TimerDone(wait_)) return StepResult::kWaiting;
    return HeaderRefused(status::kTimeout);
  }
  // The answer is read, not peeked at: the driver layers cannot peek. A streaming receiver
  // goes on with its start character, which is handed to the engine's handshake.
  uint8_t answer = kit_.ReadChar(port_);
  if (answer == xmodem::kAck) return Goto(kStartFile);
  if (engine.streaming) {
    engine.start_taken = answer;
    return Goto(kStartFile);
  }
  if (answer == xmodem::kNak || answer == xmodem::kWantCrc) {
    return HeaderRefused(status::kOk);
  }
  return HeaderRefused(status::kUnexpectedAnswer);
}

StepResult YmodemSender::StartFile() {
  TransferSession& s = session();
  s.bytes_transferred = 0;
  s.elapsed_ticks = 0;
  s.retries = 0;
  ++s.status_nesting;  // the engine's end of the file takes it back
  s.path_name = file_name;
  s.file_size = file_size;
  s.bytes_remaining = file_size;
  engine.UseLongBlocks();
  engine.one_k = true;
  engine.first_block = 1;
  s.check_kind = check_kind::kChecksum;
  s.status_due = true;
  engine.Restart();
  return Goto(kSendFile);
}

StepResult YmodemSender::SendFile() {
  StepResult result = engine.Step();
  port_.plain_status = true;
  if (engine.state() != XmodemSender::kFinished) return result;
  code_ = engine.code();
  if (code_ != status::kOk) {
    batch_started = false;
    return Goto(kEndBatch);
  }
  return Goto(kHandshake);
}

StepResult YmodemSender::EndBatch() {
  TransferSession& s = session();
  s.FinishFile();
  if (batch_started) {
    uint8_t empty[xmodem::kShortBlock] = {};
    s.check_kind = check_kind::kCrc16;
    WriteXmodemBlock(s, xmodem::kSoh, 0, empty, xmodem::kShortBlock);
  }
  if (code_ == status::kOk && open_failure_ != status::kOk && !batch_started) code_ = open_failure_;
  kit_.set_status(code_);
  s.EndStatus();
  port_.plain_status = false;
  kit_.set_status(code_);
  state_ = kFinished;
  return StepResult::kFinished;
}

void InitYmodem(std::unique_ptr<YmodemSender>& y, CommKit& kit, platform::FileSystem& files,
                ComPort& port, bool one_k, bool streaming) {
  y.reset();
  kit.set_status(status::kOk);
  try {
    y = std::make_unique<YmodemSender>(kit, files, port, one_k, streaming);
    y->header.assign(xmodem::kLongBlock, 0);
  } catch (const std::bad_alloc&) {
    kit.ReportError(port, status::kNoMemory);
  }
}

void YmodemSend(YmodemSender& y) {
  TransferSession& s = y.session();
  s.first_search = true;
  s.port.plain_status = true;
  y.Restart();
  s.ResetProgress();
  s.set_status(status::kBatchStarting);
  s.BeginStatus();
  s.set_status(status::kOk);
  s.RunSteps([&y] { return y.Step(); });
}

void DoneYmodem(std::unique_ptr<YmodemSender>& y) { y.reset(); }

}  // namespace comm
