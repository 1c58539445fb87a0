#ifndef KIT_DAY_FILE_NAME_H_
#define KIT_DAY_FILE_NAME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {
class FileSystem;
}

namespace kit {

// The extension of the day's paperless transaction file.
constexpr std::string_view kDebitFileExtension = ".CLV";

// The extension of the archive the control center packs a day file into.
constexpr std::string_view kArchiveExtension = ".ZIP";

// The extension of the empty marker the control center leaves beside a packed day file.
constexpr std::string_view kSentMarkerExtension = ".SNT";

// The day file's gate: one byte of the data file itself, far beyond its data, that is locked
// exclusively (never waiting, retried) by whoever decides about the file. The control center
// holds it while it packs the file and creates its sent marker; a door holds it while it looks
// for the marker and appends, and moves on to the next sequence when the marker is there. So a
// transaction is never appended to a file that was already packed.
constexpr int64_t kDayFileGateOffset = 0x3FFFFF00;
constexpr int64_t kDayFileGateLength = 1;

// A merchant code has this many characters; a longer one is cut.
constexpr size_t kMerchantCodeLength = 5;

// True for a usable merchant code: exactly 5 letters A to Z or digits (it becomes part of file
// names and of every record).
bool IsMerchantCode(std::string_view code);

// The first three characters of a day file's name: the month ("1" to "9", "A" to "C"), the day
// of the month ("1" to "9", "A" for 10 up to "V" for 31) and the sequence character; "0" stands
// for a month or day out of range.
char MonthCharacter(int month);
char DayCharacter(int day);

// The sequence characters in their order: "0" to "9", "A" to "Z", then a few punctuation
// characters DOS allows in names (names are found case-insensitively, so lower-case letters
// would not be new names). The last one is used again once every other one was sent.
constexpr std::string_view kSequenceCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_$#!&~";

// The 8-character base name of the day's transaction file for a merchant: month, day, sequence,
// merchant code. The sequence starts at "0" and moves on while NAME.SNT exists in the current
// directory, so a file already packed for upload is never appended to again.
std::string DayFileName(platform::FileSystem& files, const platform::DateTime& today,
                        std::string_view merchant_code);

}  // namespace kit

#endif  // KIT_DAY_FILE_NAME_H_
