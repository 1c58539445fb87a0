#ifndef PYXSYSOP_SFTP_URL_H_
#define PYXSYSOP_SFTP_URL_H_

#include <string>
#include <string_view>

namespace pyxsysop {

constexpr int kDefaultSftpPort = 22;

// Where SFTPURL points: sftp://user@host[:port]/directory/. A host may be an IPv6 address in
// brackets. The directory is absolute ("/in/"), or "/~/in/" for one below the user's home.
struct SftpUrl {
  std::string user;
  std::string host;
  int port = kDefaultSftpPort;
  // The remote directory with a trailing "/" ("" for the home directory itself).
  std::string directory;
  bool operator==(const SftpUrl&) const = default;
};

// Parses an SFTPURL value; false with the reason in plain words when it cannot be used. A
// password in the URL is refused: the key file logs on.
bool ParseSftpUrl(std::string_view text, SftpUrl* url, std::string* problem);

}  // namespace pyxsysop

#endif  // PYXSYSOP_SFTP_URL_H_
