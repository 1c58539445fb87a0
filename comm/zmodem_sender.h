#ifndef COMM_ZMODEM_SENDER_H_
#define COMM_ZMODEM_SENDER_H_

// The kit's ZMODEM sender: offers the files of its session's next-file function to a ZMODEM
// receiver and sends them in CRC-checked subpackets.
//
//   std::unique_ptr<ZmodemSender> z;
//   InitZmodem(z, kit, files, *port);
//   if (kit.status() != 0) ... cannot send on this port ...
//   z->session().SetStatusProc(...);
//   z->session().SetFileMask("RECEIPT.1");
//   ZmodemSend(*z);  // kit.status(): 0, or why the send failed
//   DoneZmodem(z);

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "comm/comm_kit.h"
#include "comm/transfer_session.h"
#include "comm/zmodem_frame.h"
#include "comm/zmodem_header_reader.h"
#include "platform/files.h"

namespace comm {

// The ZMODEM sender of one transfer and the session it owns.
class ZmodemSender {
 public:
  // The send states, one handler each.
  enum class State : uint8_t {
    kStart,            // "rz" CR and ZRQINIT
    kAwaitInit,        // waiting for ZRINIT
    kNextFile,         // open the next file
    kSendFile,         // ZFILE and its data
    kAwaitFileAnswer,  // ZRPOS, ZSKIP or ZCRC
    kStartData,        // ZDATA at the file position
    kBuildSubpacket,   // read and escape the next block
    kSendSubpacket,    // queue it when there is room; headers from the receiver
    kSendEof,          // ZEOF
    kDrainAfterEof,    // wait for the output to leave
    kAwaitEofAnswer,   // ZRINIT for the next file, or ZRPOS
    kSendFin,          // ZFIN
    kAwaitFin,         // the receiver's ZFIN, answered "OO"
    kFailed,           // close the file of a failed send
    kClose,            // end the session
    kFinished,
  };

  // Use InitZmodem.
  explicit ZmodemSender(std::unique_ptr<TransferSession> session);

  TransferSession& session() { return *session_; }
  State state() const { return state_; }
  // When set, ZFILE asks the receiver to resume the file (ZCRESUM).
  void set_resume(bool resume) { resume_ = resume; }

  // One state's work; what the send loop makes of it.
  StepResult Step();
  // Readies a send: the first step then starts it.
  void Restart();

 private:
  // What a look for the receiver's header found.
  enum class Wait : uint8_t { kHeader, kNone, kTimeout, kBadHeader, kCancelled };

  StepResult HandleStart();
  StepResult HandleAwaitInit();
  void AnswerInit();  // the receiver's answer to ZRQINIT
  StepResult HandleNextFile();
  StepResult HandleSendFile();
  StepResult HandleAwaitFileAnswer();
  void AnswerFileOffer();  // the receiver's answer to ZFILE
  StepResult HandleStartData();
  StepResult HandleBuildSubpacket();
  StepResult HandleSendSubpacket();
  StepResult HandleSendEof();
  StepResult HandleDrainAfterEof();
  StepResult HandleAwaitEofAnswer();
  StepResult HandleSendFin();
  StepResult HandleAwaitFin();
  StepResult HandleFailed();
  StepResult HandleClose();
  StepResult HandleFinished();
  using Handler = StepResult (ZmodemSender::*)();
  static const Handler kHandlers[];

  // Takes waiting input until a header is complete: kHeader with it in received_ (status
  // 9937), kNone with 9938, or kTimeout with 2923 when the header wait ran out. kBadHeader
  // leaves 9915 and counts an error; kCancelled (five cancels) leaves 9902.
  Wait TakeHeader();
  // A wait with retries for a header: true when one arrived for the state to handle. Else
  // result says what the step returns: a timeout or bad header resends (through resend) until
  // the retries run out, then the send fails with give_up; a cancel fails it at once.
  bool AwaitHeader(StepResult& result, CommStatus give_up, void (ZmodemSender::*resend)());
  // A state's retried wait (AwaitHeader) whose header answer handles.
  StepResult RetriedWait(CommStatus give_up, void (ZmodemSender::*resend)(),
                         void (ZmodemSender::*answer)());
  // Goes to state to wait for the receiver's answer to what was just sent: retries counted
  // from 0, the handshake wait.
  StepResult AwaitAnswer(State state);
  void StartHeaderWait(int32_t ticks);
  // Counts a timeout or a bad header; true while the retries stay within limit.
  bool Retry(uint16_t limit);
  // Bytes to the line: waits (up to the transmit timeout) for room for all of them.
  void Write(const std::vector<uint8_t>& bytes);
  void SendHexHeader(uint8_t type, const std::array<uint8_t, 4>& data);
  void SendHexHeader(uint8_t type) { SendHexHeader(type, header_data_); }
  void SendBinaryHeader(uint8_t type, const std::array<uint8_t, 4>& data);
  void SendPositionHeader(uint8_t type, bool binary);
  void SendZrqinit();
  void SendZfile();
  void BuildZfileData();
  // Moves the file position to where the receiver asks.
  void Reposition(uint32_t position);
  // True when the escaped subpacket and some more fit in the output ring.
  bool RoomForSubpacket();
  void QueueSubpacket();
  // Stops the receiver: clears the output, writes the cancel sequence; status 9902.
  void Cancel();
  // Moves to state; the step loop goes on with it at once.
  StepResult Go(State state) {
    state_ = state;
    return StepResult::kCallAgain;
  }

  std::unique_ptr<TransferSession> session_;
  CommKit& kit_;
  ComPort& port_;

  bool crc32_allowed_ = true;  // from the receiver's ZRINIT
  bool resume_ = false;
  State state_ = State::kStart;
  zmodem::HeaderReader reader_;
  TickTimer header_wait_;
  bool end_of_file_ = false;  // the last block read ended the file
  zmodem::EndCode end_code_ = zmodem::kZcrcg;
  zmodem::Header received_;
  bool file_started_ = false;  // a file of this run was begun
  CommStatus last_status_ = 0;
  bool shrunk_ = false;  // block length halved after a ZRPOS
  uint8_t good_since_shrink_ = 0;
  bool ack_asked_ = false;         // the last subpacket was a ZCRCW
  bool awaiting_ack_ = false;      // a ZCRCW went out: no more data until its ZACK
  bool subpacket_queued_ = false;  // the subpacket built has gone to the port
  std::array<uint8_t, 1024> data_{};
  uint16_t data_length_ = 0;
  std::vector<uint8_t> escaped_;  // the subpacket as it goes to the line
  std::vector<uint8_t> frame_;    // a header as it goes to the line
  uint16_t receiver_buffer_ = 0;  // 0: no limit
  uint32_t window_count_ = 0;     // bytes sent since the last ZDATA or ZRPOS
  std::array<uint8_t, 4> header_data_{};
  CommStatus result_ = 0;    // the outcome when the session is closed with ZFIN
  zmodem::Escaper escaper_;  // knows the last byte written
};

// Builds a sender and its session on a port. Status 8 when memory runs out, 19936 when the
// port's output ring cannot hold a whole subpacket; z stays empty then.
void InitZmodem(std::unique_ptr<ZmodemSender>& z, CommKit& kit, platform::FileSystem& files,
                ComPort& port);
void DoneZmodem(std::unique_ptr<ZmodemSender>& z);
// Sends every file the session's next-file function gives; leaves 0 or the failure code.
void ZmodemSend(ZmodemSender& z);

}  // namespace comm

#endif  // COMM_ZMODEM_SENDER_H_
