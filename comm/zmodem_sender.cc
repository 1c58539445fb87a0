/*
 * Sends files by ZMODEM as a state machine: ZmodemSend has the session call Step again and again,
 * and each call runs the handler of the current state. A run opens with ZRQINIT, then for each
 * file goes through ZFILE, ZDATA, subpackets and ZEOF, and ends with ZFIN. Receiver headers come
 * in through TakeHeader, which leaves them in received_ for the state's handler to act on.
 * Failures travel in the kit's status, which Step carries from one step to the next, so a handler
 * sets the status before it goes to kFailed. InitZmodem must have succeeded before ZmodemSend, and
 * DoneZmodem frees the sender.
 */
#include "comm/zmodem_sender.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include "platform/letter_case.h"

namespace comm {
namespace {

using zmodem::Header;

constexpr uint16_t kMaxBlockLength = 1024;
constexpr uint16_t kMinBlockLength = 256;
// The count is raised before it is compared, so four subpackets go out at the reduced length and
// the fifth is built at 1024 again.
constexpr uint8_t kGoodSubpacketsToRegrow = 4;
constexpr uint16_t kBlockOverhead = 20;
constexpr uint16_t kHandshakeWait = 1092;  // ticks, 60 seconds
// Room a port's output ring needs: the longest escaped subpacket and its framing.
constexpr uint16_t kSubpacketRoom = 2048 + 30;
constexpr uint16_t kRoomBeyondSubpacket = 30;
constexpr uint16_t kEofRetryLimit = 20;
constexpr int32_t kDrainStatusInterval = 18;  // ticks between status calls after ZEOF

constexpr char kOpening[] = "rz\r";
constexpr char kOverAndOut[] = "OO";
// Eight cancels stop any receiver; the backspaces wipe them from a terminal's screen.
constexpr uint8_t kCancelCount = 8;
constexpr uint8_t kBackspaceCount = 10;

std::array<uint8_t, 4> PositionBytes(uint32_t position) {
  return Header::WithPosition(0, position).data;
}

}  // namespace

// kit_ and port_ are read from session_, not from the parameter, which is already moved from. This
// needs session_ to stay declared before them in the class.
ZmodemSender::ZmodemSender(std::unique_ptr<TransferSession> session)
    : session_(std::move(session)), kit_(session_->kit()), port_(session_->port()) {
  // 1024 data bytes can double to 2048 when every one is escaped; the other 16 leave space for the
  // end code and the CRC.
  escaped_.reserve(2 * kMaxBlockLength + 16);
  frame_.reserve(64);
}

void ZmodemSender::Restart() {
  reader_.Restart();
  state_ = State::kStart;
  file_started_ = false;
  last_status_ = status::kOk;
  result_ = status::kOk;
}

// The handler of each state, in the order of the states.
const ZmodemSender::Handler ZmodemSender::kHandlers[] = {
    &ZmodemSender::HandleStart,           &ZmodemSender::HandleAwaitInit,
    &ZmodemSender::HandleNextFile,        &ZmodemSender::HandleSendFile,
    &ZmodemSender::HandleAwaitFileAnswer, &ZmodemSender::HandleStartData,
    &ZmodemSender::HandleBuildSubpacket,  &ZmodemSender::HandleSendSubpacket,
    &ZmodemSender::HandleSendEof,         &ZmodemSender::HandleDrainAfterEof,
    &ZmodemSender::HandleAwaitEofAnswer,  &ZmodemSender::HandleSendFin,
    &ZmodemSender::HandleAwaitFin,        &ZmodemSender::HandleFailed,
    &ZmodemSender::HandleClose,           &ZmodemSender::HandleFinished,
};

StepResult ZmodemSender::Step() {
  // Catches a state added without a handler, but not two handlers in the wrong order: the table is
  // indexed by the state's number.
  static_assert(std::size(kHandlers) == static_cast<size_t>(State::kFinished) + 1);
  TransferSession& s = *session_;
  // The kit's status is shared with other code that may run between steps, so the last step's
  // status is put back; HandleFailed and HandleClose read their failure code from it.
  kit_.set_status(last_status_);
  // States from kFailed on are already ending the send, and a status of kCancelled means a cancel
  // is under way, so neither is cancelled again.
  if (state_ < State::kFailed && last_status_ != status::kCancelled && port_.AbortRequested()) {
    Cancel();
    s.ReportError(status::kCancelled);
    Go(State::kFailed);
  } else {
    s.ShowStatusWhenDue(state_ == State::kDrainAfterEof ? kDrainStatusInterval : -1);
  }
  // Looked up after the abort check, so an abort runs HandleFailed in this same step.
  const Handler handler = kHandlers[static_cast<size_t>(state_)];
  StepResult result = (this->*handler)();
  CommStatus now = kit_.status();
  // These two codes only tell what TakeHeader found. Left in place, they would look like failures
  // to the states that follow and to the caller.
  if (now == status::kHeaderArrived || now == status::kNoHeaderYet) now = status::kOk;
  kit_.set_status(now);
  last_status_ = now;
  return result;
}

// ---- States ----

StepResult ZmodemSender::HandleStart() {
  std::vector<uint8_t> opening(std::begin(kOpening), std::end(kOpening) - 1);
  // The opening bytes do not pass through the escaper, so it is told the last one before it
  // encodes the header that follows.
  escaper_.Wrote(opening.back());
  header_data_ = {};
  frame_.clear();
  zmodem::AppendHexHeader(frame_, escaper_, Header{zmodem::kZrqinit, header_data_});
  opening.insert(opening.end(), frame_.begin(), frame_.end());
  Write(opening);
  reader_.Restart();
  return AwaitAnswer(State::kAwaitInit);
}

StepResult ZmodemSender::HandleAwaitInit() {
  return RetriedWait(status::kNoHandshake, &ZmodemSender::SendZrqinit, &ZmodemSender::AnswerInit);
}

// Only ZRINIT leaves the state. After the other headers the same header wait runs on, so a
// receiver that keeps sending them cannot stretch it.
void ZmodemSender::AnswerInit() {
  TransferSession& s = *session_;
  switch (received_.type) {
    case zmodem::kZrinit:
      // The buffer size comes low byte first: 0x00, 0x10 gives 4096. Zero means no limit and turns
      // off the window count in HandleBuildSubpacket.
      receiver_buffer_ = static_cast<uint16_t>(received_.data[0] | (received_.data[1] << 8));
      crc32_allowed_ = (received_.data[3] & zmodem::kCanFc32) != 0;
      s.set_check_kind(crc32_allowed_ ? check_kind::kCrc32 : check_kind::kCrc16);
      Go(State::kNextFile);
      break;
    case zmodem::kZchallenge:
      // The challenge is answered by sending its own four bytes back.
      SendHexHeader(zmodem::kZack, received_.data);
      break;
    case zmodem::kZrqinit:
      break;
    default:
      SendHexHeader(zmodem::kZnak);
      break;
  }
}

StepResult ZmodemSender::HandleNextFile() {
  TransferSession& s = *session_;
  std::string name;
  if (!s.NextFile(name)) {
    // Kept apart because the waits of the ZFIN exchange overwrite the status; HandleAwaitFin puts
    // it back.
    result_ = kit_.status();
    Go(State::kSendFin);
    return StepResult::kCallAgain;
  }
  // Set before PrepareFile, so that HandleFailed also finishes and logs a file that could not be
  // opened. It stays set for the rest of the run, and HandleClose uses it to tell whether there
  // was a file at all.
  file_started_ = true;
  s.set_path_name(platform::UpperCase(name));
  s.Log(log_event::kFileStarted);
  kit_.set_status(status::kOk);
  s.PrepareFile();
  if (kit_.status() != status::kOk) {
    // Cancel leaves kCancelled in the status, so the real cause is saved and put back around it.
    CommStatus code = kit_.status();
    Cancel();
    kit_.set_status(code);
    Go(State::kFailed);
    return StepResult::kCallAgain;
  }
  s.StartTransferClock();
  // These bytes must stay unchanged until the receiver answers, because SendZfile sends them again
  // on each retry.
  header_data_ = {0, 0, zmodem::kZmnew, static_cast<uint8_t>(resume_ ? zmodem::kZcresum : 0)};
  BuildZfileData();
  s.MarkStatusDue();
  Go(State::kSendFile);
  return StepResult::kCallAgain;
}

StepResult ZmodemSender::HandleSendFile() {
  SendZfile();
  session_->SetProgress(0, 0);
  return AwaitAnswer(State::kAwaitFileAnswer);
}

StepResult ZmodemSender::HandleAwaitFileAnswer() {
  return RetriedWait(status::kTimeout, &ZmodemSender::SendZfile, &ZmodemSender::AnswerFileOffer);
}

void ZmodemSender::AnswerFileOffer() {
  TransferSession& s = *session_;
  switch (received_.type) {
    case zmodem::kZskip:
      // The skip code is set just for this status display. It goes back to 0 at once, so one
      // skipped file does not fail the send of those after it.
      kit_.set_status(status::kFileSkipped);
      s.ShowStatus(false, false);
      kit_.set_status(status::kOk);
      s.FinishFile();
      s.Log(log_event::kFileSkipped);
      Go(State::kNextFile);
      break;
    case zmodem::kZrpos:
      // The position need not be 0: a receiver that already holds part of the file asks for the
      // rest, and the data starts there.
      Reposition(received_.Position());
      Go(State::kStartData);
      break;
    // The receiver wants the file's CRC before it decides. The state does not change, so its ZRPOS
    // or ZSKIP is still awaited here.
    case zmodem::kZcrc: {
      kit_.set_status(status::kOk);
      uint32_t crc = s.FileCrc32(s.path_name(), 0);
      if (kit_.status() != status::kOk) {
        Go(State::kFailed);
        break;
      }
      SendHexHeader(zmodem::kZcrc, PositionBytes(crc));
      break;
    }
    default:
      break;
  }
}

// Every new data frame starts here: after the file offer, after a ZRPOS and after a ZACK. The file
// position must already be right, as it goes into the ZDATA header.
StepResult ZmodemSender::HandleStartData() {
  window_count_ = 0;
  awaiting_ack_ = false;
  session_->ResetRetries();
  SendPositionHeader(zmodem::kZdata, true);
  Go(State::kBuildSubpacket);
  return StepResult::kCallAgain;
}

StepResult ZmodemSender::HandleBuildSubpacket() {
  TransferSession& s = *session_;
  if (shrunk_ && ++good_since_shrink_ > kGoodSubpacketsToRegrow) {
    shrunk_ = false;
    s.set_block_length(kMaxBlockLength);
  }
  uint16_t length = std::min(s.block_length(), kMaxBlockLength);
  kit_.set_status(status::kOk);
  end_of_file_ = s.ReadBlock(data_.data(), length);
  if (kit_.status() != status::kOk) {
    CommStatus code = kit_.status();
    Cancel();
    kit_.set_status(code);
    Go(State::kFailed);
    return StepResult::kCallAgain;
  }
  data_length_ = length;
  // With a receiver buffer of 4096 and blocks of 1024, the count reaches 4096 at the fourth block,
  // which then goes out with ZCRCW and asks for a ZACK.
  if (receiver_buffer_ != 0) window_count_ += length;
  // The end of the file comes before a full window: ZCRCE closes the frame and ZEOF follows
  // without waiting for a ZACK.
  if (end_of_file_) {
    end_code_ = zmodem::kZcrce;
  } else if (receiver_buffer_ != 0 && window_count_ >= receiver_buffer_) {
    end_code_ = zmodem::kZcrcw;
    ack_asked_ = true;
  } else {
    end_code_ = zmodem::kZcrcg;
  }
  escaped_.clear();
  zmodem::AppendSubpacket(escaped_, escaper_, data_.data(), length, end_code_, crc32_allowed_);
  subpacket_queued_ = false;
  // Limits how long HandleSendSubpacket may wait for room in the output ring.
  kit_.StartTimer(header_wait_, s.transmit_timeout());
  s.ResetRetries();
  Go(State::kSendSubpacket);
  return StepResult::kCallAgain;
}

// Looks at the receiver's headers before it queues anything, so a ZRPOS or a cancel takes effect
// before more data goes out. The built subpacket stays in escaped_ over as many steps as it takes
// to find room.
StepResult ZmodemSender::HandleSendSubpacket() {
  TransferSession& s = *session_;
  Wait wait = TakeHeader();
  if (wait == Wait::kCancelled) {
    Go(State::kFailed);
    return StepResult::kCallAgain;
  }
  if (wait == Wait::kHeader || wait == Wait::kBadHeader) {
    // Remembers whether this is the first header since a ZCRCW. A ZRPOS that answers a ZCRCW does
    // not shrink the blocks; one that breaks into streaming data does.
    bool ack_was_asked = std::exchange(ack_asked_, false);
    if (wait == Wait::kBadHeader) {
      SendBinaryHeader(zmodem::kZnak, {});
      return StepResult::kCallAgain;
    }
    switch (received_.type) {
      case zmodem::kZabort:
      case zmodem::kZcan:
        s.ReportError(status::kCancelled);
        Go(State::kFailed);
        break;
      case zmodem::kZrpos:
        s.CountError();
        Reposition(received_.Position());
        if (!ack_was_asked) {
          // Halving goes from 1024 to 512 to 256 and stops there.
          if (s.block_length() > kMinBlockLength) {
            s.set_block_length(static_cast<uint16_t>(s.block_length() / 2));
          }
          shrunk_ = true;
          good_since_shrink_ = 0;
        }
        // What is still queued belongs to the old position. It has to go before HandleStartData
        // writes the new ZDATA, which would otherwise wait behind it or be cleared with it.
        kit_.ClearOutput(port_);
        Go(State::kStartData);
        break;
      case zmodem::kZack:
        // The receiver has taken everything up to the ZCRCW: a new frame goes on from here.
        if (awaiting_ack_) Go(State::kStartData);
        break;
      case zmodem::kZskip:
      case zmodem::kZrinit:
        break;
      default:
        SendBinaryHeader(zmodem::kZnak, {});
        break;
    }
    return StepResult::kCallAgain;
  }
  if (awaiting_ack_) {
    if (wait != Wait::kTimeout) return StepResult::kWaiting;
    if (!Retry(s.handshake_retry_limit())) {
      kit_.set_status(status::kTimeout);
      Go(State::kFailed);
      return StepResult::kCallAgain;
    }
    Go(State::kStartData);
    return StepResult::kCallAgain;
  }
  // A timeout counts here only while there is no room; once the subpacket fits, it is queued even
  // if the timer has run out.
  if (!RoomForSubpacket()) {
    if (wait != Wait::kTimeout) return StepResult::kWaiting;
    kit_.set_status(status::kBufferFull);
    Go(State::kFailed);
    return StepResult::kCallAgain;
  }
  QueueSubpacket();
  if (end_of_file_) {
    // The ZEOF retries are counted from here. HandleSendEof must not reset them, since each retry
    // passes through it again.
    s.ResetRetries();
    Go(State::kSendEof);
  } else if (end_code_ == zmodem::kZcrcw) {
    // The state stays the same, so this flag is what keeps the next step from queuing the same
    // subpacket twice.
    awaiting_ack_ = true;
    StartHeaderWait(s.handshake_wait());
  } else {
    Go(State::kBuildSubpacket);
  }
  return StepResult::kCallAgain;
}

StepResult ZmodemSender::HandleSendEof() {
  // QueueSubpacket has moved the file position past the last block, so ZEOF carries the offset
  // where the data ended.
  SendPositionHeader(zmodem::kZeof, true);
  StartHeaderWait(session_->transmit_timeout());
  Go(State::kDrainAfterEof);
  return StepResult::kCallAgain;
}

// Starts the wait for the answer once the ring is empty. Otherwise a slow line could use up the
// handshake wait while ZEOF was still queued.
StepResult ZmodemSender::HandleDrainAfterEof() {
  if (kit_.OutputCount(port_) == 0) {
    StartHeaderWait(session_->handshake_wait());
    Go(State::kAwaitEofAnswer);
    return StepResult::kCallAgain;
  }
  if (kit_.TimerDone(header_wait_)) {
    kit_.set_status(status::kTimeout);
    Go(State::kFailed);
    return StepResult::kCallAgain;
  }
  return StepResult::kWaiting;
}

StepResult ZmodemSender::HandleAwaitEofAnswer() {
  TransferSession& s = *session_;
  switch (TakeHeader()) {
    case Wait::kNone:
      return StepResult::kWaiting;
    case Wait::kCancelled:
      Go(State::kFailed);
      return StepResult::kCallAgain;
    case Wait::kTimeout:
    case Wait::kBadHeader:
      // Goes back through kSendEof, so the repeated ZEOF is drained as well before its answer is
      // awaited.
      Go(Retry(kEofRetryLimit) ? State::kSendEof : State::kFailed);
      return StepResult::kCallAgain;
    case Wait::kHeader:
      break;
  }
  switch (received_.type) {
    case zmodem::kZrinit:
      s.FinishFile();
      s.Log(log_event::kFileSent);
      Go(State::kNextFile);
      break;
    case zmodem::kZskip:  // the receiver did not keep the file after all
      s.FinishFile();
      s.Log(log_event::kFileSkipped);
      Go(State::kNextFile);
      break;
    case zmodem::kZabort:
    case zmodem::kZcan:
      s.ReportError(status::kCancelled);
      Go(State::kFailed);
      break;
    // The receiver lacks data from this position on, so the file goes back to sending from there
    // and ends with another ZEOF.
    case zmodem::kZrpos:
      Reposition(received_.Position());
      Go(State::kStartData);
      break;
    case zmodem::kZack:
      break;
    default:
      SendBinaryHeader(zmodem::kZnak, {});
      break;
  }
  return StepResult::kCallAgain;
}

StepResult ZmodemSender::HandleSendFin() {
  header_data_ = PositionBytes(static_cast<uint32_t>(session_->file_position()));
  SendHexHeader(zmodem::kZfin);
  return AwaitAnswer(State::kAwaitFin);
}

// Every file has been answered by now; the receiver's last word changes nothing of the result.
StepResult ZmodemSender::HandleAwaitFin() {
  Wait wait = TakeHeader();
  if (wait == Wait::kNone) return StepResult::kWaiting;
  if (wait == Wait::kHeader && received_.type == zmodem::kZfin) {
    Write(std::vector<uint8_t>(std::begin(kOverAndOut), std::end(kOverAndOut) - 1));
  }
  // Replaces whatever TakeHeader left, so a timeout or a damaged header here does not fail a send
  // whose files are done.
  kit_.set_status(result_);
  Go(State::kClose);
  return StepResult::kCallAgain;
}

StepResult ZmodemSender::HandleFailed() {
  TransferSession& s = *session_;
  // Saved first, because finishing the file and running the log procedure may change the status.
  CommStatus code = kit_.status();
  if (file_started_) {
    s.FinishFile();
    s.Log(log_event::kFileFailed);
  }
  kit_.set_status(code);
  Go(State::kClose);
  return StepResult::kCallAgain;
}

StepResult ZmodemSender::HandleClose() {
  TransferSession& s = *session_;
  CommStatus code = kit_.status();
  kit_.ClearInput(port_);
  kit_.set_status(code);
  s.EndStatus();
  port_.set_plain_status(false);
  // A run that ended well without a single file to offer is reported as a failure.
  if (code == status::kOk && !file_started_) code = status::kNoFileSent;
  kit_.set_status(code);
  Go(State::kFinished);
  return StepResult::kCallAgain;
}

// The interrupt handler empties the ring while the machine runs: let it run as long as the
// line takes bytes before giving up the step to wait.
bool ZmodemSender::RoomForSubpacket() {
  size_t needed = escaped_.size() + kRoomBeyondSubpacket;
  for (;;) {
    uint16_t free = kit_.OutputFree(port_);
    if (free > needed) return true;
    kit_.machine().SafePoint();
    // No change in free space means the line is taking nothing now. Each further round needs the
    // space to have changed, so a stalled line cannot hold the step.
    if (kit_.OutputFree(port_) == free) return false;
  }
}

StepResult ZmodemSender::HandleFinished() { return StepResult::kFinished; }

// ---- Headers from the receiver ----

ZmodemSender::Wait ZmodemSender::TakeHeader() {
  // The wait ends at its time whatever keeps arriving: a line that echoes the sender's own
  // frames back (a modem in command mode after the carrier dropped) never answers.
  while (kit_.InputReady(port_) && !kit_.TimerDone(header_wait_)) {
    // Stops at the byte that completes a header; later bytes stay in the port for the next call,
    // so two headers in a row are handled one at a time.
    uint8_t byte = kit_.ReadChar(port_);
    switch (reader_.Feed(byte)) {
      case zmodem::HeaderReader::Result::kMore:
        break;
      case zmodem::HeaderReader::Result::kHeader:
        received_ = reader_.header();
        kit_.set_status(status::kHeaderArrived);
        return Wait::kHeader;
      case zmodem::HeaderReader::Result::kBadCrc:
        session_->ReportError(status::ViaPort(status::kHeaderCrcError));
        session_->CountError();
        return Wait::kBadHeader;
      case zmodem::HeaderReader::Result::kCancelled:
        session_->ReportError(status::kCancelled);
        return Wait::kCancelled;
    }
  }
  if (kit_.TimerDone(header_wait_)) {
    kit_.set_status(status::kTimeout);
    return Wait::kTimeout;
  }
  kit_.set_status(status::kNoHeaderYet);
  return Wait::kNone;
}

StepResult ZmodemSender::RetriedWait(CommStatus give_up, void (ZmodemSender::*resend)(),
                                     void (ZmodemSender::*answer)()) {
  StepResult result;
  if (AwaitHeader(result, give_up, resend)) (this->*answer)();
  return result;
}

bool ZmodemSender::AwaitHeader(StepResult& result, CommStatus give_up,
                               void (ZmodemSender::*resend)()) {
  result = StepResult::kCallAgain;
  switch (TakeHeader()) {
    case Wait::kHeader:
      return true;
    case Wait::kNone:
      result = StepResult::kWaiting;
      return false;
    // Five cancels end the send without a retry, and the status stays kCancelled instead of
    // give_up.
    case Wait::kCancelled:
      Go(State::kFailed);
      return false;
    case Wait::kTimeout:
    case Wait::kBadHeader:
      break;
  }
  if (!Retry(session_->handshake_retry_limit())) {
    session_->ReportError(give_up);
    Go(State::kFailed);
    return false;
  }
  (this->*resend)();
  // Started after the resend, since Write may itself wait for room and would use up part of the
  // receiver's time to answer.
  StartHeaderWait(session_->handshake_wait());
  return false;
}

StepResult ZmodemSender::AwaitAnswer(State state) {
  session_->ResetRetries();
  StartHeaderWait(session_->handshake_wait());
  Go(state);
  return StepResult::kCallAgain;
}

// A header may be on its way while a new wait starts (data states restart the wait for
// every subpacket), so the reader keeps what it has collected.
void ZmodemSender::StartHeaderWait(int32_t ticks) { kit_.StartTimer(header_wait_, ticks); }

bool ZmodemSender::Retry(uint16_t limit) {
  // Counts first, then compares: from 0 with a limit of 3, three calls return true and the fourth
  // returns false.
  session_->CountRetry();
  return session_->retries() <= limit;
}

// ---- Output ----

void ZmodemSender::Write(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  // Without room for all the bytes none are written, so the line does not get half a frame.
  if (kit_.OutputFree(port_) < bytes.size() &&
      !kit_.WaitOutputRoom(port_, static_cast<uint16_t>(bytes.size()),
                           session_->transmit_timeout())) {
    kit_.set_status(status::kBufferFull);
    return;
  }
  kit_.WriteBlockFast(port_, bytes.data(), bytes.size());
}

void ZmodemSender::SendHexHeader(uint8_t type, const std::array<uint8_t, 4>& data) {
  frame_.clear();
  zmodem::AppendHexHeader(frame_, escaper_, Header{type, data});
  Write(frame_);
}

void ZmodemSender::SendBinaryHeader(uint8_t type, const std::array<uint8_t, 4>& data) {
  frame_.clear();
  zmodem::AppendBinaryHeader(frame_, escaper_, Header{type, data}, crc32_allowed_);
  Write(frame_);
}

void ZmodemSender::SendPositionHeader(uint8_t type, bool binary) {
  std::array<uint8_t, 4> position = PositionBytes(static_cast<uint32_t>(session_->file_position()));
  if (binary) {
    SendBinaryHeader(type, position);
  } else {
    SendHexHeader(type, position);
  }
}

// Relies on header_data_ still holding the zeros that HandleStart put there.
void ZmodemSender::SendZrqinit() { SendHexHeader(zmodem::kZrqinit); }

// Encodes both parts afresh on every call, as escaping depends on the last byte written. Retries
// therefore need data_ and data_length_ as BuildZfileData left them.
void ZmodemSender::SendZfile() {
  SendBinaryHeader(zmodem::kZfile, header_data_);
  escaped_.clear();
  zmodem::AppendSubpacket(escaped_, escaper_, data_.data(), data_length_, zmodem::kZcrcw,
                          crc32_allowed_);
  Write(escaped_);
}

// Name (lower case, "/" between directories), NUL, size in decimal and, when the file has a
// date, a blank, the date as 12 octal digits of Unix time and a NUL.
void ZmodemSender::BuildZfileData() {
  TransferSession& s = *session_;
  data_.fill(0);
  std::string name =
      (s.options() & transfer_option::kSendFullPath) ? s.path_name() : s.GetFileName();
  // A path such as DOCS\A.TXT goes out as docs/a.txt.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  std::string info = name;
  info.push_back('\0');
  info += std::to_string(s.file_size());
  if (s.file_date_time() != 0) {
    info += ' ' + OctalDigits(UnixFileTime(s.file_date_time()));
    info.push_back('\0');
  }
  // RECEIPT.1 with 3000 bytes and no date gives 9 + 1 + 4 = 14 bytes; a date adds a blank, 12
  // digits and a NUL, 28 in all. Anything beyond the 1024 bytes of data_ is cut off.
  data_length_ = static_cast<uint16_t>(std::min(info.size(), data_.size()));
  std::copy_n(info.begin(), data_length_, data_.begin());
  s.SetProgress(0, s.file_size());
  s.MarkStatusDue();
}

void ZmodemSender::Reposition(uint32_t position) {
  TransferSession& s = *session_;
  s.set_file_position(position);
  // With a file of 3000 bytes, position 1024 leaves 1976 to send; a position past the end shows 0
  // and not a negative count.
  s.SetProgress(static_cast<int32_t>(position),
                std::max<int32_t>(s.file_size() - static_cast<int32_t>(position), 0));
  window_count_ = 0;
}

void ZmodemSender::QueueSubpacket() {
  TransferSession& s = *session_;
  // This write is not preceded by a wait, so RoomForSubpacket must have returned true just before.
  kit_.WriteBlockFast(port_, escaped_.data(), escaped_.size());
  subpacket_queued_ = true;
  // Moves by the bytes read from the file, not by the longer escaped size.
  s.set_file_position(s.file_position() + data_length_);
  s.CountWritten(data_length_);
  s.MarkStatusDue();
}

void ZmodemSender::Cancel() {
  TransferSession& s = *session_;
  s.DropUnsent();
  // Clearing first lets the cancels leave at once instead of behind queued data, and makes room
  // for the 18 bytes written below.
  kit_.ClearOutput(port_);
  std::vector<uint8_t> sequence(kCancelCount, zmodem::kCan);
  sequence.insert(sequence.end(), kBackspaceCount, zmodem::kBackspace);
  escaper_.Wrote(zmodem::kBackspace);
  kit_.WriteBlockFast(port_, sequence.data(), sequence.size());
  kit_.set_status(status::kCancelled);
}

// ---- Set-up and the send loop ----

void InitZmodem(std::unique_ptr<ZmodemSender>& z, CommKit& kit, platform::FileSystem& files,
                ComPort& port) {
  // An earlier sender is freed before the new one is built, and z stays empty on every early
  // return.
  z.reset();
  std::unique_ptr<TransferSession> session;
  InitTransfer(session, kit, files, port, 0);
  if (!session) return;
  if (port.output_buffered() && port.output().size() < kSubpacketRoom) {
    kit.ReportError(port, status::ViaPort(status::kOutputRingTooSmall));
    return;
  }
  session->set_kind(ProtocolKind::kZmodem);
  // A starting value only: AnswerInit sets the check kind again from what the receiver's ZRINIT
  // allows.
  session->set_check_kind(check_kind::kCrc32);
  session->set_block_length(kMaxBlockLength);
  session->set_block_overhead(kBlockOverhead);
  session->set_handshake_wait(kHandshakeWait);
  try {
    z = std::make_unique<ZmodemSender>(std::move(session));
  } catch (const std::bad_alloc&) {
    kit.ReportError(port, status::kNoMemory);
  }
}

void DoneZmodem(std::unique_ptr<ZmodemSender>& z) { z.reset(); }

void ZmodemSend(ZmodemSender& z) {
  TransferSession& s = z.session();
  s.RestartSearch();
  s.port().set_plain_status(true);
  z.Restart();
  s.ResetProgress();
  s.BeginStatus();
  s.RestartStatusInterval();
  s.set_status(status::kOk);
  s.RunSteps([&z] { return z.Step(); });
  // Saved because the clean-up calls below may change the status the caller is to see.
  CommStatus code = s.status();
  s.EndStatus();
  s.port().set_plain_status(false);
  s.set_status(code);
}

}  // namespace comm
