#ifndef TABLE_DBF_FORMAT_H_
#define TABLE_DBF_FORMAT_H_

// The byte layout of a dBASE III table file and the text forms of its field values.
// All numbers in the file are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace table {

// Header, 32 bytes at offset 0: version (1), date of the last update as year - 1900, month,
// day (3), record count (4), header length (2), record length (2), reserved, zero when
// created (20).
constexpr size_t kHeaderSize = 32;
constexpr size_t kVersionOffset = 0;
constexpr size_t kDateOffset = 1;
constexpr size_t kRecordCountOffset = 4;
constexpr size_t kHeaderLengthOffset = 8;
constexpr size_t kRecordLengthOffset = 10;
// The first 8 header bytes (version, date, record count) are all an append rewrites.
constexpr size_t kHeaderUpdateSize = 8;
using HeaderBytes = std::array<uint8_t, kHeaderSize>;

// Field descriptor, 32 bytes each from offset 32: name, padded with zeros (11), type letter (1),
// zero (4), width (1), decimals (1), zero (14).
constexpr size_t kDescriptorSize = 32;
constexpr size_t kFieldNameSize = 11;
constexpr size_t kFieldTypeOffset = 11;
constexpr size_t kFieldWidthOffset = 16;
constexpr size_t kFieldDecimalsOffset = 17;
using DescriptorBytes = std::array<uint8_t, kDescriptorSize>;

// After the descriptors: the terminator, counted in the header length. After the last record:
// the end-of-file byte, which belongs to no record.
constexpr uint8_t kHeaderTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;

// Byte 0 of each record.
constexpr uint8_t kLiveRecord = ' ';
constexpr uint8_t kDeletedRecord = '*';

// Table files are named by their base name and this extension.
constexpr std::string_view kTableExtension = ".DBF";

constexpr uint8_t kVersionPlain = 0x03;
constexpr uint8_t kVersionWithMemo = 0x8B;
// Versions a table may have to be opened; all but the first have a memo file.
constexpr std::array<uint8_t, 4> kOpenableVersions = {0x03, 0x83, 0x8B, 0xF5};
bool IsOpenableVersion(uint8_t version);
bool HasMemoFile(uint8_t version);

// Header length for a number of fields: header, descriptors and the terminator.
constexpr size_t HeaderLengthFor(size_t field_count) {
  return kHeaderSize + kDescriptorSize * field_count + 1;
}

// Field type letters.
constexpr char kCharacterField = 'C';
constexpr char kNumberField = 'N';
constexpr char kFloatField = 'F';
constexpr char kDateField = 'D';
constexpr char kLogicalField = 'L';
constexpr char kMemoField = 'M';

// Widths the creator imposes whatever the caller asks for.
constexpr uint16_t kDateWidth = 8;
constexpr uint16_t kLogicalWidth = 1;
constexpr uint16_t kMemoWidth = 10;

constexpr char kTrueText = 'T';
constexpr char kFalseText = 'F';

uint16_t ReadU16(const uint8_t* p);
uint32_t ReadU32(const uint8_t* p);
void WriteU16(uint8_t* p, uint16_t value);
void WriteU32(uint8_t* p, uint32_t value);

// The last-update date bytes of a header.
void SetHeaderDate(HeaderBytes& header, int year, int month, int day);

// A field name as stored: capitals, cut to 11 characters.
std::string StoredFieldName(std::string_view name);

// A text laid into a field of the given type and width: left-aligned and cut on the right for
// C, D, L (and unknown types); right-aligned and cut on the left for N, F and M.
std::string AlignFieldText(char type, std::string_view text, size_t width);

// A number in fixed-point with exactly `decimals` decimals ("12.50"), not yet aligned.
std::string FixedPointText(double value, int decimals);

// A field's bytes read as one decimal number: leading blanks skipped, then an optional sign,
// digits with an optional fraction and exponent, and nothing else. Anything else gives 0.
double NumberFromFieldText(std::string_view text);

}  // namespace table

#endif  // TABLE_DBF_FORMAT_H_
