#ifndef COMM_XMODEM_H_
#define COMM_XMODEM_H_

// The XMODEM sender: 128-byte blocks with an 8-bit checksum or CRC-16, 1024-byte blocks that
// fall back to 128 when refused, and the streaming "G" variant. The YMODEM sender runs the
// same block engine for each file of its batch.
//
//   std::unique_ptr<XmodemSender> x;
//   InitXmodem(x, kit, files, *port, /*one_k=*/true, /*streaming=*/false);
//   x->session().SetFileMask("RECEIPT.1");
//   XmodemSend(*x);  // kit.status() is 0 on success
//   DoneXmodem(x);

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/comm_kit.h"
#include "comm/timer.h"
#include "comm/transfer_session.h"
#include "platform/files.h"

namespace comm {

// The protocol's bytes.
namespace xmodem {
constexpr uint8_t kSoh = 0x01;  // a 128-byte block follows
constexpr uint8_t kStx = 0x02;  // a 1024-byte block follows
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;  // also: the receiver wants checksums
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kWantCrc = 'C';
constexpr uint8_t kWantStreaming = 'G';
constexpr uint16_t kShortBlock = 128;
constexpr uint16_t kLongBlock = 1024;
// Start byte, block number and its complement before the data; the checksum or CRC after.
constexpr uint16_t kBlockOverhead = 5;
}  // namespace xmodem

class XmodemSender {
 public:
  // The send states, one handler each.
  enum class State : uint8_t {
    kOpenFile,
    kAwaitStart,
    kReadBlock,
    kAwaitRoom,
    kSendBlock,
    kAwaitBlockDrained,
    kAwaitAnswer,
    kAwaitLastDrained,
    kSendEot,
    kResendEot,
    kAwaitEotAnswer,
    kFinish,
    kFinished,
  };

  // long_blocks: 1024-byte blocks from the start; streamed: the "G" variant (long blocks too).
  XmodemSender(CommKit& kit, platform::FileSystem& files, ComPort& port, bool long_blocks,
               bool streamed);

  // One step of the engine from its current state.
  StepResult Step();
  // Starts the engine on the session's path name.
  void Restart() { state_ = State::kOpenFile; }
  State state() const { return state_; }
  // Cancels: three CAN, the receiver's echo swallowed; leaves 9902 or the code before it.
  void Cancel();
  // Takes the receiver's start character (NAK, "C" or "G"); false with the code for anything
  // else (9901 for CAN, 9914 otherwise) in code().
  bool AcceptStart(uint8_t c);
  // Switches to 1024-byte blocks.
  void UseLongBlocks();
  // 1K mode from the next file on: 1024-byte blocks, short ones after too many refusals.
  void StartInLongBlocks() {
    one_k_ = true;
    UseLongBlocks();
  }
  // Inside a YMODEM batch the protocol's name stays as the batch set it.
  void JoinBatch() { in_batch_ = true; }
  // A start character the batch already read (a YMODEM-G receiver's one "G" after block 0):
  // the handshake takes it before reading the line.
  void PassStartCharacter(uint8_t c) { start_taken_ = c; }
  bool streaming() const { return streaming_; }
  uint16_t retry_limit() const { return retry_limit_; }
  // One look for the receiver's start character during the handshake: kAccepted once one was
  // taken, kFailed with code() 9901 (CAN) or 2923 (attempts used up), else kWaiting or
  // kCallAgain. "attempts" counts the handshake waits begun and the wrong characters.
  enum class Handshake : uint8_t { kAccepted, kFailed, kWaiting, kCallAgain };
  Handshake AwaitStartCharacter(TickTimer& wait, uint16_t& attempts);
  CommStatus code() const { return code_; }
  void set_code(CommStatus code) { code_ = code; }

  TransferSession& session() { return *session_; }

 private:
  StepResult HandleOpenFile();
  StepResult HandleAwaitStart();
  StepResult HandleReadBlock();
  StepResult HandleAwaitRoom();
  StepResult HandleSendBlock();
  StepResult HandleAwaitBlockDrained();
  StepResult HandleAwaitAnswer();
  StepResult HandleAwaitLastDrained();
  StepResult HandleSendEot();
  StepResult HandleResendEot();
  StepResult HandleAwaitEotAnswer();
  StepResult HandleFinish();
  StepResult HandleFinished();
  using Handler = StepResult (XmodemSender::*)();
  static const Handler kHandlers[];

  void CountBlockSent();
  void Fail(CommStatus code);
  // Moves to state; the step loop goes on with it at once.
  StepResult Go(State state) {
    state_ = state;
    return StepResult::kCallAgain;
  }

  uint8_t start_byte_ = xmodem::kSoh;
  bool one_k_ = false;
  uint16_t retry_limit_ = 5;
  bool streaming_ = false;
  bool in_batch_ = false;
  int16_t start_taken_ = -1;  // none
  std::unique_ptr<TransferSession> session_;
  CommKit& kit_;
  ComPort& port_;
  State state_ = State::kOpenFile;
  CommStatus code_ = status::kOk;  // the send's result so far
  bool succeeded_ = false;
  uint16_t eot_naks_ = 0;
  uint16_t cancels_ = 0;
  uint16_t attempts_ = 0;  // handshake waits begun
  TickTimer wait_;
  bool end_of_file_ = false;
  std::vector<uint8_t> block_;
  uint16_t block_bytes_ = 0;  // data in the block buffer
};

// Builds the sender and its session. On failure reports kNoMemory and leaves x empty.
void InitXmodem(std::unique_ptr<XmodemSender>& x, CommKit& kit, platform::FileSystem& files,
                ComPort& port, bool one_k, bool streaming);
// Sends the first file the session's next-file function yields.
void XmodemSend(XmodemSender& x);
void DoneXmodem(std::unique_ptr<XmodemSender>& x);

// Writes one block: start byte, number, complement, data, then the CRC-16 (high byte first)
// or the 8-bit sum. False when the port refused it.
bool WriteXmodemBlock(TransferSession& session, uint8_t start_byte, uint8_t number,
                      const uint8_t* data, uint16_t length);

}  // namespace comm

#endif  // COMM_XMODEM_H_
