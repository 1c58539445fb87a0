#ifndef TOOLS_WHOLE_FILE_H_
#define TOOLS_WHOLE_FILE_H_

#include <fstream>
#include <sstream>
#include <string>

// Whole-file reading and writing for the SysOp's command-line tools.
namespace tools {

inline bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *bytes = out.str();
  return true;
}

inline bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

}  // namespace tools

#endif  // TOOLS_WHOLE_FILE_H_
