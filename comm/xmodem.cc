/*
 * Sends a file by XMODEM through a state machine: each Step() runs the handler of the current
 * state, which does a little work and picks the next state. A block passes through reading,
 * waiting for room, sending and the answer; the file position and block number move on once it is
 * accepted, or at once when streaming. code_ holds the result so far and is copied into the kit's
 * status, which calls into the kit also use for their own reports. Failures and cancels lead to
 * kFinish, where the final code is settled. XmodemSend() must give the session a path name before
 * it restarts the machine and runs it.
 */
#include "comm/xmodem.h"

#include <iterator>
#include <new>
#include <string>

#include "comm/crc.h"
#include "platform/letter_case.h"

namespace comm {
namespace {

// A tick is about 1/18 of a second, so this is about a minute, and the 91 ticks below are about
// five seconds.
constexpr uint16_t kDrainWait = 1092;        // ticks for a block to leave the port
constexpr uint16_t kEotWait = 91;            // ticks for the answer to EOT
constexpr uint16_t kAckWait = 91;            // ticks for the answer after a block has left the port
constexpr uint16_t kStreamingEotWait = 182;  // extra ticks for the answer to EOT when streaming
constexpr uint16_t kFirstBlock = 1;
constexpr uint16_t kCancelDrainTicks = 3;
constexpr int32_t kCancelQuietTicks = 9;  // the least time the receiver's echo is swallowed
constexpr int kCancelCount = 3;
constexpr uint16_t kFreeEotNaks = 2;  // receivers answer the first EOTs with NAK by design

}  // namespace

bool WriteXmodemBlock(TransferSession& session, uint8_t start_byte, uint8_t number,
                      const uint8_t* data, uint16_t length) {
  // The frame is built whole and handed over in one write: 132 bytes for a short block with a
  // checksum, 133 with a CRC.
  std::basic_string<uint8_t> frame;
  frame.reserve(length + xmodem::kBlockOverhead);
  frame += start_byte;
  frame += number;
  // Block 1 goes out as 01 FE, so the receiver can tell a damaged number from a good one.
  frame += static_cast<uint8_t>(number ^ 0xFF);
  frame.append(data, length);
  if (session.check_kind() == check_kind::kCrc16) {
    uint16_t crc = Crc16(data, length);
    frame += static_cast<uint8_t>(crc >> 8);
    frame += static_cast<uint8_t>(crc);
  } else {
    uint8_t sum = 0;
    // The sum is kept modulo 256: bytes 200 and 100 give 300, sent as 44.
    for (uint16_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    frame += sum;
  }
  size_t written = session.kit().WriteBlockFast(session.port(), frame.data(), frame.size());
  // A partial write counts as a failure even when the status is kOk, because a cut frame is
  // useless to the receiver.
  return written == frame.size() && session.kit().status() == status::kOk;
}

XmodemSender::XmodemSender(CommKit& kit, platform::FileSystem& files, ComPort& port,
                           bool long_blocks, bool streamed)
    : one_k_(long_blocks), streaming_(streamed), kit_(kit), port_(port) {
  session_ = std::make_unique<TransferSession>(kit, files, port, 0);
  session_->set_block_overhead(xmodem::kBlockOverhead);
  session_->set_check_kind(check_kind::kChecksum);
  session_->set_kind(ProtocolKind::kXmodem);
  // Streaming sets one_k_ too, so if the receiver answers "C" instead of "G" the send goes on as
  // plain 1K.
  if (long_blocks || streamed) {
    StartInLongBlocks();
    session_->set_kind(streamed ? ProtocolKind::kXmodem1KG : ProtocolKind::kXmodem1K);
  }
}

void XmodemSender::UseLongBlocks() {
  // Start byte and length must change together, since the receiver learns the block's length from
  // the start byte. one_k_ stays as it is, and it alone permits the fall back to short blocks.
  start_byte_ = xmodem::kStx;
  session_->set_block_length(xmodem::kLongBlock);
}

// The handler of each state, in the order of the states.
const XmodemSender::Handler XmodemSender::kHandlers[] = {
    &XmodemSender::HandleOpenFile,       &XmodemSender::HandleAwaitStart,
    &XmodemSender::HandleReadBlock,      &XmodemSender::HandleAwaitRoom,
    &XmodemSender::HandleSendBlock,      &XmodemSender::HandleAwaitBlockDrained,
    &XmodemSender::HandleAwaitAnswer,    &XmodemSender::HandleAwaitLastDrained,
    &XmodemSender::HandleSendEot,        &XmodemSender::HandleResendEot,
    &XmodemSender::HandleAwaitEotAnswer, &XmodemSender::HandleFinish,
    &XmodemSender::HandleFinished,
};

StepResult XmodemSender::Step() {
  // A state added without a handler fails to compile here, but a wrong order in the table would
  // not be noticed.
  static_assert(std::size(kHandlers) == static_cast<size_t>(State::kFinished) + 1);
  if (state_ == State::kFinished) return StepResult::kFinished;
  kit_.set_status(code_);
  // kFinish is exempt: an abort request that still stands would otherwise send the machine back to
  // kFinish on each step, and its handler would never run.
  if (state_ != State::kFinish && port_.AbortRequested()) {
    Cancel();
    return Go(State::kFinish);
  }
  kit_.set_status(code_);
  session_->ShowStatusWhenDue();
  const Handler handler = kHandlers[static_cast<size_t>(state_)];
  return (this->*handler)();
}

void XmodemSender::Fail(CommStatus code) {
  code_ = code;
  Go(State::kFinish);
}

StepResult XmodemSender::HandleOpenFile() {
  code_ = status::kOk;
  succeeded_ = false;
  session_->ResetProgress();
  // Sized for a long block whatever the mode, because a "G" during the handshake can still switch
  // to 1024 bytes.
  block_.assign(xmodem::kLongBlock, 0);
  session_->set_path_name(platform::UpperCase(session_->path_name()));
  session_->Log(log_event::kFileStarted);
  kit_.set_status(status::kOk);
  session_->PrepareFile();
  if (kit_.status() != status::kOk) {
    Fail(kit_.status());
    return StepResult::kCallAgain;
  }
  session_->set_block_number(kFirstBlock);
  // A single waiting character is kept, as it may be the receiver's start character. More than one
  // is taken for old input and dropped.
  if (kit_.InputCount(port_) > 1) kit_.ClearInput(port_);
  kit_.StartTimer(wait_, session_->handshake_wait());
  // The wait just started counts as the first attempt, so a limit of 10 gives ten waits in all.
  attempts_ = 1;
  return Go(State::kAwaitStart);
}

bool XmodemSender::AcceptStart(uint8_t c) {
  switch (c) {
    case xmodem::kNak:
      session_->set_check_kind(check_kind::kChecksum);
      streaming_ = false;
      break;
    case xmodem::kWantCrc:
      session_->set_check_kind(check_kind::kCrc16);
      streaming_ = false;
      break;
    case xmodem::kWantStreaming:
      session_->set_check_kind(check_kind::kCrc16);
      streaming_ = true;
      UseLongBlocks();
      break;
    case xmodem::kCan:
      code_ = status::kStartCancelled;
      return false;
    default:
      code_ = status::kUnexpectedAnswer;
      return false;
  }
  if (!in_batch_) {
    if (streaming_) {
      session_->set_kind(ProtocolKind::kXmodem1KG);
    } else if (one_k_) {
      session_->set_kind(ProtocolKind::kXmodem1K);
    } else {
      session_->set_kind(session_->check_kind() == check_kind::kCrc16 ? ProtocolKind::kXmodemCrc
                                                                      : ProtocolKind::kXmodem);
    }
  }
  return true;
}

XmodemSender::Handshake XmodemSender::AwaitStartCharacter(TickTimer& wait, uint16_t& attempts) {
  if (start_taken_ >= 0 || kit_.InputReady(port_)) {
    uint8_t c = start_taken_ >= 0 ? static_cast<uint8_t>(start_taken_) : kit_.ReadChar(port_);
    // The passed character is used up here; left in place, it would be taken again at the next
    // handshake instead of the line's input.
    start_taken_ = -1;
    if (AcceptStart(c)) {
      code_ = status::kOk;
      // Streamed blocks are not answered and so not repeated. With a limit of 0, the first counted
      // failure after EOT ends the send.
      if (streaming_) retry_limit_ = 0;
      return Handshake::kAccepted;
    }
    if (code_ == status::kStartCancelled) return Handshake::kFailed;
    // A wrong character uses up an attempt but leaves the running timer alone.
    if (++attempts > session_->handshake_retry_limit()) {
      code_ = status::kTimeout;
      return Handshake::kFailed;
    }
    return Handshake::kCallAgain;
  }
  if (kit_.TimerDone(wait)) {
    if (++attempts > session_->handshake_retry_limit()) {
      code_ = status::kTimeout;
      return Handshake::kFailed;
    }
    kit_.StartTimer(wait, session_->handshake_wait());
  }
  return Handshake::kWaiting;
}

StepResult XmodemSender::HandleAwaitStart() {
  switch (AwaitStartCharacter(wait_, attempts_)) {
    case Handshake::kAccepted:
      session_->StartTransferClock();
      session_->set_file_position(0);
      return Go(State::kReadBlock);
    case Handshake::kFailed:
      return Go(State::kFinish);
    case Handshake::kCallAgain:
      return StepResult::kCallAgain;
    case Handshake::kWaiting:
      break;
  }
  return StepResult::kWaiting;
}

StepResult XmodemSender::HandleReadBlock() {
  uint16_t length = session_->block_length();
  kit_.set_status(status::kOk);
  // length goes in as the room wanted and comes back as the file bytes read. The full block length
  // is sent regardless: a 200-byte file makes two blocks, the second with 72 bytes of data and 56
  // of padding.
  end_of_file_ = session_->ReadBlock(block_.data(), length);
  if (kit_.status() != status::kOk) {
    code_ = kit_.status();
    Cancel();
    return Go(State::kFinish);
  }
  block_bytes_ = length;
  session_->ResetRetries();
  kit_.StartTimer(wait_, session_->transmit_timeout());
  return Go(State::kAwaitRoom);
}

StepResult XmodemSender::HandleAwaitRoom() {
  // The free space must exceed the largest frame, so a long block needs at least 1030 bytes free
  // and a short one 134.
  if (kit_.OutputFree(port_) > session_->block_length() + xmodem::kBlockOverhead) {
    return Go(State::kSendBlock);
  }
  if (kit_.TimerDone(wait_)) {
    Fail(status::kBufferFull);
    return StepResult::kCallAgain;
  }
  return StepResult::kWaiting;
}

StepResult XmodemSender::HandleSendBlock() {
  // Nothing was read, as with an empty file, so there is no block to send and EOT follows
  // directly.
  if (block_bytes_ == 0) return Go(State::kSendEot);
  // Retries reach 6 on the sixth refusal or timeout, so with a limit of 5 a block goes out six
  // times before this branch is taken.
  if (session_->retries() > retry_limit_) {
    if (!one_k_ || session_->block_length() != xmodem::kLongBlock) {
      code_ = status::kTooManyRetries;
      Cancel();
      return Go(State::kFinish);
    }
    // The receiver keeps refusing long blocks: go on with short ones from the same place.
    start_byte_ = xmodem::kSoh;
    // CountBlockSent() has not run for the refused block, so the file position and block number
    // still belong to it. The read below fetches its first 128 bytes and sets end_of_file_ anew
    // for the shorter length.
    session_->set_block_length(xmodem::kShortBlock);
    session_->ResetRetries();
    uint16_t length = xmodem::kShortBlock;
    kit_.set_status(status::kOk);
    end_of_file_ = session_->ReadBlock(block_.data(), length);
    block_bytes_ = length;
  }
  if (!WriteXmodemBlock(*session_, start_byte_, static_cast<uint8_t>(session_->block_number()),
                        block_.data(), session_->block_length())) {
    code_ = kit_.status() != status::kOk ? kit_.status() : status::kBufferFull;
    kit_.ClearOutput(port_);
    return Go(State::kFinish);
  }
  session_->MarkStatusDue();
  // No answer is due, so the drain wait is skipped and the next block can queue behind this one.
  if (streaming_) return Go(State::kAwaitAnswer);
  kit_.StartTimer(wait_, kDrainWait);
  return Go(State::kAwaitBlockDrained);
}

StepResult XmodemSender::HandleAwaitBlockDrained() {
  if (kit_.OutputCount(port_) == 0 || kit_.TimerDone(wait_)) {
    kit_.StartTimer(wait_, kAckWait);
    return Go(State::kAwaitAnswer);
  }
  return StepResult::kWaiting;
}

void XmodemSender::CountBlockSent() {
  // The padding is counted as well: 200 bytes of file end up as 256 written.
  session_->CountWritten(session_->block_length());
  session_->RefreshElapsed();
  session_->set_block_number(static_cast<uint16_t>(session_->block_number() + 1));
  session_->set_file_position(session_->file_position() + session_->block_length());
  if (end_of_file_) {
    // Whole seconds only: 2000 characters waiting at 960 a second give 2, and the timer below
    // allows twice that.
    int32_t drain_seconds = session_->chars_per_second() > 0
                                ? kit_.OutputCount(port_) / session_->chars_per_second()
                                : 0;
    kit_.StartTimer(wait_, 2 * SecondsToTicks(drain_seconds));
    Go(State::kAwaitLastDrained);
  } else {
    Go(State::kReadBlock);
  }
}

StepResult XmodemSender::HandleAwaitAnswer() {
  if (streaming_) {
    // All waiting input is read and only CAN matters; a single one ends a streaming send.
    while (kit_.InputReady(port_)) {
      if (kit_.ReadChar(port_) == xmodem::kCan) {
        kit_.ClearOutput(port_);
        Fail(status::kCancelled);
        return StepResult::kCallAgain;
      }
    }
    CountBlockSent();
    return StepResult::kCallAgain;
  }
  if (!kit_.InputReady(port_)) {
    if (!kit_.TimerDone(wait_)) return StepResult::kWaiting;
    // This goes straight to kSendBlock, because kAwaitRoom would see the expired timer and fail
    // with kBufferFull if room were short.
    session_->CountRetry();
    return Go(State::kSendBlock);
  }
  uint8_t answer = kit_.ReadChar(port_);
  if (answer == xmodem::kAck) {
    cancels_ = 0;
    CountBlockSent();
    return StepResult::kCallAgain;
  }
  if (answer == xmodem::kCan) {
    // A lone CAN leaves the state and its timer as they are. The second cancels unless an ACK or
    // another byte came between and set the count back.
    if (++cancels_ >= 2) {
      kit_.ClearOutput(port_);
      Fail(status::kCancelled);
    }
    return StepResult::kCallAgain;
  }
  // A NAK or noise: the block goes again.
  cancels_ = 0;
  session_->CountRetry();
  return Go(State::kAwaitRoom);
}

StepResult XmodemSender::HandleAwaitLastDrained() {
  if (kit_.OutputCount(port_) == 0 || kit_.TimerDone(wait_)) return Go(State::kSendEot);
  return StepResult::kWaiting;
}

StepResult XmodemSender::HandleSendEot() {
  session_->ResetRetries();
  eot_naks_ = 0;
  kit_.WriteChar(port_, xmodem::kEot);
  // When streaming, blocks may still be queued ahead of the EOT, so the first wait is 273 ticks
  // instead of 91.
  kit_.StartTimer(wait_, kEotWait + (streaming_ ? kStreamingEotWait : 0));
  return Go(State::kAwaitEotAnswer);
}

StepResult XmodemSender::HandleResendEot() {
  // With a limit of 5, a silent receiver gets six EOTs before the send fails; when streaming it
  // gets one.
  if (session_->retries() > retry_limit_) {
    Fail(status::kTooManyRetries);
    return StepResult::kCallAgain;
  }
  kit_.WriteChar(port_, xmodem::kEot);
  kit_.StartTimer(wait_, kEotWait);
  return Go(State::kAwaitEotAnswer);
}

StepResult XmodemSender::HandleAwaitEotAnswer() {
  if (!kit_.InputReady(port_)) {
    if (!kit_.TimerDone(wait_)) return StepResult::kWaiting;
    // No answer counts against the limit, so a silent receiver cannot keep the send forever.
    session_->CountRetry();
    return Go(State::kResendEot);
  }
  uint8_t answer = kit_.ReadChar(port_);
  if (answer == xmodem::kAck) {
    succeeded_ = true;
    return Go(State::kFinish);
  }
  if (answer == xmodem::kCan) {
    Fail(status::kCancelled);
    return StepResult::kCallAgain;
  }
  // The first two NAKs are free and cost no retry. Any other wrong byte counts at once and does
  // not use up a free NAK.
  if (answer != xmodem::kNak || ++eot_naks_ > kFreeEotNaks) {
    session_->CountRetry();
  }
  return Go(State::kResendEot);
}

StepResult XmodemSender::HandleFinish() {
  if (code_ == status::kCancelled) kit_.ClearInput(port_);
  session_->FinishFile();
  if (succeeded_) code_ = status::kOk;
  // Without an ACK for the EOT the send has not succeeded, so kOk may not stand as its result.
  if (code_ == status::kOk && !succeeded_) code_ = status::kNoFileSent;
  session_->Log(succeeded_ ? log_event::kFileSent : log_event::kFileFailed);
  kit_.set_status(code_);
  session_->EndStatus();
  // Set before EndStatus() for the status procedure to read, and again here so the caller gets the
  // send's code whatever happened in between.
  kit_.set_status(code_);
  block_.clear();
  Go(State::kFinished);
  return StepResult::kFinished;
}

StepResult XmodemSender::HandleFinished() { return StepResult::kFinished; }

void XmodemSender::Cancel() {
  CommStatus kept = code_;
  // Queued data is dropped first so that the CANs need not wait behind it.
  kit_.ClearOutput(port_);
  const uint8_t cancel[kCancelCount] = {xmodem::kCan, xmodem::kCan, xmodem::kCan};
  kit_.WriteBlockFast(port_, cancel, kCancelCount);
  kit_.WaitOutputDrained(port_, kCancelDrainTicks);
  // This is roughly the time one block takes on the line: 1024 bytes at 240 a second give 4 * 18 =
  // 72 ticks. A short block at 960 a second gives 0, and kCancelQuietTicks applies.
  int32_t quiet = session_->chars_per_second() > 0
                      ? (session_->block_length() / session_->chars_per_second()) * 18
                      : 0;
  TickTimer swallow;
  kit_.StartTimer(swallow, quiet > 0 ? quiet : kCancelQuietTicks);
  while (!kit_.TimerDone(swallow)) {
    if (kit_.InputReady(port_)) {
      kit_.ReadChar(port_);
    } else {
      kit_.WaitStep();
    }
  }
  session_->ReportError(status::kCancelled);
  session_->EndStatus();
  // An abort, or a cancel with nothing gone wrong before it, ends as a cancel.
  code_ = (kept == status::kOk || kept == status::kAborted) ? status::kCancelled : kept;
  kit_.set_status(code_);
}

void InitXmodem(std::unique_ptr<XmodemSender>& x, CommKit& kit, platform::FileSystem& files,
                ComPort& port, bool one_k, bool streaming) {
  // Any earlier sender and its session are destroyed before the new one is built, so a failure
  // leaves x empty.
  x.reset();
  kit.set_status(status::kOk);
  try {
    x = std::make_unique<XmodemSender>(kit, files, port, one_k, streaming);
  } catch (const std::bad_alloc&) {
    kit.ReportError(port, status::kNoMemory);
  }
}

void XmodemSend(XmodemSender& x) {
  TransferSession& session = x.session();
  session.RestartSearch();
  session.port().set_plain_status(true);
  session.ResetProgress();
  session.set_check_kind(check_kind::kChecksum);
  session.BeginStatus();
  std::string name;
  if (!session.NextFile(name)) {
    if (session.status() == status::kOk) session.set_status(status::kNoFileSent);
    // The code is saved because the calls that follow could replace the status the caller is to
    // read.
    CommStatus code = session.status();
    session.EndStatus();
    session.port().set_plain_status(false);
    session.set_status(code);
    return;
  }
  session.set_path_name(name);
  // The path name has to be set before the first step, as HandleOpenFile() opens whatever the
  // session names.
  x.Restart();
  session.RunSteps([&x] { return x.Step(); });
  CommStatus code = session.status();
  session.port().set_plain_status(false);
  session.set_status(code);
}

void DoneXmodem(std::unique_ptr<XmodemSender>& x) { x.reset(); }

}  // namespace comm
