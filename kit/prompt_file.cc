/*
 * Reads texts from the fixed-size records of the prompt file and checks that the file can serve
 * them. Open must succeed before PromptText finds anything; each read then seeks to the record
 * number times the record size, so no state carries over between reads. Damage uses the same open
 * file and reports the first problem it meets. Failed reads are thrown as run-time errors, while
 * bad content comes back as a message.
 */
#include "kit/prompt_file.h"

#include <algorithm>

#include "kit/prompt_records.h"
#include "platform/files.h"
#include "platform/run_time_error.h"

namespace kit {
namespace {

// The record size as a file offset.
constexpr int64_t kRecordBytes = kPromptRecordSize;

}  // namespace

std::string EncodePromptRecord(std::string_view text) {
  std::string record(kPromptRecordSize, '\0');
  // The length byte is written from the cut size, so a text of 200 characters is stored as 128 and
  // the copy stays inside the record.
  size_t n = std::min(text.size(), kPromptTextMax);
  record[0] = static_cast<char>(n);
  std::copy_n(text.begin(), n, record.begin() + 1);
  return record;
}

std::string DecodePromptRecord(std::string_view record) {
  if (record.empty()) return {};
  // Read as unsigned, because a plain char may be negative: a byte of C8h counts as 200 and is cut
  // to 128.
  size_t n = std::min<size_t>(static_cast<uint8_t>(record[0]), kPromptTextMax);
  // A record cut short limits the text as well: six bytes whose length byte says 9 yield five
  // characters.
  n = std::min(n, record.size() - 1);
  return std::string(record.substr(1, n));
}

PromptFile::PromptFile() = default;
PromptFile::~PromptFile() = default;

bool PromptFile::Open(platform::FileSystem& files) {
  std::unique_ptr<platform::File> file;
  open_error_ =
      files.Open(kPromptFileName, platform::Access::kRead, platform::Share::kDenyNone, &file);
  if (open_error_ != 0) return false;
  // Reached only on success, so a failed Open leaves a file opened earlier in place.
  file_ = std::move(file);
  return true;
}

std::string PromptFile::PromptText(int16_t n) {
  if (!file_ || n < 0) return {};
  uint16_t error = file_->Seek(n * kRecordBytes);
  char record[kPromptRecordSize];
  size_t got = 0;
  if (error == 0) error = file_->Read(record, sizeof record, &got);
  if (error != 0) throw platform::RunTimeError(error);
  // Only the bytes actually read are decoded; past the end of the file that is none, which gives
  // empty text.
  return DecodePromptRecord(std::string_view(record, got));
}

std::string PromptFile::Damage(int16_t records) {
  std::string damaged = std::string(kPromptFileName) + " is damaged: ";
  int64_t size = 0;
  // With no file open the size stays 0, which the length test below reports as too short.
  uint16_t error = file_ ? file_->Size(&size) : 0;
  if (error != 0) throw platform::RunTimeError(error);
  // For 48 records this is 48 * 129 = 6192 bytes. A longer file passes, as only the records asked
  // for matter.
  int64_t needed = records * kRecordBytes;
  if (size < needed) {
    return damaged + std::to_string(size) + " bytes, too short for the " + std::to_string(records) +
           " records of " + std::to_string(kPromptRecordSize) + " bytes the doors use (" +
           std::to_string(needed) + " bytes).";
  }
  // A record's length byte beyond its 128 characters is no record this file format holds: the
  // file is something else of the right size.
  for (int16_t n = 0; n < records; ++n) {
    uint8_t length = 0;
    size_t got = 0;
    error = file_->Seek(n * kRecordBytes);
    if (error == 0) error = file_->Read(&length, 1, &got);
    if (error != 0) throw platform::RunTimeError(error);
    if (length > kPromptTextMax) {
      return damaged + "record " + std::to_string(n) + " says it holds " + std::to_string(length) +
             " characters, more than the " + std::to_string(kPromptTextMax) + " a record has.";
    }
  }
  for (int16_t word : prompt::kAnswerWords) {
    // Answer words beyond the range asked for are not the caller's concern and are skipped.
    if (word >= records) continue;
    std::string text = PromptText(word);
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; })) {
      return damaged + "record " + std::to_string(word) +
             " (an answer word) holds control characters.";
    }
  }
  // Empty text has no control characters and so passes the loop above; these two words need a test
  // of their own.
  for (int16_t word : {prompt::kYes, prompt::kNo}) {
    if (records > word && PromptText(word).empty()) {
      return damaged + "record " + std::to_string(word) + " (the word for " +
             (word == prompt::kYes ? "yes" : "no") + ") is empty.";
    }
  }
  return {};
}

void PromptFile::Close() { file_.reset(); }

}  // namespace kit
