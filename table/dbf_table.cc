#include "table/dbf_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/letter_case.h"
#include "platform/run_time_error.h"
#include "table/day_number.h"
#include "table/table_errors.h"

namespace table {
namespace {

// The structure is read with the header in one read of this many bytes (more only for a table
// of over 120 fields).
constexpr size_t kStructureRead = 4096;

// Runs an action when the scope is left, however it is left.
template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (armed_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  // Runs the action now instead of at the end of the scope.
  void RunNow() {
    if (armed_) action_();
    armed_ = false;
  }

 private:
  Action action_;
  bool armed_ = true;
};

std::string LookupName(std::string_view field_name) {
  size_t end = field_name.find_last_not_of(' ');
  std::string name(field_name.substr(0, end == std::string_view::npos ? 0 : end + 1));
  for (char& c : name) c = platform::Upper(c);
  return name;
}

// The name in a descriptor: up to its first zero byte, at most 11 characters.
std::string DescriptorName(const uint8_t* descriptor) {
  const uint8_t* end = std::find(descriptor, descriptor + kFieldNameSize, 0);
  return std::string(descriptor, end);
}

}  // namespace

DbfTable::DbfTable(platform::FileSystem& files, platform::Clock& clock, std::string file_name)
    : file_(files, std::move(file_name), kModeShared), clock_(clock) {}

DbfTable::~DbfTable() = default;

std::unique_ptr<DbfTable> DbfTable::Open(platform::FileSystem& files, platform::Clock& clock,
                                         std::string_view name) {
  std::string file_name = std::string(name) + std::string(kTableExtension);
  std::unique_ptr<DbfTable> table(new DbfTable(files, clock, std::move(file_name)));
  // The open itself says whether the table is there: no look before it.
  uint16_t code = table->file_.TryOpen();
  if (code == platform::dos::kFileNotFound || code == platform::dos::kPathNotFound) {
    TableError(kTableNotFound);
  }
  CheckFileResult(code);
  table->Start();
  return table;
}

std::unique_ptr<DbfTable> DbfTable::OpenIn(platform::FileSystem& files, platform::Clock& clock,
                                           std::string_view name,
                                           std::shared_ptr<platform::File> file) {
  std::string file_name = std::string(name) + std::string(kTableExtension);
  std::unique_ptr<DbfTable> table(new DbfTable(files, clock, std::move(file_name)));
  table->file_.Adopt(std::move(file));
  table->Start();
  return table;
}

void DbfTable::Start() {
  ReadStructure();
  state_ = TableState::kClosed;
  // Whether the file system locks at all is learnt from the first lock the table takes.
  file_.ProbeOnFirstLock();
  state_ = TableState::kOpen;
}

void DbfTable::ReadStructure() {
  // Header and descriptors in one read where they fit in it, as they mostly do; no more than
  // the file holds, so the read ends without a second call finding the end. The size the open
  // found saves a look of its own.
  int64_t size = file_.SizeAtOpen();
  if (size < 0) size = file_.Size();
  std::vector<uint8_t> structure(
      static_cast<size_t>(std::clamp<int64_t>(size, kHeaderSize, kStructureRead)));
  size_t got = file_.ReadAt(0, structure.data(), structure.size());
  if (got < header_.size()) file_.ReadExactAt(0, header_.data(), header_.size());
  std::copy_n(structure.begin(), header_.size(), header_.begin());
  if (!IsOpenableVersion(version())) TableError(kNotATable);
  header_length_ = ReadU16(&header_[kHeaderLengthOffset]);
  record_length_ = ReadU16(&header_[kRecordLengthOffset]);
  if (header_length_ < HeaderLengthFor(0) || record_length_ == 0) TableError(kNotATable);
  // A file that was short when opened may have been completed since (files only grow).
  if (size < header_length_) size = file_.Size();
  if (size < header_length_) TableError(kTableCutShort);

  size_t descriptor_bytes = header_length_ - HeaderLengthFor(0);
  if (got < kHeaderSize + descriptor_bytes) {
    structure.resize(kHeaderSize + descriptor_bytes);
    file_.ReadExactAt(kHeaderSize, structure.data() + kHeaderSize, descriptor_bytes);
  }
  const uint8_t* descriptors = structure.data() + kHeaderSize;

  size_t position = 1;  // after the deletion flag
  for (size_t i = 0; i < descriptor_bytes / kDescriptorSize; ++i) {
    const uint8_t* d = &descriptors[i * kDescriptorSize];
    Field field;
    field.name = DescriptorName(d);
    field.type = static_cast<char>(d[kFieldTypeOffset]);
    field.width = d[kFieldWidthOffset];
    field.decimals = d[kFieldDecimalsOffset];
    field.position = position;
    field.number = static_cast<int>(i + 1);
    position += field.width;
    fields_.push_back(std::move(field));
  }
  // Fields that do not fit in the record would be read and written beyond it.
  if (position > record_length_) TableError(kNotATable);

  record_.assign(record_length_ + size_t{1}, kLiveRecord);
  record_[record_length_] = kEndOfFile;
  Recount(size);
  size_at_open_ = size;
  current_record_ = 0;
  eof_ = bof_ = false;
}

void DbfTable::Recount() { Recount(append_size_ >= 0 ? append_size_ : file_.Size()); }

void DbfTable::Recount(int64_t size) {
  int64_t data = size - header_length_;
  int64_t count = data > 0 ? data / record_length_ : 0;
  record_count_ =
      static_cast<uint32_t>(std::min<int64_t>(count, std::numeric_limits<uint32_t>::max()));
}

void DbfTable::RequireOpen() const {
  if (!file_.is_open()) TableError(kNoTableOpen);
}

void DbfTable::ReadRecord(int64_t n) {
  RequireOpen();
  if (n < 1) TableError(kRecordNumberBelowOne);
  eof_ = bof_ = false;
  if (n > record_count_) Recount();
  if (record_count_ == 0) {
    eof_ = bof_ = true;
    BlankRecord();
    return;
  }
  if (n > record_count_) {
    eof_ = true;
    return;
  }
  int64_t offset = header_length_ + (n - 1) * int64_t{record_length_};
  if (file_.ReadAt(offset, record_.data(), record_length_) < record_length_) eof_ = true;
  current_record_ = static_cast<uint32_t>(n);
  deleted_ = record_[0] == kDeletedRecord;
}

void DbfTable::GoTop() { ReadRecord(1); }

void DbfTable::GoBottom() {
  RequireOpen();
  Recount();
  if (record_count_ == 0) {
    eof_ = bof_ = true;
    BlankRecord();
    return;
  }
  ReadRecord(record_count_);
}

void DbfTable::BlankRecord() {
  std::fill(record_.begin(), record_.begin() + record_length_, kLiveRecord);
}

const Field* DbfTable::FindField(std::string_view field_name) const {
  std::string name = LookupName(field_name);
  for (const Field& field : fields_) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

const Field& DbfTable::TypedField(std::string_view field_name, char type) const {
  const Field* field = FindField(field_name);
  if (field == nullptr) TableError(kNoSuchField);
  if (field->type != type) TableError(kWrongFieldType);
  return *field;
}

void DbfTable::Store(const Field& field, std::string_view text) {
  std::string aligned = AlignFieldText(field.type, text, field.width);
  std::memcpy(&record_[field.position], aligned.data(), aligned.size());
}

void DbfTable::PutField(std::string_view field_name, std::string_view text) {
  if (const Field* field = FindField(field_name)) Store(*field, text);
}

void DbfTable::PutNumber(std::string_view field_name, double value) {
  const Field& field = TypedField(field_name, kNumberField);
  Store(field, FixedPointText(value, field.decimals));
}

void DbfTable::PutDate(std::string_view field_name, int32_t day_number) {
  Store(TypedField(field_name, kDateField), DayNumberToText(day_number));
}

void DbfTable::PutLogical(std::string_view field_name, bool value) {
  char text = value ? kTrueText : kFalseText;
  Store(TypedField(field_name, kLogicalField), std::string_view(&text, 1));
}

double DbfTable::GetNumber(std::string_view field_name) const {
  const Field& field = TypedField(field_name, kNumberField);
  return NumberFromFieldText(
      std::string_view(reinterpret_cast<const char*>(&record_[field.position]), field.width));
}

std::string_view DbfTable::FieldText(std::string_view field_name) const {
  const Field* field = FindField(field_name);
  if (field == nullptr) TableError(kNoSuchField);
  return std::string_view(reinterpret_cast<const char*>(&record_[field->position]), field->width);
}

std::string_view DbfTable::record() const {
  return std::string_view(reinterpret_cast<const char*>(record_.data()), record_length_);
}

void DbfTable::LockWithRetries(const std::function<uint16_t()>& try_lock) {
  for (int attempt = 1; attempt <= kLockTries; ++attempt) {
    if (try_lock() == platform::dos::kOk) return;
    if (attempt < kLockTries) clock_.DelayMs(kLockRetryDelayMs);
  }
  TableError(kLockNotObtained);
}

int64_t DbfTable::LockAppendRegion() {
  // The first try takes the size the open found a moment ago, as the size is checked again
  // under the lock anyway.
  int64_t size = std::exchange(size_at_open_, -1);
  LockWithRetries([&]() -> uint16_t {
    if (size < 0) size = file_.Size();
    uint16_t code = file_.LockRegion(kAppendRegionBase + size, record_length_ + int64_t{1});
    if (code == platform::dos::kOk && !file_.shared()) {
      size = file_.Size();  // no locks here: the size as it is now
      return code;
    }
    if (code != platform::dos::kOk) {
      size = -1;
      return code;
    }
    // The region stands for the end of the file only while the file still has the size it was
    // computed from; one taken for a size another program has since appended to guards nothing.
    int64_t now = file_.Size();
    if (now == size) return platform::dos::kOk;
    file_.UnlockRegion();
    size = now;
    return platform::dos::kLockViolation;
  });
  return size;
}

void DbfTable::AppendRecord(const RecordFiller& fill) {
  RequireOpen();
  int64_t size = LockAppendRegion();
  // While the append region is held no other program appends: the size stays as found.
  append_size_ = size;
  ScopeExit release_append_lock([this] {
    append_size_ = -1;
    file_.UnlockRegion();
  });
  if (fill) fill();
  append_size_ = -1;

  int64_t data = size - header_length_;
  int64_t offset = data > 0 ? size - data % record_length_ : header_length_;
  record_[record_length_] = kEndOfFile;
  file_.WriteAt(offset, record_.data(), record_.size());
  // Only a record that is in the file leaves a header update to finish.
  state_ = TableState::kAppending;
  release_append_lock.RunNow();

  current_record_ = static_cast<uint32_t>((offset - header_length_) / record_length_ + 1);
  UpdateHeader();
}

void DbfTable::UpdateHeader() {
  LockWithRetries([this] { return file_.LockDirect(0, kHeaderUpdateSize); });
  ScopeExit release_header_lock([this] { file_.UnlockDirect(0, kHeaderUpdateSize); });
  platform::DateTime today = clock_.Now();
  SetHeaderDate(header_, today.year, today.month, today.day);
  Recount();
  WriteU32(&header_[kRecordCountOffset], record_count_);
  file_.WriteAt(0, header_.data(), kHeaderUpdateSize);
  release_header_lock.RunNow();
  state_ = TableState::kOpen;
}

void DbfTable::Close() {
  if (!file_.is_open()) return;
  ScopeExit close_file([this] {
    file_.Close();
    state_ = TableState::kClosed;
  });
  if (state_ == TableState::kAppending) UpdateHeader();
}

}  // namespace table
