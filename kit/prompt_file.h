#ifndef KIT_PROMPT_FILE_H_
#define KIT_PROMPT_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class File;
class FileSystem;
}  // namespace platform

namespace kit {

// The prompt-text file PYX.DAT: fixed records of 129 bytes, each one text of up to 128
// characters behind its length byte. Records are numbered from 0.
constexpr std::string_view kPromptFileName = "PYX.DAT";
constexpr size_t kPromptRecordSize = 129;
constexpr size_t kPromptTextMax = kPromptRecordSize - 1;
// The doors use records 0 to 47 (the kit's alert is the last).
constexpr int16_t kPromptRecordsUsed = 48;

// Encodes one record (the text cut to 128 characters, the rest zero).
std::string EncodePromptRecord(std::string_view text);
// Decodes one record; a length byte beyond 128 is read as 128.
std::string DecodePromptRecord(std::string_view record);

class PromptFile {
 public:
  PromptFile();
  ~PromptFile();
  // Opens PYX.DAT in the current directory; false when it is missing or cannot be read.
  bool Open(platform::FileSystem& files);
  // The DOS error of the last Open (0 when it opened).
  uint16_t open_error() const { return open_error_; }
  bool is_open() const { return file_ != nullptr; }
  // Record n's text. A record past the end of the file reads as empty text; a read failure
  // raises a run-time error.
  std::string PromptText(int16_t n);
  // Why the open file cannot serve records 0 to records - 1 ("PYX.DAT is damaged: ..."): it
  // is shorter than that, a record's length byte is beyond 128, an answer word holds control
  // characters, or the words for yes and no are empty. Empty when it can serve them.
  std::string Damage(int16_t records);
  void Close();

 private:
  std::unique_ptr<platform::File> file_;
  uint16_t open_error_ = 0;
};

}  // namespace kit

#endif  // KIT_PROMPT_FILE_H_
