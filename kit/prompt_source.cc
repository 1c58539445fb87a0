/*
 * Converts between the editable prompt source and the bytes of the prompt file. Parsing yields a
 * map from record number to text, whose sorted keys let the encoder find the last record and fill
 * the gaps before it. Formatting goes straight from file bytes to source lines. The layout of a
 * single record is left to EncodePromptRecord and DecodePromptRecord.
 */
#include "kit/prompt_source.h"

#include "kit/prompt_file.h"
#include "platform/letter_case.h"

namespace kit {

namespace {

// Also keeps the std::stoi call below from overflowing, since five digits reach 99999 at most.
constexpr size_t kMaxNumberDigits = 5;

std::string LineError(int line_number, std::string_view what) {
  return "line " + std::to_string(line_number) + ": " + std::string(what);
}

}  // namespace

bool ParsePromptSource(std::string_view source, std::map<int, std::string>* records,
                       std::string* error) {
  int line_number = 0;
  size_t at = 0;
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(at, end - at);
    // For a last line without a newline this lands one past the end, which stops the loop.
    at = end + 1;
    ++line_number;
    // Done before the test for an empty line, so that a line holding just a CR counts as empty.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    size_t digits = 0;
    while (digits < line.size() && platform::IsDigit(line[digits])) ++digits;
    // A number that ends its line is accepted and gives an empty record; otherwise exactly one
    // blank is taken off and further blanks belong to the text.
    if (digits == 0 || digits > kMaxNumberDigits || (digits < line.size() && line[digits] != ' ')) {
      *error = LineError(line_number, "expected a record number and a blank");
      return false;
    }
    int number = std::stoi(std::string(line.substr(0, digits)));
    std::string_view text = digits < line.size() ? line.substr(digits + 1) : std::string_view();
    if (number > kPromptSourceMaxRecord) {
      *error =
          LineError(line_number, "record number above " + std::to_string(kPromptSourceMaxRecord));
      return false;
    }
    if (text.size() > kPromptTextMax) {
      *error = LineError(line_number,
                         "text longer than " + std::to_string(kPromptTextMax) + " characters");
      return false;
    }
    // Compares numbers, not spellings, so "01" and "1" clash. Entries the caller left in the map
    // count as given too, and lines before a bad one remain stored.
    if (records->count(number)) {
      *error = LineError(line_number, "record " + std::to_string(number) + " given twice");
      return false;
    }
    (*records)[number] = std::string(text);
  }
  return true;
}

std::string EncodePromptFile(const std::map<int, std::string>& records) {
  // With no records the -1 keeps the loop from running, and the file is empty.
  int last = records.empty() ? -1 : records.rbegin()->first;
  std::string dat;
  for (int n = 0; n <= last; ++n) {
    auto it = records.find(n);
    // A gap still takes a full record of zeros, because a record is found by its position alone.
    dat += EncodePromptRecord(it == records.end() ? std::string() : it->second);
  }
  return dat;
}

std::string FormatPromptSource(std::string_view dat) {
  std::string text;
  for (size_t offset = 0, n = 0; offset < dat.size(); offset += kPromptRecordSize, ++n) {
    std::string record = DecodePromptRecord(dat.substr(offset, kPromptRecordSize));
    // The number still advances, so the records after a gap keep their own. Empty records at the
    // end of the file leave no trace in the source.
    if (record.empty()) continue;
    std::string number = std::to_string(n);
    // Pads only: 5 becomes "005", while 1234 stays as it is.
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    text += number + " " + record + "\n";
  }
  return text;
}

}  // namespace kit
