/*
 * Sends a batch of files as a state machine: Step runs the handler of the current state, which
 * either moves on through Go, asking to be called again at once, or returns kWaiting to be polled.
 * Each file goes from the handshake through block 0 to the XMODEM engine's own steps, then back to
 * the handshake; an empty file list or a failure leads to kEndBatch. code_ carries the result
 * between steps, and batch_started_ decides whether a closing block is sent.
 */
#include "comm/ymodem.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "platform/letter_case.h"

namespace comm {
namespace {

constexpr uint16_t kDrainWait = 1092;  // ticks for block 0 to leave the port
constexpr uint16_t kAckWait = 91;

// Block 0's name: lower-case letters, "/" between directories.
std::string NameForHeader(std::string name) {
  // DOCS\A.TXT goes out as docs/a.txt; bytes other than A to Z and the backslash stay as they are.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return name;
}

}  // namespace

YmodemSender::YmodemSender(CommKit& kit, platform::FileSystem& files, ComPort& port, bool one_k,
                           bool streaming)
    : engine_(kit, files, port, one_k, streaming),
      header_(xmodem::kLongBlock, 0),
      kit_(kit),
      port_(port) {
  engine_.JoinBatch();
  engine_.UseLongBlocks();
  session().set_kind(streaming ? ProtocolKind::kYmodemG : ProtocolKind::kYmodem);
}

void YmodemSender::Restart() {
  state_ = State::kHandshake;
  code_ = status::kOk;
  open_failure_ = status::kOk;
  batch_started_ = false;
}

// The handler of each state, in the order of the states.
const YmodemSender::Handler YmodemSender::kHandlers[] = {
    &YmodemSender::HandleHandshake,          &YmodemSender::HandleAwaitStart,
    &YmodemSender::HandleNextFile,           &YmodemSender::HandleSendHeader,
    &YmodemSender::HandleAwaitHeaderDrained, &YmodemSender::HandleAwaitHeaderAnswer,
    &YmodemSender::HandleStartFile,          &YmodemSender::HandleSendFile,
    &YmodemSender::HandleEndBatch,           &YmodemSender::HandleFinished,
};

StepResult YmodemSender::Step() {
  // This checks the count only. A new state also needs its handler at the same position in the
  // table, since Step indexes it by the state's value.
  static_assert(std::size(kHandlers) == static_cast<size_t>(State::kFinished) + 1);
  if (state_ == State::kFinished) return StepResult::kFinished;
  if (state_ != State::kSendFile && state_ != State::kEndBatch && port_.AbortRequested()) {
    // The engine's Cancel gets code_ handed in and its result read back. Clearing batch_started_
    // keeps HandleEndBatch from sending a closing block after the cancel.
    engine_.set_code(code_);
    engine_.Cancel();
    code_ = engine_.code();
    batch_started_ = false;
    return Go(State::kEndBatch);
  }
  if (state_ != State::kSendFile) {
    kit_.set_status(code_);
    session().ShowStatusWhenDue();
  }
  const Handler handler = kHandlers[static_cast<size_t>(state_)];
  return (this->*handler)();
}

StepResult YmodemSender::HandleHandshake() {
  kit_.StartTimer(wait_, session().handshake_wait());
  attempts_ = 0;
  return Go(State::kAwaitStart);
}

StepResult YmodemSender::HandleAwaitStart() {
  engine_.set_code(code_);
  XmodemSender::Handshake handshake = engine_.AwaitStartCharacter(wait_, attempts_);
  code_ = engine_.code();
  switch (handshake) {
    case XmodemSender::Handshake::kAccepted:
      session().set_kind(engine_.streaming() ? ProtocolKind::kYmodemG : ProtocolKind::kYmodem);
      return Go(State::kNextFile);
    case XmodemSender::Handshake::kFailed:
      return Go(State::kEndBatch);
    case XmodemSender::Handshake::kCallAgain:
      return StepResult::kCallAgain;
    case XmodemSender::Handshake::kWaiting:
      break;
  }
  return StepResult::kWaiting;
}

uint16_t YmodemSender::BuildHeader(const std::string& name) {
  TransferSession& s = session();
  std::fill(header_.begin(), header_.end(), 0);
  std::string sent = (s.options() & transfer_option::kSendFullPath) ? name : s.GetFileName();
  std::string fields = NameForHeader(sent);
  // A NUL ends the name, then come the size in decimal and, if known, the date in octal. RECEIPT.1
  // with 5000 bytes and no date takes 9 + 1 + 4 = 14 bytes, so a short block, padded by the zeros
  // filled in above. Fields beyond the long block are cut off.
  fields += '\0';
  fields += std::to_string(s.file_size());
  if (s.file_date_time() != 0) fields += " " + OctalDigits(UnixFileTime(s.file_date_time()));
  size_t length = std::min(fields.size(), header_.size());
  std::copy_n(fields.begin(), length, header_.begin());
  return length > xmodem::kShortBlock ? xmodem::kLongBlock : xmodem::kShortBlock;
}

StepResult YmodemSender::HandleNextFile() {
  TransferSession& s = session();
  std::string name;
  // Cleared first, so that when NextFile returns false, kOk means the plain end of the list and
  // another status means a failure.
  kit_.set_status(status::kOk);
  if (!s.NextFile(name)) {
    if (kit_.status() != status::kOk) code_ = kit_.status();
    return Go(State::kEndBatch);
  }
  file_name_ = platform::UpperCase(name);
  s.set_path_name(file_name_);
  kit_.set_status(status::kOk);
  s.PrepareFile();
  if (kit_.status() != status::kOk) {
    // Kept apart from code_, so that one file that cannot be opened does not end the batch.
    open_failure_ = kit_.status();
    s.Log(log_event::kFileFailed);
    return StepResult::kCallAgain;  // on to the next file
  }
  // Kept for HandleStartFile, which puts the path name back and starts the progress again with
  // this size once block 0 is answered.
  file_size_ = s.file_size();
  header_length_ = BuildHeader(file_name_);
  // While block 0 goes, the display shows it as the thing sent.
  s.StartProgress(header_length_);
  s.set_path_name("");
  return Go(State::kSendHeader);
}

StepResult YmodemSender::HandleSendHeader() {
  uint8_t start = header_length_ > xmodem::kShortBlock ? xmodem::kStx : xmodem::kSoh;
  if (!WriteXmodemBlock(session(), start, 0, header_.data(), header_length_)) {
    code_ = kit_.status() != status::kOk ? kit_.status() : status::kBufferFull;
    return Go(State::kEndBatch);
  }
  batch_started_ = true;
  kit_.StartTimer(wait_, kDrainWait);
  return Go(State::kAwaitHeaderDrained);
}

StepResult YmodemSender::HandleAwaitHeaderDrained() {
  if (kit_.OutputCount(port_) == 0 || kit_.TimerDone(wait_)) {
    // The wait for the answer starts only once the output is empty or the drain time is up, so a
    // slow line does not use up the receiver's time.
    kit_.StartTimer(wait_, kAckWait);
    return Go(State::kAwaitHeaderAnswer);
  }
  return StepResult::kWaiting;
}

StepResult YmodemSender::HeaderRefused(CommStatus code) {
  TransferSession& s = session();
  // The code only sets the weight and is not reported. With a limit of 10 and a count from 0, the
  // sixth wrong character makes 12 and ends the batch; timeouts alone do so at the eleventh.
  s.CountRetry(code == status::kUnexpectedAnswer ? 2 : 1);  // a wrong character counts twice
  if (s.retries() > engine_.retry_limit()) {
    code_ = status::kTooManyRetries;
    return Go(State::kEndBatch);
  }
  return Go(State::kSendHeader);
}

StepResult YmodemSender::HandleAwaitHeaderAnswer() {
  if (!kit_.InputReady(port_)) {
    if (!kit_.TimerDone(wait_)) return StepResult::kWaiting;
    return HeaderRefused(status::kTimeout);
  }
  // The answer is read, not peeked at: the driver layers cannot peek. A streaming receiver
  // goes on with its start character, which is handed to the engine's handshake.
  uint8_t answer = kit_.ReadChar(port_);
  if (answer == xmodem::kAck) return Go(State::kStartFile);
  if (engine_.streaming()) {
    engine_.PassStartCharacter(answer);
    return Go(State::kStartFile);
  }
  if (answer == xmodem::kNak || answer == xmodem::kWantCrc) {
    return HeaderRefused(status::kOk);
  }
  return HeaderRefused(status::kUnexpectedAnswer);
}

StepResult YmodemSender::HandleStartFile() {
  TransferSession& s = session();
  s.NestStatus();  // the engine's end of the file takes it back
  s.set_path_name(file_name_);
  s.StartProgress(file_size_);
  engine_.StartInLongBlocks();
  s.set_check_kind(check_kind::kChecksum);
  s.MarkStatusDue();
  engine_.Restart();
  return Go(State::kSendFile);
}

StepResult YmodemSender::HandleSendFile() {
  StepResult result = engine_.Step();
  port_.set_plain_status(true);
  if (engine_.state() != XmodemSender::State::kFinished) return result;
  // A file sent well leads back to the handshake, since the receiver asks anew before the next
  // block 0. A failed one ends the batch without a closing block.
  code_ = engine_.code();
  if (code_ != status::kOk) {
    batch_started_ = false;
    return Go(State::kEndBatch);
  }
  return Go(State::kHandshake);
}

StepResult YmodemSender::HandleEndBatch() {
  TransferSession& s = session();
  s.FinishFile();
  if (batch_started_) {
    uint8_t empty[xmodem::kShortBlock] = {};
    s.set_check_kind(check_kind::kCrc16);
    WriteXmodemBlock(s, xmodem::kSoh, 0, empty, xmodem::kShortBlock);
  }
  // The open failure is reported only when no block 0 went out at all: with one file sent and
  // another not opened, the result stays kOk.
  if (code_ == status::kOk && open_failure_ != status::kOk && !batch_started_)
    code_ = open_failure_;
  kit_.set_status(code_);
  s.EndStatus();
  port_.set_plain_status(false);
  kit_.set_status(code_);
  Go(State::kFinished);
  return StepResult::kFinished;
}

StepResult YmodemSender::HandleFinished() { return StepResult::kFinished; }

void InitYmodem(std::unique_ptr<YmodemSender>& y, CommKit& kit, platform::FileSystem& files,
                ComPort& port, bool one_k, bool streaming) {
  // The old sender is destroyed before the new one is built. If memory runs out y stays null, so
  // callers must check it before YmodemSend.
  y.reset();
  kit.set_status(status::kOk);
  try {
    y = std::make_unique<YmodemSender>(kit, files, port, one_k, streaming);
  } catch (const std::bad_alloc&) {
    kit.ReportError(port, status::kNoMemory);
  }
}

void YmodemSend(YmodemSender& y) {
  TransferSession& s = y.session();
  s.RestartSearch();
  s.port().set_plain_status(true);
  y.Restart();
  s.ResetProgress();
  s.set_status(status::kBatchStarting);
  s.BeginStatus();
  s.set_status(status::kOk);
  s.RunSteps([&y] { return y.Step(); });
}

void DoneYmodem(std::unique_ptr<YmodemSender>& y) { y.reset(); }

}  // namespace comm
