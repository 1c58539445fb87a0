#include "table/table_creator.h"

#include <memory>

#include "platform/letter_case.h"
#include "table/dbf_table.h"
#include "table/dos_file.h"
#include "table/table_errors.h"

namespace table {
namespace {

using platform::Upper;

// The width a field type imposes, or 0 when the caller's width stands.
uint16_t FixedWidthOf(char type) {
  switch (type) {
    case kDateField:
      return kDateWidth;
    case kLogicalField:
      return kLogicalWidth;
    case kMemoField:
      return kMemoWidth;
    default:
      return 0;
  }
}

// Takes the header region of a table being completed, trying as an append does. Returns kOk,
// or the answer of a file without locking (nothing to take); raises kLockNotObtained.
uint16_t LockHeader(DosFile& file, platform::Clock& clock) {
  for (int attempt = 1; attempt <= kLockTries; ++attempt) {
    uint16_t code = file.LockDirect(0, kHeaderUpdateSize);
    if (code == platform::dos::kOk || code == platform::dos::kInvalidFunction) return code;
    if (attempt < kLockTries) clock.DelayMs(kLockRetryDelayMs);
  }
  TableError(kLockNotObtained);
}

// What a file must hold to be the table: its structure bytes but the end-of-file byte.
int64_t StructureLength(const std::vector<uint8_t>& bytes) {
  return static_cast<int64_t>(bytes.size()) - 1;
}

}  // namespace

TableCreator::TableCreator(platform::FileSystem& files, platform::Clock& clock,
                           std::string_view name)
    : files_(files), clock_(clock), name_(name) {}

void TableCreator::AddField(std::string_view name, char type, uint16_t width, uint8_t decimals) {
  type = Upper(type);
  if (uint16_t fixed = FixedWidthOf(type); fixed != 0) {
    width = fixed;
    decimals = 0;
  }
  if (type == kMemoField) has_memo_ = true;

  DescriptorBytes descriptor{};
  std::string stored = StoredFieldName(name);
  std::copy(stored.begin(), stored.end(), descriptor.begin());
  descriptor[kFieldTypeOffset] = static_cast<uint8_t>(type);
  descriptor[kFieldWidthOffset] = static_cast<uint8_t>(width % 256);
  descriptor[kFieldDecimalsOffset] = decimals;
  descriptors_.push_back(descriptor);
  record_length_ = static_cast<uint16_t>(record_length_ + width);
}

std::string TableCreator::FileName() const {
  std::string file_name = name_;
  for (char& c : file_name) c = Upper(c);
  return file_name + std::string(kTableExtension);
}

std::vector<uint8_t> TableCreator::StructureBytes() const {
  HeaderBytes header{};
  header[kVersionOffset] = version();
  platform::DateTime today = clock_.Now();
  SetHeaderDate(header, today.year, today.month, today.day);
  WriteU32(&header[kRecordCountOffset], 0);
  WriteU16(&header[kHeaderLengthOffset], static_cast<uint16_t>(HeaderLengthFor(field_count())));
  WriteU16(&header[kRecordLengthOffset], record_length_);

  std::vector<uint8_t> bytes(header.begin(), header.end());
  for (const DescriptorBytes& descriptor : descriptors_) {
    bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
  }
  bytes.push_back(kHeaderTerminator);
  bytes.push_back(kEndOfFile);
  return bytes;
}

void TableCreator::Reset() {
  descriptors_.clear();
  record_length_ = 1;
  has_memo_ = false;
}

void TableCreator::FinishTable() {
  DosFile file(files_, FileName(), kModeCreate);
  file.Create();
  // The whole file at once: header, descriptors, terminator, end-of-file byte.
  std::vector<uint8_t> bytes = StructureBytes();
  file.WriteAt(0, bytes.data(), bytes.size());
  file.Close();
  Reset();
}

bool TableCreator::EnsureTable() {
  std::string file_name = FileName();
  std::vector<uint8_t> bytes = StructureBytes();
  Reset();
  int64_t header_length = StructureLength(bytes);
  {
    // Opening for appending creates a missing file and never cuts an existing one. A file that
    // already holds the structure needs nothing more: files only grow.
    std::unique_ptr<platform::File> created;
    CheckFileResult(files_.OpenAppend(file_name, platform::Privacy::kPrivate, &created));
    // Opened at its end: the position is the size the open found.
    if (created->Tell() >= header_length) return false;
  }

  DosFile file(files_, file_name, kModeShared);
  file.Open();
  return CompleteStructure(file, bytes);
}

bool TableCreator::EnsureTableIn(std::shared_ptr<platform::File> open_file) {
  std::vector<uint8_t> bytes = StructureBytes();
  Reset();
  int64_t header_length = StructureLength(bytes);
  if (open_file->size_at_open() >= header_length) return false;
  DosFile file(files_, FileName(), kModeShared);
  file.Adopt(std::move(open_file));
  return CompleteStructure(file, bytes);
}

bool TableCreator::CompleteStructure(DosFile& file, const std::vector<uint8_t>& bytes) {
  int64_t header_length = StructureLength(bytes);
  // Of several programs completing the same file, the first under the lock writes; the others
  // then find the structure in place.
  uint16_t lock = LockHeader(file, clock_);
  bool written = false;
  if (file.Size() < header_length) {
    file.WriteAt(0, bytes.data(), bytes.size());
    written = true;
  }
  if (lock == platform::dos::kOk) file.UnlockDirect(0, kHeaderUpdateSize);
  file.Close();
  return written;
}

}  // namespace table
