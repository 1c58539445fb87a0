// Builds the prompt-text file PYX.DAT from its readable source, and dumps a PYX.DAT back.
//
// Source: one record per line, "NNN text": the record number, one blank, then the text (bytes
// of code page 437, colour markers allowed, trailing blanks kept). Lines that begin with "#"
// and empty lines are comments. Records the source does not list are empty.
//
//   pyxdat build SOURCE.TXT PYX.DAT
//   pyxdat dump PYX.DAT [SOURCE.TXT]
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "kit/prompt_file.h"
#include "platform/program_info.h"
#include "tools/whole_file.h"

namespace {

using tools::ReadWhole;
using tools::WriteWhole;

constexpr int kMaxRecord = 32767;

constexpr std::string_view kUsage =
    "usage: pyxdat build SOURCE.TXT PYX.DAT\n"
    "       pyxdat dump PYX.DAT [SOURCE.TXT]\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// Parses the source into record texts; reports the first bad line.
bool ParseSource(const std::string& source, std::map<int, std::string>* records) {
  std::istringstream in(source);
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0 || digits > 5 || (digits < line.size() && line[digits] != ' ')) {
      std::cerr << "line " << line_number << ": expected a record number and a blank\n";
      return false;
    }
    int number = std::stoi(line.substr(0, digits));
    std::string text = digits < line.size() ? line.substr(digits + 1) : std::string();
    if (number > kMaxRecord) {
      std::cerr << "line " << line_number << ": record number above " << kMaxRecord << "\n";
      return false;
    }
    if (text.size() > kit::kPromptTextMax) {
      std::cerr << "line " << line_number << ": text longer than " << kit::kPromptTextMax
                << " characters\n";
      return false;
    }
    if (records->count(number)) {
      std::cerr << "line " << line_number << ": record " << number << " given twice\n";
      return false;
    }
    (*records)[number] = text;
  }
  return true;
}

int Build(const std::string& source_path, const std::string& dat_path) {
  std::string source;
  if (!ReadWhole(source_path, &source)) {
    std::cerr << source_path << ": cannot read\n";
    return 1;
  }
  std::map<int, std::string> records;
  if (!ParseSource(source, &records)) return 1;
  int last = records.empty() ? -1 : records.rbegin()->first;
  std::string dat;
  for (int n = 0; n <= last; ++n) {
    auto it = records.find(n);
    dat += kit::EncodePromptRecord(it == records.end() ? std::string() : it->second);
  }
  if (!WriteWhole(dat_path, dat)) {
    std::cerr << dat_path << ": cannot write\n";
    return 1;
  }
  return 0;
}

int Dump(const std::string& dat_path, const std::string& out_path) {
  std::string dat;
  if (!ReadWhole(dat_path, &dat)) {
    std::cerr << dat_path << ": cannot read\n";
    return 1;
  }
  if (dat.size() % kit::kPromptRecordSize != 0) {
    std::cerr << dat_path << ": warning: size is not a whole number of records\n";
  }
  std::string text;
  for (size_t offset = 0, n = 0; offset < dat.size(); offset += kit::kPromptRecordSize, ++n) {
    std::string record = kit::DecodePromptRecord(dat.substr(offset, kit::kPromptRecordSize));
    if (record.empty()) continue;
    char number[8];
    std::snprintf(number, sizeof number, "%03zu ", n);
    text += number + record + "\n";
  }
  if (out_path.empty()) {
    std::cout << text;
    return 0;
  }
  return WriteWhole(out_path, text) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnswerInfoRequest(argc, argv, "pyxdat", kUsage)) return 0;
  if (argc < 3) return Usage();
  std::string verb = argv[1];
  if (verb == "build" && argc == 4) return Build(argv[2], argv[3]);
  if (verb == "dump" && (argc == 3 || argc == 4)) return Dump(argv[2], argc == 4 ? argv[3] : "");
  return Usage();
}
