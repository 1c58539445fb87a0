#ifndef PLATFORM_FAKE_SFTP_H_
#define PLATFORM_FAKE_SFTP_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sftp.h"

namespace platform {

// An SFTP server in memory for tests: directories and files by path, and faults the test
// scripts (a refused connection, a write that fails after some bytes, a size that does not
// match what was written).
class FakeSftpServer : public SftpConnector {
 public:
  FakeSftpServer() { directories.insert(""); }

  SftpOutcome Connect(const SftpTarget& target, std::unique_ptr<SftpSession>* session) override;

  std::set<std::string> directories;  // "/in/" style, with the trailing slash
  std::map<std::string, std::string> files;
  SftpOutcome connect_outcome;  // the answer to every connection
  // The write that reaches this many bytes of one file fails with write_failure.
  int64_t fail_after_bytes = -1;
  SftpOutcome write_failure{SftpError::kWriteFailed, "no space left", {}};
  int64_t size_shown_less = 0;                         // Stat of a .part shows this many bytes less
  std::function<void(const std::string& to)> renamed;  // called after each rename
  std::vector<SftpTarget> connections;
  std::vector<std::string> removed;
};

}  // namespace platform

#endif  // PLATFORM_FAKE_SFTP_H_
