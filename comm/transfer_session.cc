#include "comm/transfer_session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "comm/crc.h"
#include "platform/clock.h"

namespace comm {
namespace {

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
    : kit(kit), files(files), port(port), options(options) {
  chars_per_second = static_cast<uint16_t>(port.baud / 10);
  next_file = [](TransferSession& s, std::string& name) { return s.NextFileFromMask(name); };
}

TransferSession::~TransferSession() { CloseSendFile(); }

void TransferSession::SetFileMask(std::string_view mask) {
  file_mask = std::string(mask.substr(0, kMaxPathName));
}

std::string TransferSession::GetFileName() const {
  std::string_view path = path_name;
  return std::string(path.substr(DirectoryLength(path)).substr(0, kMaxFileName));
}

int32_t TransferSession::BytesTransferred() const {
  int32_t waiting = kit.OutputCount(port);
  if (block_length == 0 || waiting < block_length) return bytes_transferred;
  int32_t sent = bytes_transferred - (waiting - (waiting / block_length) * block_overhead);
  return sent > 0 ? sent : 0;
}

int32_t TransferSession::BytesRemaining() const {
  int32_t remaining = file_size - BytesTransferred();
  return remaining > 0 ? remaining : 0;
}

void TransferSession::BeginStatus() {
  ShowStatus(status_nesting == 0, false);
  ++status_nesting;
}

void TransferSession::EndStatus() {
  if (status_nesting == 0) return;
  --status_nesting;
  ShowStatus(false, status_nesting == 0);
}

void TransferSession::ShowStatus(bool starting, bool ending) {
  CommStatus kept = kit.status();
  if (kept == status::kHeaderArrived || kept == status::kNoHeaderYet) kit.set_status(status::kOk);
  if (status_proc) status_proc(*this, starting, ending);
  kit.set_status(kept);
}

void TransferSession::ShowStatusWhenDue(int32_t interval_ticks) {
  if (!status_due && !kit.TimerDone(status_timer)) return;
  RefreshElapsed();
  ShowStatus(false, false);
  kit.StartTimer(status_timer, interval_ticks >= 0 ? interval_ticks : status_interval);
  status_due = false;
}

void TransferSession::ResetProgress() {
  if (status_nesting == 0) {
    file_size = 0;
    bytes_remaining = 0;
  }
  bytes_transferred = 0;
  elapsed_ticks = 0;
  retries = 0;
  block_number = 0;
}

void TransferSession::StartTransferClock() {
  kit.StartTimer(transfer_clock, kTicksPerDay);
  elapsed_ticks = 0;
}

void TransferSession::RefreshElapsed() { elapsed_ticks = kit.TicksElapsed(transfer_clock); }

bool TransferSession::NextFileFromMask(std::string& name) {
  if (file_mask.empty()) {
    ReportError(status::kNoFileMask);
    kit.set_status(status::kNoFileMask);
    return false;
  }
  if (first_search) {
    first_search = false;
    search_matches.clear();
    search_next = 0;
    uint16_t error = files.Find(file_mask, kAnyFile, &search_matches);
    if (error == platform::dos::kPathNotFound) {
      ReportError(status::kNoMaskDirectory);
      return false;
    }
    if (error == platform::dos::kNoMoreFiles || (error == 0 && search_matches.empty())) {
      ReportError(status::kNoFileSent);
      return false;
    }
    if (error != 0) return false;
  }
  if (search_next >= search_matches.size()) return false;
  std::string directory = file_mask.substr(0, DirectoryLength(file_mask));
  name = directory + search_matches[search_next++].name;
  if (name.size() > kMaxPathName) name.resize(kMaxPathName);
  return true;
}

void TransferSession::OpenFileForSend() {
  if (file_open) return;
  if (path_name.empty()) {
    ReportError(status::kNoFileName);
    return;
  }
  read_ahead.assign(kReadAheadSize, kPadByte);
  std::unique_ptr<platform::File> opened;
  uint16_t error =
      files.Open(path_name, platform::Access::kRead, platform::Share::kDenyNone, &opened);
  int64_t size = 0;
  if (error == 0) error = opened->Size(&size);
  if (error != 0) {
    read_ahead = {};
    ReportError(error);
    return;
  }
  file = std::move(opened);
  file_size = static_cast<int32_t>(size);
  bytes_remaining = file_size;
  ShowStatus(false, false);
  platform::DirEntry entry;
  file_date_time = files.Stat(path_name, &entry) == 0
                       ? (static_cast<uint32_t>(entry.dos_date) << 16) | entry.dos_time
                       : 0;
  buffer_start = 0;
  buffer_end = 0;
  end_of_data = 0;
  end_in_buffer = false;
  file_open = true;
}

// Keeps the buffered bytes still ahead of the file position at the front and reads the file
// behind them; a short read pads with 1Ah and marks where the data ends.
void TransferSession::FillReadAhead() {
  int64_t kept = 0;
  if (file_position >= buffer_start && file_position < buffer_end && !end_in_buffer) {
    kept = buffer_end - file_position;
    std::memmove(read_ahead.data(), read_ahead.data() + (file_position - buffer_start),
                 static_cast<size_t>(kept));
  }
  buffer_start = file_position;
  buffer_end = buffer_start + kReadAheadSize;
  end_in_buffer = false;
  size_t wanted = kReadAheadSize - static_cast<size_t>(kept);
  size_t got = 0;
  uint16_t error = file->Seek(buffer_start + kept);
  if (error == 0) error = file->Read(read_ahead.data() + kept, wanted, &got);
  if (error != 0) {
    ReportError(error);
    return;
  }
  if (got < wanted) {
    std::fill(read_ahead.begin() + kept + static_cast<int64_t>(got), read_ahead.end(), kPadByte);
    end_of_data = buffer_start + kept + static_cast<int64_t>(got);
    end_in_buffer = true;
  }
}

bool TransferSession::ReadFileBlock(uint8_t* block, uint16_t& length) {
  if (!file_open) {
    length = 0;
    return true;
  }
  bool inside =
      file_position >= buffer_start && (file_position + length <= buffer_end || end_in_buffer);
  if (!inside) {
    kit.set_status(status::kOk);
    FillReadAhead();
    if (kit.status() != status::kOk) {
      length = 0;
      return true;
    }
  }
  // What the read-ahead holds, then padding beyond it.
  int64_t at = file_position - buffer_start;
  int64_t held = std::clamp<int64_t>(static_cast<int64_t>(kReadAheadSize) - at, 0, length);
  if (held > 0) std::memcpy(block, &read_ahead[at], static_cast<size_t>(held));
  std::memset(block + held, kPadByte, static_cast<size_t>(length - held));
  if (end_in_buffer && end_of_data <= file_position + length) {
    length = static_cast<uint16_t>(std::max<int64_t>(0, end_of_data - file_position));
    return true;
  }
  return false;
}

void TransferSession::CloseSendFile() {
  if (!file_open) return;
  file.reset();
  read_ahead = {};
  file_open = false;
}

uint32_t TransferSession::FileCrc32(std::string_view path, int32_t limit) {
  std::unique_ptr<platform::File> crc_file;
  uint16_t error = files.Open(path, platform::Access::kRead, platform::Share::kDenyNone, &crc_file);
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
  return crc_register;
}

void TransferSession::RunSteps(const std::function<StepResult()>& step) {
  struct InBatches {
    pc::Machine& machine;
    ~InBatches() { machine.SendInBatches(false); }
  } in_batches{kit.machine()};
  in_batches.machine.SendInBatches(true);  // the line takes the transfer's output in batches
  for (;;) {
    step_proc(*this);
    StepResult result = step();
    if (result == StepResult::kFinished) return;
    if (result == StepResult::kWaiting) WaitForRemote();
  }
}

// The remote's answer ends the wait as soon as it is in, not a round of the wait later. Input
// that was already waiting (a state that waits for something else) does not end it.
void TransferSession::WaitForRemote() {
  CommStatus code = kit.status();  // the step's; looking at the port must not change it
  bool was_ready = kit.InputReady(port);
  kit.WaitStep([this, was_ready] { return !was_ready && kit.InputReady(port); });
  kit.set_status(code);
}

void InitTransfer(std::unique_ptr<TransferSession>& session, CommKit& kit,
                  platform::FileSystem& files, ComPort& port, uint16_t options) {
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
  uint32_t date = dos_date_time >> 16;
  uint32_t time = dos_date_time & 0xFFFF;
  int year = 1980 + static_cast<int>(date >> 9);
  int month = static_cast<int>((date >> 5) & 0x0F);
  int day = static_cast<int>(date & 0x1F);
  int64_t seconds_of_day = (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
  int64_t seconds = platform::DaysFromCivil(year, month, day) * kSecondsPerDay + seconds_of_day -
                    static_cast<int64_t>(zone_offset_hours) * 3600;
  return static_cast<uint32_t>(seconds);
}

std::string OctalDigits(uint32_t value) {
  std::string digits(12, '0');
  for (size_t i = digits.size(); i > 0 && value != 0; --i) {
    digits[i - 1] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  return digits;
}

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace comm
