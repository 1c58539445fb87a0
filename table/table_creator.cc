#include "table/table_creator.h"

#include <cctype>

#include "table/dos_file.h"

namespace table {
namespace {

char Capital(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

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

}  // namespace

TableCreator::TableCreator(platform::FileSystem& files, platform::Clock& clock,
                           std::string_view name)
    : files_(files), clock_(clock), name_(name) {}

void TableCreator::AddField(std::string_view name, char type, uint16_t width, uint8_t decimals) {
  type = Capital(type);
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
  for (char& c : file_name) c = Capital(c);
  return file_name + std::string(kTableExtension);
}

void TableCreator::FinishTable() {
  DosFile file(files_, FileName(), kModeCreate);
  file.Create();

  HeaderBytes header{};
  header[kVersionOffset] = version();
  platform::DateTime today = clock_.Now();
  SetHeaderDate(header, today.year, today.month, today.day);
  WriteU32(&header[kRecordCountOffset], 0);
  WriteU16(&header[kHeaderLengthOffset], static_cast<uint16_t>(HeaderLengthFor(field_count())));
  WriteU16(&header[kRecordLengthOffset], record_length_);

  // The whole file at once: header, descriptors, terminator, end-of-file byte.
  std::vector<uint8_t> bytes(header.begin(), header.end());
  for (const DescriptorBytes& descriptor : descriptors_) {
    bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
  }
  bytes.push_back(kHeaderTerminator);
  bytes.push_back(kEndOfFile);
  file.WriteAt(0, bytes.data(), bytes.size());
  file.Close();

  descriptors_.clear();
  record_length_ = 1;
  has_memo_ = false;
}

}  // namespace table
