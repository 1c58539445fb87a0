#ifndef PLATFORM_SFTP_H_
#define PLATFORM_SFTP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// How an operation on an SFTP server ended, by the cause a caller acts on.
enum class SftpError : uint8_t {
  kOk,
  kBadSettings,       // a key or known-hosts file that cannot be used
  kNoConnection,      // refused, unreachable, no such host, not an SSH server
  kTimeout,           // the server did not answer within the timeout
  kHostKeyUnknown,    // the known-hosts file has no key for the server
  kHostKeyChanged,    // the known-hosts file holds another key for the server
  kLogOnRejected,     // the server refused the user's key
  kNoSuchPath,        // no such file or directory on the server
  kPermissionDenied,  // the server does not allow it
  kWriteFailed,       // the server could not store the data (a full disk, a quota)
  kExists,            // the target name is taken on the server
  kConnectionLost,    // the connection dropped
  kFailure,           // another refusal of the server
};

// The outcome of one operation: the cause and the server's or the host's words for it.
struct SftpOutcome {
  SftpError error = SftpError::kOk;
  std::string detail;
  // For a host key refused: its fingerprint as ssh-keygen -l shows it ("SHA256:... (ED25519)").
  std::string host_key_fingerprint;
  bool ok() const { return error == SftpError::kOk; }
};

// Where to connect and with what. The files are host paths.
struct SftpTarget {
  std::string user;
  std::string host;
  int port = 22;
  std::string key_file;          // the user's private key (OpenSSH format)
  std::string known_hosts_file;  // holds the server's host key
  int timeout_seconds = 30;      // connecting and each operation
};

// A remote file open for writing.
class SftpFile {
 public:
  virtual ~SftpFile() = default;
  virtual SftpOutcome Write(const void* data, size_t length) = 0;
  virtual SftpOutcome Close() = 0;
};

// A logged-on SFTP session. Paths are the server's.
class SftpSession {
 public:
  virtual ~SftpSession() = default;
  // The size of a file; kNoSuchPath when there is none.
  virtual SftpOutcome Stat(const std::string& path, int64_t* size) = 0;
  // Creates a file owner-only, emptying one of that name.
  virtual SftpOutcome Create(const std::string& path, std::unique_ptr<SftpFile>* file) = 0;
  // Renames a file; never replaces one: kExists when the new name is taken.
  virtual SftpOutcome Rename(const std::string& from, const std::string& to) = 0;
  virtual SftpOutcome Remove(const std::string& path) = 0;
};

// Opens sessions: connects, checks the server's host key against the known-hosts file before
// anything is sent, and logs on with the key.
class SftpConnector {
 public:
  virtual ~SftpConnector() = default;
  virtual SftpOutcome Connect(const SftpTarget& target, std::unique_ptr<SftpSession>* session) = 0;
};

}  // namespace platform

#endif  // PLATFORM_SFTP_H_
