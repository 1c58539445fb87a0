/*
 * Sends one file to a port as text, in 60-byte blocks, and reports a single status for the whole
 * send. AsciiSend resets the session, asks it for a file and hands over to FileSend, which reads a
 * block, waits for output room, writes the bytes one by one and at the end waits for the port's
 * output to empty. The Ctrl-Z flag lives in the AsciiSender, so it carries over from block to
 * block until the next AsciiSend clears it.
 */
#include "comm/ascii_sender.h"

#include <new>
#include <string>

#include "platform/cp437.h"
#include "platform/letter_case.h"

namespace comm {
namespace {

constexpr uint16_t kAsciiBlock = 60;
constexpr uint16_t kRoomWanted = 1024;  // free output before a block goes
constexpr uint8_t kCan = 0x18;

// Sends one file; returns the send's status.
class FileSend {
 public:
  explicit FileSend(AsciiSender& a) : a_(a), s_(a.session()), kit_(s_.kit()), port_(s_.port()) {}

  CommStatus SendFile() {
    s_.set_path_name(platform::UpperCase(s_.path_name()));
    s_.Log(log_event::kFileStarted);
    kit_.set_status(status::kOk);
    s_.PrepareFile();
    if (kit_.status() != status::kOk) return kit_.status();
    s_.StartTransferClock();
    s_.set_file_position(0);
    std::vector<uint8_t> block(kRoomWanted);
    for (;;) {
      uint16_t length = kAsciiBlock;
      kit_.set_status(status::kOk);
      s_.ReadBlock(block.data(), length);
      if (kit_.status() != status::kOk) return kit_.status();
      if (length == 0) break;
      // The whole block goes out, padding included, while the position moves only by what was
      // read: a 130-byte file is read as 60, 60 and 10, sends 180 bytes when no Ctrl-Z ends the
      // text, and finishes at position 130.
      if (CommStatus code = SendBlock(block.data(), kAsciiBlock); code != status::kOk) return code;
      s_.set_file_position(s_.file_position() + length);
    }
    return AwaitDrained();
  }

 private:
  bool Aborted() { return port_.AbortRequested(); }

  CommStatus SendBlock(const uint8_t* data, uint16_t length) {
    bool ctrl_z_ends = s_.options() & transfer_option::kCtrlZEndsText;
    // After a Ctrl-Z the later blocks are still read but send nothing, so the file position runs
    // on to the end.
    if (a_.ctrl_z_seen() && ctrl_z_ends) return status::kOk;
    if (!kit_.WaitOutputRoom(port_, kRoomWanted, s_.transmit_timeout())) {
      return kit_.status() == status::kAborted ? status::kCancelled : status::kBufferFull;
    }
    for (uint16_t i = 0; i < length; ++i) {
      if (Aborted()) return status::kCancelled;
      s_.CountWritten(1);
      // The Ctrl-Z is counted as written but not sent.
      if (ctrl_z_ends && data[i] == kPadByte) {
        a_.set_ctrl_z_seen(true);
        return status::kOk;
      }
      // No glyph takes more than three bytes in UTF-8, so a block grows to at most 60 * 3 = 180
      // bytes, well within the room waited for above.
      if (a_.text_as_utf8() && data[i] >= 0x80) {
        for (char c : platform::Cp437ToUtf8(data[i])) {
          kit_.WriteChar(port_, static_cast<uint8_t>(c));
          if (kit_.status() != status::kOk) return kit_.status();
        }
      } else {
        kit_.WriteChar(port_, data[i]);
      }
      if (kit_.status() != status::kOk) return kit_.status();
      // An end of line gets the line pause instead of the character pause, not both.
      if (data[i] == a_.end_of_line()) {
        ++lines_;
        if (a_.line_delay_ms() > 0) kit_.DelayMs(a_.line_delay_ms());
        s_.RefreshElapsed();
        s_.ShowStatus(false, false);
      } else if (a_.char_delay_ms() > 0) {
        kit_.DelayMs(a_.char_delay_ms());
      }
    }
    return status::kOk;
  }

  // Waits for the output to leave, showing progress, until it has or the receiver cancels,
  // the caller aborts or the transmit timeout passes.
  CommStatus AwaitDrained() {
    TickTimer limit;
    kit_.StartTimer(limit, s_.transmit_timeout());
    int32_t last_count = kit_.OutputCount(port_);
    while (kit_.OutputCount(port_) > 0) {
      int32_t count = kit_.OutputCount(port_);
      // Progress is shown once more than 60 bytes have left: from a count of 300, at 239 or below,
      // not at 240.
      if (last_count - count > kAsciiBlock) {
        last_count = count;
        s_.RefreshElapsed();
        s_.ShowStatus(false, false);
      }
      if (Aborted()) {
        s_.DropUnsent();
        return status::kOk;
      }
      if (kit_.InputCount(port_) >= 2 && kit_.PeekInput(port_, 1) == kCan &&
          kit_.PeekInput(port_, 2) == kCan) {
        kit_.ClearOutput(port_);
        return status::kCancelled;
      }
      if (kit_.TimerDone(limit)) return status::kBufferFull;
      kit_.WaitStep();
    }
    return status::kOk;
  }

  AsciiSender& a_;
  TransferSession& s_;
  CommKit& kit_;
  ComPort& port_;
  int lines_ = 0;
};

}  // namespace

AsciiSender::AsciiSender(CommKit& kit, platform::FileSystem& files, ComPort& port)
    : session_(std::make_unique<TransferSession>(kit, files, port, 0)) {
  session_->set_kind(ProtocolKind::kAscii);
  session_->set_block_length(kAsciiBlock);
}

void InitAscii(std::unique_ptr<AsciiSender>& a, CommKit& kit, platform::FileSystem& files,
               ComPort& port) {
  // The old sender goes first, so a failed allocation leaves the pointer empty and the error in
  // the kit's status.
  a.reset();
  kit.set_status(status::kOk);
  try {
    a = std::make_unique<AsciiSender>(kit, files, port);
  } catch (const std::bad_alloc&) {
    kit.ReportError(port, status::kNoMemory);
  }
}

void AsciiSend(AsciiSender& a) {
  TransferSession& s = a.session();
  s.RestartSearch();
  s.port().set_plain_status(true);
  s.ResetProgress();
  s.BeginStatus();
  a.set_ctrl_z_seen(false);
  std::string name;
  CommStatus code;
  if (!s.NextFile(name)) {
    code = s.status() != status::kOk ? s.status() : status::kNoFileSent;
  } else {
    s.set_path_name(name);
    code = FileSend(a).SendFile();
    s.FinishFile();
    s.Log(code == status::kOk ? log_event::kFileSent : log_event::kFileFailed);
  }
  s.set_status(code);
  s.EndStatus();
  s.port().set_plain_status(false);
  // Set again so that the caller finds the send's result whatever EndStatus left behind.
  s.set_status(code);
}

void DoneAscii(std::unique_ptr<AsciiSender>& a) { a.reset(); }

}  // namespace comm
