// The host-independent parts of the file layer: DOS wildcards, packed dates, text reading.
#include "platform/files.h"

#include <algorithm>

#include "platform/byte_words.h"
#include "platform/letter_case.h"

namespace platform {

namespace {

constexpr size_t kTextBufferSize = 4096;

// Not a line end nor the end of the text (all three below 1Bh): one comparison for most.
bool IsOrdinary(char c) {
  uint8_t byte = static_cast<uint8_t>(c);
  return byte > kEndOfText || (c != '\n' && c != '\r' && c != kEndOfText);
}

// One part (name or extension) of a DOS file name against the same part of a pattern. Both
// read as if padded with blanks, the way DOS compares its 8.3 directory form.
bool MatchesPart(std::string_view pattern, std::string_view part) {
  for (size_t i = 0;; ++i) {
    bool pattern_ended = i >= pattern.size();
    bool part_ended = i >= part.size();
    if (pattern_ended) return part_ended;
    char p = pattern[i];
    if (p == '*') return true;
    if (p == '?') continue;  // any one character, or the padding after the part's end
    if (part_ended || Upper(p) != Upper(part[i])) return false;
  }
}

// Splits a name at its last dot into name and extension.
void SplitExtension(std::string_view name, std::string_view* base, std::string_view* ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    *base = name;
    *ext = {};
  } else {
    *base = name.substr(0, dot);
    *ext = name.substr(dot + 1);
  }
}

}  // namespace

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  std::string_view pattern_base, pattern_ext, name_base, name_ext;
  SplitExtension(pattern, &pattern_base, &pattern_ext);
  SplitExtension(name, &name_base, &name_ext);
  return MatchesPart(pattern_base, name_base) && MatchesPart(pattern_ext, name_ext);
}

std::string DosErrorText(uint16_t code) {
  struct Words {
    uint16_t code;
    std::string_view text;
  };
  static constexpr Words kWords[] = {
      {dos::kInvalidFunction, "function not supported"},
      {dos::kFileNotFound, "file not found"},
      {dos::kPathNotFound, "path not found"},
      {dos::kTooManyOpenFiles, "too many open files"},
      {dos::kAccessDenied, "access denied"},
      {dos::kInvalidHandle, "invalid handle"},
      {dos::kNotEnoughMemory, "not enough memory"},
      {dos::kSeekError, "seek error"},
      {dos::kSharingViolation, "in use by another program"},
      {dos::kLockViolation, "locked by another program"},
      {dos::kDiskFull, "disk full"},
      {dos::kFileExists, "file exists"},
      {dos::kReadFault, "read error"},
      {dos::kWriteFault, "write error"},
      {dos::kLinkRefused, "a symbolic link, which is never written through"},
  };
  std::string number = "DOS error " + std::to_string(code);
  for (const Words& w : kWords) {
    if (w.code == code) return std::string(w.text) + " (" + number + ")";
  }
  return number;
}

uint16_t DosDate(const DateTime& t) {
  if (t.year < 1980) return (1 << 5) | 1;
  if (t.year > 2107) return static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}

uint16_t DosTime(const DateTime& t) {
  return static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

TextReader::TextReader(File& file, size_t max_line)
    : file_(file), max_line_(max_line), buf_(kTextBufferSize) {}

bool TextReader::Fill(uint16_t* error) {
  if (eof_) return false;
  size_t got = 0;
  *error = file_.Read(buf_.data(), buf_.size(), &got);
  pos_ = 0;
  len_ = got;
  if (*error != dos::kOk) {
    eof_ = true;
    len_ = 0;
    return false;
  }
  if (got == 0) eof_ = true;
  return got > 0;
}

bool TextReader::ReadLine(std::string* line, uint16_t* error) {
  *error = dos::kOk;
  line->clear();
  bool have_line = false;  // a character or line end of this line was seen
  for (;;) {
    if (pos_ == len_ && !Fill(error)) return *error == dos::kOk && have_line;
    char c = buf_[pos_++];
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;  // the LF of the previous line's CR LF
    }
    if (c == kEndOfText) {
      eof_ = true;
      pos_ = len_ = 0;
      return have_line;
    }
    if (c == '\n') return true;
    if (c == '\r') {
      after_cr_ = true;
      return true;
    }
    have_line = true;
    // The run of ordinary characters from here goes in at once.
    // Every byte from 1Bh up is ordinary: the line ends and the end of the text are below.
    size_t end =
        RunEnd(buf_.data(), pos_, len_, kEndOfText + 1, [](char c) { return IsOrdinary(c); });
    size_t room = max_line_ > line->size() ? max_line_ - line->size() : 0;
    if (room > 0) {
      line->push_back(c);
      line->append(&buf_[pos_], std::min(end - pos_, room - 1));
    }
    pos_ = end;
  }
}

}  // namespace platform
