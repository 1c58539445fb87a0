#ifndef KIT_PROMPT_SOURCE_H_
#define KIT_PROMPT_SOURCE_H_

#include <map>
#include <string>
#include <string_view>

namespace kit {

// The readable source of PYX.DAT, for the SysOp to edit: one record per line, "NNN text": the
// record number (up to five digits), one blank, then the text (code page 437 bytes, colour
// markers allowed, trailing blanks kept). Lines that begin with "#" and empty lines are
// comments; a CR before the line end is dropped. Records the source does not list are empty.
//
//   std::map<int, std::string> records;
//   std::string error;
//   if (!ParsePromptSource(text, &records, &error)) ...  // error: "line 3: ..."
//   std::string dat = EncodePromptFile(records);

// The highest record number a source may give.
constexpr int kPromptSourceMaxRecord = 32767;

// False with *error ("line N: ...") on the first bad line; *records holds the texts by number.
bool ParsePromptSource(std::string_view source, std::map<int, std::string>* records,
                       std::string* error);
// PYX.DAT: records 0 up to the highest one given, the missing ones empty.
std::string EncodePromptFile(const std::map<int, std::string>& records);
// The source of a PYX.DAT: one "NNN text" line per record that is not empty, numbers of at
// least three digits. A short last record is read as far as it goes.
std::string FormatPromptSource(std::string_view dat);

}  // namespace kit

#endif  // KIT_PROMPT_SOURCE_H_
