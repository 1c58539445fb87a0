// Builds the prompt-text file PYX.DAT from its readable source, and dumps a PYX.DAT back.
//
// The source's form is that of kit/prompt_source.h.
//
//   pyxdat build SOURCE.TXT PYX.DAT
//   pyxdat dump PYX.DAT [SOURCE.TXT]
#include <iostream>
#include <map>
#include <string>

#include "kit/prompt_file.h"
#include "kit/prompt_source.h"
#include "platform/program_info.h"
#include "tools/whole_file.h"

namespace {

using tools::ReadWhole;
using tools::WriteWhole;

constexpr std::string_view kUsage =
    "usage: pyxdat build SOURCE.TXT PYX.DAT\n"
    "       pyxdat dump PYX.DAT [SOURCE.TXT]\n";

int Usage() {
  // Exit code 2 means a wrong command line; a file that fails gives 1.
  std::cerr << kUsage;
  return 2;
}

int Build(const std::string& source_path, const std::string& dat_path) {
  std::string source;
  if (!ReadWhole(source_path, &source)) {
    std::cerr << source_path << ": cannot read\n";
    return 1;
  }
  std::map<int, std::string> records;
  std::string error;
  // The source is parsed in full before anything is written, so a mistake in it leaves an existing
  // output file as it was.
  if (!kit::ParsePromptSource(source, &records, &error)) {
    std::cerr << source_path << ": " << error << "\n";
    return 1;
  }
  if (!WriteWhole(dat_path, kit::EncodePromptFile(records))) {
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
  // A leftover part of a record is only warned about, and the dump goes on. The warning goes to
  // standard error, so it does not mix with text dumped to standard output.
  if (dat.size() % kit::kPromptRecordSize != 0) {
    std::cerr << dat_path << ": warning: size is not a whole number of records\n";
  }
  std::string text = kit::FormatPromptSource(dat);
  if (out_path.empty()) {
    std::cout << text;
    return 0;
  }
  return WriteWhole(out_path, text) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the count of arguments is checked, because such a request may come with fewer
  // than a command needs.
  if (platform::AnswerInfoRequest(argc, argv, "pyxdat", kUsage)) return 0;
  if (argc < 3) return Usage();
  std::string verb = argv[1];
  if (verb == "build" && argc == 4) return Build(argv[2], argv[3]);
  // Without a second path the empty string is passed, which makes Dump print to standard output.
  if (verb == "dump" && (argc == 3 || argc == 4)) return Dump(argv[2], argc == 4 ? argv[3] : "");
  return Usage();
}
