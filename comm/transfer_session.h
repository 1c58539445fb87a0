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
class TransferSession {
 public:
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
  void SetStatusProc(StatusProc proc) { status_proc_ = std::move(proc); }
  // Called with a log_event when a file starts, is sent, fails or is skipped.
  void SetLogProc(LogProc proc) { log_proc_ = std::move(proc); }
  // Called before every step of a send.
  void SetStepProc(StepProc proc) { step_proc_ = std::move(proc); }
  // A DOS path with wildcards, cut to kMaxPathName.
  void SetFileMask(std::string_view mask);
  void SetNextFileFunc(NextFileFunc func) { next_file_ = std::move(func); }
  // The current path name without its directory, at most kMaxFileName characters.
  std::string GetFileName() const;
  ProtocolKind GetProtocolKind() const { return kind_; }
  void set_kind(ProtocolKind kind) { kind_ = kind; }

  CommKit& kit() const { return kit_; }
  platform::FileSystem& files() const { return files_; }
  ComPort& port() const { return port_; }
  uint16_t options() const { return options_; }

  // The current file: its path name, size and DOS date, and whether it is open.
  const std::string& path_name() const { return path_name_; }
  void set_path_name(std::string path_name) { path_name_ = std::move(path_name); }
  int32_t file_size() const { return file_size_; }
  void set_file_size(int32_t size) { file_size_ = size; }
  uint32_t file_date_time() const { return file_date_time_; }  // date << 16 | time
  bool file_open() const { return file_open_; }
  // Where the next block is read; the protocols move it as blocks go and the receiver asks.
  int64_t file_position() const { return file_position_; }
  void set_file_position(int64_t position) { file_position_ = position; }

  // The protocol's framing and limits.
  uint8_t check_kind() const { return check_kind_; }
  void set_check_kind(uint8_t kind) { check_kind_ = kind; }
  uint16_t block_length() const { return block_length_; }
  void set_block_length(uint16_t length) { block_length_ = length; }
  uint16_t block_overhead() const { return block_overhead_; }  // framing bytes per block
  void set_block_overhead(uint16_t overhead) { block_overhead_ = overhead; }
  uint16_t block_number() const { return block_number_; }
  void set_block_number(uint16_t number) { block_number_ = number; }
  uint16_t handshake_wait() const { return handshake_wait_; }  // ticks
  void set_handshake_wait(uint16_t ticks) { handshake_wait_ = ticks; }
  uint16_t handshake_retry_limit() const { return handshake_retry_limit_; }
  uint16_t transmit_timeout() const { return transmit_timeout_; }  // ticks
  void set_transmit_timeout(uint16_t ticks) { transmit_timeout_ = ticks; }
  uint16_t chars_per_second() const { return chars_per_second_; }  // the line's baud div 10
  uint16_t status_interval() const { return status_interval_; }    // ticks

  // Retries of the current exchange, and every error of the send.
  uint16_t retries() const { return retries_; }
  uint16_t total_errors() const { return total_errors_; }
  void ResetRetries() { retries_ = 0; }
  // A timeout, refusal or bad answer: count retries against the limit and one error.
  void CountRetry(uint16_t count = 1) {
    retries_ = static_cast<uint16_t>(retries_ + count);
    ++total_errors_;
  }
  // An error that is not retried as such (a damaged header, a position asked again).
  void CountError() { ++total_errors_; }

  // Progress, counting what still waits in the output ring as not yet sent.
  int32_t BytesTransferred() const;
  int32_t BytesRemaining() const;
  // The raw progress: bytes handed to the port, and the bytes of the file still to go.
  int32_t bytes_written() const { return bytes_written_; }
  int32_t bytes_left() const { return bytes_left_; }
  int32_t elapsed_ticks() const { return elapsed_ticks_; }
  void SetProgress(int32_t written, int32_t left) {
    bytes_written_ = written;
    bytes_left_ = left;
  }
  // Count bytes handed to the port.
  void CountWritten(int32_t count) {
    bytes_written_ += count;
    bytes_left_ = bytes_left_ > count ? bytes_left_ - count : 0;
  }
  // The output is about to be cleared: what still waits in the ring was never sent.
  void DropUnsent() { bytes_written_ = BytesTransferred(); }
  // A new thing to send of size bytes: its progress, time and retries start from nothing.
  void StartProgress(int32_t size);

  // The status discipline. BeginStatus once when a send starts, EndStatus once at its end;
  // the status procedure is called with starting only on the outermost begin and ending only
  // on the outermost end. A status procedure never sees the Zmodem-internal codes.
  void BeginStatus();
  void EndStatus();
  // One more level of status without a call: the matching EndStatus takes it back.
  void NestStatus() { ++status_nesting_; }
  void ShowStatus(bool starting, bool ending);
  // ShowStatus(false, false) when the status is due or the interval ran out; then the
  // interval restarts (with the given ticks, the session's interval by default).
  void ShowStatusWhenDue(int32_t interval_ticks = -1);
  // The next ShowStatusWhenDue shows the status.
  void MarkStatusDue() { status_due_ = true; }
  // The status interval starts again, nothing due.
  void RestartStatusInterval();
  void ResetProgress();
  // Starts the clock of the current file; RefreshElapsed copies its ticks into elapsed_ticks.
  void StartTransferClock();
  void RefreshElapsed();
  // Through the installed log procedure.
  void Log(uint8_t event) { log_proc_(*this, event); }

  // The next path name to send, through the installed next-file function.
  bool NextFile(std::string& name) { return next_file_ && next_file_(*this, name); }
  // The default next-file function: the files matching the mask, in name order.
  bool NextFileFromMask(std::string& name);
  // The mask's search starts again from its first file.
  void RestartSearch() { first_search_ = true; }

  // The default file reader. OpenFileForSend opens path_name and sets the size, bytes
  // remaining and date; errors are reported with their own number. ReadFileBlock reads through
  // an 8192-byte read-ahead buffer; at the end of the data it returns true with length cut to
  // the bytes that remain, the rest of the block being 1Ah. The caller advances file_position.
  void OpenFileForSend();
  bool ReadFileBlock(uint8_t* block, uint16_t& length);
  void CloseSendFile();
  // Through the installed reader procedures.
  void PrepareFile() { prepare_file_(*this); }
  bool ReadBlock(uint8_t* block, uint16_t& length) { return read_block_(*this, block, length); }
  void FinishFile() { finish_file_(*this); }

  // The CRC-32 register (starting FFFFFFFFh, not inverted at the end) of the first limit bytes
  // of a file, 0 meaning the whole file. Errors: kViaPort + the DOS error, reported on the port.
  uint32_t FileCrc32(std::string_view path, int32_t limit);

  // Raises a code through the session's port.
  void ReportError(CommStatus code) { kit_.ReportError(port_, code); }
  CommStatus status() const { return kit_.status(); }
  void set_status(CommStatus code) { kit_.set_status(code); }

  // Runs a protocol's steps: the step procedure, then one step, until a step reports
  // kFinished; after a step that waits for the remote the kit waits one round.
  void RunSteps(const std::function<StepResult()>& step);
  // One round of waiting after a step that waits: until input arrives or a while passes.
  void WaitForRemote();

 private:
  void FillReadAhead();

  CommKit& kit_;
  platform::FileSystem& files_;
  ComPort& port_;
  ProtocolKind kind_ = ProtocolKind::kXmodem;
  int32_t file_size_ = 0;
  uint32_t file_date_time_ = 0;  // DOS packed: date << 16 | time
  StatusProc status_proc_;
  uint8_t check_kind_ = check_kind::kNone;
  uint16_t handshake_wait_ = 182;  // ticks, 10 seconds
  uint16_t handshake_retry_limit_ = 10;
  uint16_t block_length_ = 128;
  uint16_t block_number_ = 0;
  uint16_t options_ = 0;
  uint16_t transmit_timeout_ = 1092;  // ticks, 60 seconds
  std::string path_name_;
  NextFileFunc next_file_;
  std::vector<platform::DirEntry> search_matches_;  // the mask's search record
  size_t search_next_ = 0;
  std::string file_mask_;
  bool first_search_ = true;
  LogProc log_proc_ = [](TransferSession&, uint8_t) {};
  StepProc step_proc_ = [](TransferSession&) {};
  int32_t bytes_left_ = 0;
  int32_t bytes_written_ = 0;  // as handed to the port
  uint16_t retries_ = 0;
  uint16_t total_errors_ = 0;
  TickTimer transfer_clock_;
  int32_t elapsed_ticks_ = 0;
  uint8_t status_nesting_ = 0;
  uint16_t chars_per_second_ = 0;  // the line's baud rate div 10
  uint16_t block_overhead_ = 0;    // framing bytes per block
  TickTimer status_timer_;
  bool status_due_ = false;
  uint16_t status_interval_ = 91;  // ticks, 5 seconds
  PrepareFileProc prepare_file_ = [](TransferSession& s) { s.OpenFileForSend(); };
  ReadBlockProc read_block_ = [](TransferSession& s, uint8_t* block, uint16_t& length) {
    return s.ReadFileBlock(block, length);
  };
  FinishFileProc finish_file_ = [](TransferSession& s) { s.CloseSendFile(); };

  // The open file and its read-ahead buffer.
  std::unique_ptr<platform::File> file_;
  std::vector<uint8_t> read_ahead_;  // kReadAheadSize bytes while a file is open
  int64_t buffer_start_ = 0;         // file offset of read_ahead_[0]
  int64_t buffer_end_ = 0;           // file offset after the buffer's last byte
  int64_t file_position_ = 0;
  int64_t end_of_data_ = 0;
  bool end_in_buffer_ = false;
  bool file_open_ = false;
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
