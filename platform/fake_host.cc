/*
 * Makes a temporary directory, roots the file system there and fills the Platform with pointers to
 * this object's own members, so the host must outlive whatever uses that Platform. The file
 * helpers work on the directory directly through the standard library, not through the fake's
 * FileSystem.
 */
#include "platform/fake_host.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {

FakeHost::FakeHost(DateTime start) : clock_(start) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pyxtest.XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer.
  char* made = mkdtemp(pattern.data());
  dir_ = made ? made : pattern;
  files_ = std::make_unique<PosixFileSystem>(dir_);
  platform_.clock = &clock_;
  platform_.files = files_.get();
  platform_.console = &console_;
  platform_.keyboard = &keyboard_;
  platform_.env = &env_;
  platform_.processes = &processes_;
  platform_.report_failure = [this](std::string_view text) {
    failures_ += std::string(text) + "\n";
  };
}

FakeHost::~FakeHost() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void FakeHost::WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path full = std::filesystem::path(dir_) / path;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << bytes;
}

std::string FakeHost::ReadFile(const std::string& path) const {
  std::ifstream in(std::filesystem::path(dir_) / path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FakeHost::FileExists(const std::string& path) const {
  return std::filesystem::exists(std::filesystem::path(dir_) / path);
}

}  // namespace platform
