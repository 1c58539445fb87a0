/*
 * Holds what the protocol senders share: finding files by mask, reading them in blocks through a
 * read-ahead buffer, keeping progress figures and driving the protocol's steps. A file goes
 * through OpenFileForSend before ReadFileBlock can deliver data from it, and CloseSendFile or the
 * destructor lets it go. RunSteps repeats the protocol's step and waits for the remote when the
 * step asks for that. Errors are passed on in the kit's status word, so the progress display and
 * the wait put back the code they found there.
 */
#include "comm/transfer_session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "comm/crc.h"
#include "platform/clock.h"

namespace comm {
namespace {

// Indexed by the numeric value of ProtocolKind, so the order must follow that enumeration.
constexpr std::array<std::string_view, 12> kProtocolNames = {
    "Xmodem", "XmodemCRC", "Xmodem1K", "Xmodem1KG", "Ymodem",    "YmodemG",
    "Zmodem", "Kermit",    "Ascii",    "UserProt1", "UserProt2", "UserProt3",
};

// Search attributes of a file to send: anything but a directory.
constexpr uint8_t kAnyFile = 0x2F;
constexpr size_t kCrcChunk = 8192;
constexpr uint32_t kSecondsPerDay = 86400;

bool IsDirectorySeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The length of the directory part of a path, its last separator included.
size_t DirectoryLength(std::string_view path) {
  // i stays one past the character examined, so the unsigned index never drops below 0. For
  // C:\OUT\A.TXT the result is 7.
  for (size_t i = path.size(); i > 0; --i) {
    if (IsDirectorySeparator(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

std::string_view ProtocolName(ProtocolKind kind) {
  size_t index = static_cast<size_t>(kind);
  return index < kProtocolNames.size() ? kProtocolNames[index] : std::string_view();
}

TransferSession::TransferSession(CommKit& kit, platform::FileSystem& files, ComPort& port,
                                 uint16_t options)
    : kit_(kit), files_(files), port_(port), options_(options) {
  // Counts ten line bits to a character, start and stop bit included: 9600 baud gives 960.
  chars_per_second_ = static_cast<uint16_t>(port_.baud() / 10);
  // The session comes in as an argument and is not captured; by default the names come from the
  // file mask.
  next_file_ = [](TransferSession& s, std::string& name) { return s.NextFileFromMask(name); };
}

TransferSession::~TransferSession() { CloseSendFile(); }

void TransferSession::SetFileMask(std::string_view mask) {
  file_mask_ = std::string(mask.substr(0, kMaxPathName));
}

std::string TransferSession::GetFileName() const {
  std::string_view path = path_name_;
  return std::string(path.substr(DirectoryLength(path)).substr(0, kMaxFileName));
}

int32_t TransferSession::BytesTransferred() const {
  int32_t waiting = kit_.OutputCount(port_);
  // Bytes still queued for output are not counted as sent, once at least a block's worth waits.
  // With 4096 written, 2058 waiting, a block length of 1024 and an overhead of 5, two blocks wait
  // with 10 bytes of overhead, so 4096 - 2048 = 2048 bytes are sent.
  if (block_length_ == 0 || waiting < block_length_) return bytes_written_;
  int32_t sent = bytes_written_ - (waiting - (waiting / block_length_) * block_overhead_);
  // The queue figure is an estimate and can exceed what was written, hence the floor at 0.
  return sent > 0 ? sent : 0;
}

int32_t TransferSession::BytesRemaining() const {
  int32_t remaining = file_size_ - BytesTransferred();
  return remaining > 0 ? remaining : 0;
}

void TransferSession::BeginStatus() {
  // Only the outermost of nested calls reports a start. Two nested pairs show start, plain, plain,
  // end.
  ShowStatus(status_nesting_ == 0, false);
  ++status_nesting_;
}

void TransferSession::EndStatus() {
  // An EndStatus without its BeginStatus is ignored, which keeps the nesting count from going
  // negative.
  if (status_nesting_ == 0) return;
  --status_nesting_;
  ShowStatus(false, status_nesting_ == 0);
}

void TransferSession::ShowStatus(bool starting, bool ending) {
  // The status procedure may use the kit and change its status, so the code is kept and put back;
  // the protocol's next step still depends on it.
  CommStatus kept = kit_.status();
  if (kept == status::kHeaderArrived || kept == status::kNoHeaderYet) kit_.set_status(status::kOk);
  if (status_proc_) status_proc_(*this, starting, ending);
  kit_.set_status(kept);
}

void TransferSession::ShowStatusWhenDue(int32_t interval_ticks) {
  if (!status_due_ && !kit_.TimerDone(status_timer_)) return;
  RefreshElapsed();
  ShowStatus(false, false);
  // A negative interval selects the session's own; 0 or more overrides it for this round.
  kit_.StartTimer(status_timer_, interval_ticks >= 0 ? interval_ticks : status_interval_);
  status_due_ = false;
}

void TransferSession::RestartStatusInterval() {
  kit_.StartTimer(status_timer_, status_interval_);
  status_due_ = false;
}

void TransferSession::StartProgress(int32_t size) {
  file_size_ = size;
  bytes_left_ = size;
  bytes_written_ = 0;
  elapsed_ticks_ = 0;
  retries_ = 0;
}

void TransferSession::ResetProgress() {
  // Inside a BeginStatus and EndStatus pair the size survives, so a display still to come can use
  // it.
  if (status_nesting_ == 0) {
    file_size_ = 0;
    bytes_left_ = 0;
  }
  bytes_written_ = 0;
  elapsed_ticks_ = 0;
  retries_ = 0;
  block_number_ = 0;
}

void TransferSession::StartTransferClock() {
  // The longest span a timer takes: it serves as a stopwatch here, read through TicksElapsed.
  kit_.StartTimer(transfer_clock_, kTicksPerDay);
  elapsed_ticks_ = 0;
}

void TransferSession::RefreshElapsed() { elapsed_ticks_ = kit_.TicksElapsed(transfer_clock_); }

bool TransferSession::NextFileFromMask(std::string& name) {
  if (file_mask_.empty()) {
    ReportError(status::kNoFileMask);
    // Leaves the plain code in the status word, whatever form ReportError gave it.
    kit_.set_status(status::kNoFileMask);
    return false;
  }
  // The first call gathers every match and later calls walk through the list. SetFileMask alone
  // does not start a new search.
  if (first_search_) {
    first_search_ = false;
    search_matches_.clear();
    search_next_ = 0;
    uint16_t error = files_.Find(file_mask_, kAnyFile, &search_matches_);
    if (error == platform::dos::kPathNotFound) {
      ReportError(status::kNoMaskDirectory);
      return false;
    }
    if (error == platform::dos::kNoMoreFiles || (error == 0 && search_matches_.empty())) {
      ReportError(status::kNoFileSent);
      return false;
    }
    if (error != 0) return false;
  }
  // The normal end of a batch: false without an error report.
  if (search_next_ >= search_matches_.size()) return false;
  // The matches are joined to the directory of the mask: C:\OUT\*.TXT with the match A.TXT gives
  // C:\OUT\A.TXT.
  std::string directory = file_mask_.substr(0, DirectoryLength(file_mask_));
  name = directory + search_matches_[search_next_++].name;
  if (name.size() > kMaxPathName) name.resize(kMaxPathName);
  return true;
}

void TransferSession::OpenFileForSend() {
  if (file_open_) return;
  if (path_name_.empty()) {
    ReportError(status::kNoFileName);
    return;
  }
  read_ahead_.assign(kReadAheadSize, kPadByte);
  std::unique_ptr<platform::File> opened;
  uint16_t error =
      files_.Open(path_name_, platform::Access::kRead, platform::Share::kDenyNone, &opened);
  int64_t size = 0;
  if (error == 0) error = opened->Size(&size);
  if (error != 0) {
    read_ahead_ = {};
    ReportError(error);
    return;
  }
  // Until this point the local pointer owns the file, so a failure to get its size releases it on
  // return and the session stays closed.
  file_ = std::move(opened);
  file_size_ = static_cast<int32_t>(size);
  bytes_left_ = file_size_;
  ShowStatus(false, false);
  platform::DirEntry entry;
  // DOS date in the high half and time in the low half, the form UnixFileTime takes; 0 when the
  // entry cannot be read.
  file_date_time_ = files_.Stat(path_name_, &entry) == 0
                        ? (static_cast<uint32_t>(entry.dos_date) << 16) | entry.dos_time
                        : 0;
  // An empty window makes the first ReadFileBlock fill the buffer; a leftover end mark from an
  // earlier file would prevent that. file_position_ is not touched, so its value decides where
  // reading begins.
  buffer_start_ = 0;
  buffer_end_ = 0;
  end_of_data_ = 0;
  end_in_buffer_ = false;
  file_open_ = true;
}

// Keeps the buffered bytes still ahead of the file_ position at the front and reads the file_
// behind them; a short read pads with 1Ah and marks where the data ends.
void TransferSession::FillReadAhead() {
  int64_t kept = 0;
  // With a window of 0 to 4096 and the position at 4000, the last 96 bytes move to the front and
  // reading goes on at 4096. The ranges may overlap, hence memmove.
  if (file_position_ >= buffer_start_ && file_position_ < buffer_end_ && !end_in_buffer_) {
    kept = buffer_end_ - file_position_;
    std::memmove(read_ahead_.data(), read_ahead_.data() + (file_position_ - buffer_start_),
                 static_cast<size_t>(kept));
  }
  buffer_start_ = file_position_;
  buffer_end_ = buffer_start_ + static_cast<int64_t>(kReadAheadSize);
  end_in_buffer_ = false;
  size_t wanted = kReadAheadSize - static_cast<size_t>(kept);
  size_t got = 0;
  uint16_t error = file_->Seek(buffer_start_ + kept);
  if (error == 0) error = file_->Read(read_ahead_.data() + kept, wanted, &got);
  if (error != 0) {
    ReportError(error);
    return;
  }
  // A short read is taken as the end of the file. A file ending exactly at the window's end is
  // read in full, and its end is found by the next fill, which gets 0 bytes.
  if (got < wanted) {
    std::fill(read_ahead_.begin() + kept + static_cast<int64_t>(got), read_ahead_.end(), kPadByte);
    end_of_data_ = buffer_start_ + kept + static_cast<int64_t>(got);
    end_in_buffer_ = true;
  }
}

bool TransferSession::ReadFileBlock(uint8_t* block, uint16_t& length) {
  if (!file_open_) {
    length = 0;
    return true;
  }
  // Once the end is in the buffer, a block reaching past the window needs no more reading, just
  // padding. A position before the window forces a refill.
  bool inside =
      file_position_ >= buffer_start_ && (file_position_ + length <= buffer_end_ || end_in_buffer_);
  if (!inside) {
    // Cleared first, so that an error seen after the fill can only come from the fill.
    kit_.set_status(status::kOk);
    FillReadAhead();
    if (kit_.status() != status::kOk) {
      // A read error looks like the end of the file to the caller; the kit's status tells them
      // apart.
      length = 0;
      return true;
    }
  }
  // What the read-ahead holds, then padding beyond it.
  int64_t at = file_position_ - buffer_start_;
  // Clamped to 0 when the position lies beyond the buffer, which makes the block all padding.
  int64_t held = std::clamp<int64_t>(static_cast<int64_t>(kReadAheadSize) - at, 0, length);
  if (held > 0) std::memcpy(block, &read_ahead_[at], static_cast<size_t>(held));
  std::memset(block + held, kPadByte, static_cast<size_t>(length - held));
  // The block is padded to the length asked for, while length becomes the count of real bytes. In
  // a 300-byte file, a 128-byte block at 256 gives 44 and true; in a 256-byte file, the block at
  // 128 gives 128 and true.
  if (end_in_buffer_ && end_of_data_ <= file_position_ + length) {
    length = static_cast<uint16_t>(std::max<int64_t>(0, end_of_data_ - file_position_));
    return true;
  }
  return false;
}

void TransferSession::CloseSendFile() {
  if (!file_open_) return;
  file_.reset();
  read_ahead_ = {};
  file_open_ = false;
}

uint32_t TransferSession::FileCrc32(std::string_view path, int32_t limit) {
  std::unique_ptr<platform::File> crc_file;
  uint16_t error =
      files_.Open(path, platform::Access::kRead, platform::Share::kDenyNone, &crc_file);
  if (error != 0) {
    ReportError(status::ViaPort(error));
    return 0;
  }
  std::vector<uint8_t> chunk;
  try {
    chunk.resize(kCrcChunk);
  } catch (const std::bad_alloc&) {
    ReportError(status::ViaPort(status::kNoMemory));
    return 0;
  }
  uint32_t crc_register = kCrc32Start;
  // A limit of 0 or less takes in the whole file.
  int64_t left = limit > 0 ? limit : INT64_MAX;
  while (left > 0) {
    size_t wanted = static_cast<size_t>(std::min<int64_t>(left, kCrcChunk));
    size_t got = 0;
    error = crc_file->Read(chunk.data(), wanted, &got);
    if (error != 0) {
      ReportError(status::ViaPort(error));
      return 0;
    }
    crc_register = Crc32(chunk.data(), got, crc_register);
    left -= static_cast<int64_t>(got);
    if (got < wanted) break;
  }
  // This is the register as Crc32 leaves it, with no final inversion here. The error returns give
  // 0, so the status has to be looked at too.
  return crc_register;
}

void TransferSession::RunSteps(const std::function<StepResult()>& step) {
  // The destructor ends batching on every way out, exceptions from a step included.
  struct InBatches {
    pc::Machine& machine;
    ~InBatches() { machine.SendInBatches(false); }
  } in_batches{kit_.machine()};
  in_batches.machine.SendInBatches(true);  // the line takes the transfer's output in batches
  for (;;) {
    step_proc_(*this);
    StepResult result = step();
    if (result == StepResult::kFinished) return;
    // Any other result goes straight on to the next step without a wait.
    if (result == StepResult::kWaiting) WaitForRemote();
  }
}

// The remote's answer ends the wait as soon as it is in, not a round of the wait later. Input
// that was already waiting (a state that waits for something else) does not end it.
void TransferSession::WaitForRemote() {
  CommStatus code = kit_.status();  // the step's; looking at the port_ must not change it
  bool was_ready = kit_.InputReady(port_);
  kit_.WaitStep([this, was_ready] { return !was_ready && kit_.InputReady(port_); });
  kit_.set_status(code);
}

void InitTransfer(std::unique_ptr<TransferSession>& session, CommKit& kit,
                  platform::FileSystem& files, ComPort& port, uint16_t options) {
  // The old session goes first, closing its file; if the new one cannot be allocated, the pointer
  // stays null and the status tells why.
  session.reset();
  kit.set_status(status::kOk);
  try {
    session = std::make_unique<TransferSession>(kit, files, port, options);
  } catch (const std::bad_alloc&) {
    kit.ReportError(port, status::kNoMemory);
  }
}

void DoneTransfer(std::unique_ptr<TransferSession>& session) { session.reset(); }

uint32_t UnixFileTime(uint32_t dos_date_time, int32_t zone_offset_hours) {
  // The date word holds years since 1980, month and day in 7, 4 and 5 bits; the time word holds
  // hours, minutes and two-second units in 5, 6 and 5. 0x20216000 is 1 January 1996, 12:00:00.
  uint32_t date = dos_date_time >> 16;
  uint32_t time = dos_date_time & 0xFFFF;
  int year = 1980 + static_cast<int>(date >> 9);
  int month = static_cast<int>((date >> 5) & 0x0F);
  int day = static_cast<int>(date & 0x1F);
  int64_t seconds_of_day = (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
  // The offset is subtracted, so 12:00 with an offset of 1 counts as 11:00.
  int64_t seconds = platform::DaysFromCivil(year, month, day) * kSecondsPerDay + seconds_of_day -
                    static_cast<int64_t>(zone_offset_hours) * 3600;
  return static_cast<uint32_t>(seconds);
}

std::string OctalDigits(uint32_t value) {
  std::string digits(12, '0');
  // Fills from the right and leaves leading zeros: 8 gives 000000000010. A 32-bit value needs at
  // most 11 octal digits, so 12 always hold it.
  for (size_t i = digits.size(); i > 0 && value != 0; --i) {
    digits[i - 1] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  return digits;
}

}  // namespace comm
