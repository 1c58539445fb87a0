#ifndef COMM_TRANSFER_SESSION_H_
#define COMM_TRANSFER_SESSION_H_

// The common record of a file send and the framework every protocol of the kit builds on.
//
//   std::unique_ptr<TransferSession> session;
//   InitTransfer(session, kit, files, *port, 0);
//   session->SetStatusProc([](TransferSession& s, bool starting, bool ending) { ... });
//   session->SetFileMask("RECEIPT.1");
//   ... a protocol's send loop: NextFile, OpenFileForSend, ReadFileBlock, CloseSendFile ...
//   DoneTransfer(session);

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comm/comm_kit.h"
#include "comm/status.h"
#include "comm/timer.h"
#include "platform/files.h"

namespace comm {

// Which protocol a session runs; the names are what status displays print.
enum class ProtocolKind : uint8_t {
  kXmodem = 0,
  kXmodemCrc = 1,
  kXmodem1K = 2,
  kXmodem1KG = 3,
  kYmodem = 4,
  kYmodemG = 5,
  kZmodem = 6,
  kKermit = 7,
  kAscii = 8,
  kUserProt1 = 9,
  kUserProt2 = 10,
  kUserProt3 = 11,
};
// "Xmodem", "XmodemCRC", ... (at most 10 characters).
std::string_view ProtocolName(ProtocolKind kind);

// Results of the file-transfer protocols, left in the kit's status word.
namespace status {
constexpr CommStatus kNoFileName = 2;         // the path name to send is empty
constexpr CommStatus kDiskWriteError = 101;   // receiving only
constexpr CommStatus kStartCancelled = 9901;  // CAN while waiting for the start character
constexpr CommStatus kCancelled = 9902;       // by the remote or the local abort function
constexpr CommStatus kNoMaskDirectory = 9905;
constexpr CommStatus kNoFileSent = 9906;     // nothing matched, or nothing was sent
constexpr CommStatus kSendComplete = 9908;   // internal: never left in the status word
constexpr CommStatus kBatchStarting = 9909;  // the first status call of a YMODEM batch
constexpr CommStatus kUnexpectedAnswer = 9914;
constexpr CommStatus kHeaderCrcError = 9915;
constexpr CommStatus kNoFileMask = 9916;
constexpr CommStatus kTooManyRetries = 9920;
// Shown to the status procedure, then cleared; the front end's result for a skipped file.
constexpr CommStatus kFileSkipped = 9930;
constexpr CommStatus kNoHandshake = 9934;
constexpr CommStatus kOutputRingTooSmall = 9936;
// Zmodem's header receiver, internal: never shown to a status procedure.
constexpr CommStatus kHeaderArrived = 9937;
constexpr CommStatus kNoHeaderYet = 9938;
// An operating-system error n while computing a file CRC is kViaPort + n.
}  // namespace status

// How blocks are checked.
namespace check_kind {
constexpr uint8_t kNone = 0;
constexpr uint8_t kChecksum = 1;
constexpr uint8_t kCrc16 = 3;
constexpr uint8_t kCrc32 = 4;
}  // namespace check_kind

// Session options.
namespace transfer_option {
constexpr uint16_t kSendFullPath = 0x0001;   // Zmodem, Ymodem: the whole path, not name.ext
constexpr uint16_t kCtrlZEndsText = 0x8000;  // ASCII: a 1Ah byte ends the file
}  // namespace transfer_option

// Events of the log procedure.
namespace log_event {
constexpr uint8_t kFileStarted = 4;
constexpr uint8_t kFileSent = 5;
constexpr uint8_t kFileFailed = 6;
constexpr uint8_t kFileSkipped = 7;
}  // namespace log_event

// What one step of a protocol's send loop returns.
enum class StepResult : uint8_t { kCallAgain = 0, kWaiting = 1, kFinished = 2 };

// The longest path name and file mask a session keeps.
constexpr size_t kMaxPathName = 79;
// GetFileName's longest result.
constexpr size_t kMaxFileName = 64;
// The read-ahead buffer of the file reader.
constexpr size_t kReadAheadSize = 8192;
// The padding of a block past the end of the data.
constexpr uint8_t kPadByte = 0x1A;

// The state of one file send shared by every protocol: the port, the current file and where it
// stands, counters for the status display, time and retry limits, and the replaceable
// procedures. "kit", "files" and "port" must outlive the session.
struct TransferSession {
  using StatusProc = std::function<void(TransferSession&, bool starting, bool ending)>;
  using NextFileFunc = std::function<bool(TransferSession&, std::string& name)>;
  using LogProc = std::function<void(TransferSession&, uint8_t event)>;
  using StepProc = std::function<void(TransferSession&)>;
  using PrepareFileProc = std::function<void(TransferSession&)>;
  // Reads up to length bytes at the file position into block; true at the end of the file.
  using ReadBlockProc = std::function<bool(TransferSession&, uint8_t* block, uint16_t& length)>;
  using FinishFileProc = std::function<void(TransferSession&)>;

  TransferSession(CommKit& kit, platform::FileSystem& files, ComPort& port, uint16_t options);
  ~TransferSession();
  TransferSession(const TransferSession&) = delete;
  TransferSession& operator=(const TransferSession&) = delete;

  // Configuration by the caller.
  void SetStatusProc(StatusProc proc) { status_proc = std::move(proc); }
  // A DOS path with wildcards, cut to kMaxPathName.
  void SetFileMask(std::string_view mask);
  void SetNextFileFunc(NextFileFunc func) { next_file = std::move(func); }
  // The current path name without its directory, at most kMaxFileName characters.
  std::string GetFileName() const;
  ProtocolKind GetProtocolKind() const { return kind; }

  // Progress, counting what still waits in the output ring as not yet sent.
  int32_t BytesTransferred() const;
  int32_t BytesRemaining() const;

  // The status discipline. BeginStatus once when a send starts, EndStatus once at its end;
  // the status procedure is called with starting only on the outermost begin and ending only
  // on the outermost end. A status procedure never sees the Zmodem-internal codes.
  void BeginStatus();
  void EndStatus();
  void ShowStatus(bool starting, bool ending);
  // ShowStatus(false, false) when the status is due or the interval ran out; then the
  // interval restarts (with the given ticks, the session's interval by default).
  void ShowStatusWhenDue(int32_t interval_ticks = -1);
  void ResetProgress();
  // Starts the clock of the current file; RefreshElapsed copies its ticks into elapsed_ticks.
  void StartTransferClock();
  void RefreshElapsed();

  // The next path name to send, through the installed next-file function.
  bool NextFile(std::string& name) { return next_file && next_file(*this, name); }
  // The default next-file function: the files matching the mask, in name order.
  bool NextFileFromMask(std::string& name);

  // The default file reader. OpenFileForSend opens path_name and sets the size, bytes
  // remaining and date; errors are reported with their own number. ReadFileBlock reads through
  // an 8192-byte read-ahead buffer; at the end of the data it returns true with length cut to
  // the bytes that remain, the rest of the block being 1Ah. The caller advances file_position.
  void OpenFileForSend();
  bool ReadFileBlock(uint8_t* block, uint16_t& length);
  void CloseSendFile();
  // Through the installed reader procedures.
  void PrepareFile() { prepare_file(*this); }
  bool ReadBlock(uint8_t* block, uint16_t& length) { return read_block(*this, block, length); }
  void FinishFile() { finish_file(*this); }

  // The CRC-32 register (starting FFFFFFFFh, not inverted at the end) of the first limit bytes
  // of a file, 0 meaning the whole file. Errors: kViaPort + the DOS error, reported on the port.
  uint32_t FileCrc32(std::string_view path, int32_t limit);

  // Raises a code through the session's port.
  void ReportError(CommStatus code) { kit.ReportError(port, code); }
  CommStatus status() const { return kit.status(); }
  void set_status(CommStatus code) { kit.set_status(code); }

  // Runs a protocol's steps: the step procedure, then one step, until a step reports
  // kFinished; after a step that waits for the remote the kit waits one round.
  void RunSteps(const std::function<StepResult()>& step);
  // One round of waiting after a step that waits: until input arrives or a while passes.
  void WaitForRemote();

  CommKit& kit;
  platform::FileSystem& files;
  ComPort& port;
  ProtocolKind kind = ProtocolKind::kXmodem;
  int32_t file_size = 0;
  uint32_t file_date_time = 0;  // DOS packed: date << 16 | time
  StatusProc status_proc;
  uint32_t crc = 0;
  uint8_t check_kind = check_kind::kNone;
  uint16_t handshake_wait = 182;  // ticks, 10 seconds
  uint16_t handshake_retry_limit = 10;
  uint16_t block_length = 128;
  uint16_t block_number = 0;
  uint16_t options = 0;
  uint16_t transmit_timeout = 1092;  // ticks, 60 seconds
  std::string path_name;
  NextFileFunc next_file;
  std::vector<platform::DirEntry> search_matches;  // the mask's search record
  size_t search_next = 0;
  std::string file_mask;
  bool first_search = true;
  LogProc log_proc = [](TransferSession&, uint8_t) {};
  StepProc step_proc = [](TransferSession&) {};
  int32_t bytes_remaining = 0;
  int32_t bytes_transferred = 0;  // as handed to the port
  uint16_t retries = 0;
  uint16_t total_errors = 0;
  TickTimer transfer_clock;
  int32_t elapsed_ticks = 0;
  uint8_t status_nesting = 0;
  uint16_t chars_per_second = 0;  // the line's baud rate div 10
  uint16_t block_overhead = 0;    // framing bytes per block
  TickTimer status_timer;
  bool status_due = false;
  uint16_t status_interval = 91;  // ticks, 5 seconds
  PrepareFileProc prepare_file = [](TransferSession& s) { s.OpenFileForSend(); };
  ReadBlockProc read_block = [](TransferSession& s, uint8_t* block, uint16_t& length) {
    return s.ReadFileBlock(block, length);
  };
  FinishFileProc finish_file = [](TransferSession& s) { s.CloseSendFile(); };

  // The open file and its read-ahead buffer.
  std::unique_ptr<platform::File> file;
  std::vector<uint8_t> read_ahead;  // kReadAheadSize bytes while a file is open
  int64_t buffer_start = 0;         // file offset of read_ahead[0]
  int64_t buffer_end = 0;           // file offset after the buffer's last byte
  int64_t file_position = 0;
  int64_t end_of_data = 0;
  bool end_in_buffer = false;
  bool file_open = false;

 private:
  void FillReadAhead();
};

// Builds a session with the defaults. On failure reports kNoMemory and leaves session empty.
void InitTransfer(std::unique_ptr<TransferSession>& session, CommKit& kit,
                  platform::FileSystem& files, ComPort& port, uint16_t options);
void DoneTransfer(std::unique_ptr<TransferSession>& session);

// Seconds since 1 January 1970 00:00 of a DOS packed date and time taken as local time, less
// the kit's time-zone offset in hours.
uint32_t UnixFileTime(uint32_t dos_date_time, int32_t zone_offset_hours = 0);
// Exactly 12 octal digits with leading zeros.
std::string OctalDigits(uint32_t value);

}  // namespace comm

#endif  // COMM_TRANSFER_SESSION_H_
