#ifndef PLATFORM_SFTP_LIBSSH_H_
#define PLATFORM_SFTP_LIBSSH_H_

#include <memory>

#include "platform/sftp.h"

namespace platform {

// SFTP sessions of the host through libssh, each operation bounded by the target's timeout.
std::unique_ptr<SftpConnector> MakeLibsshSftpConnector();

}  // namespace platform

#endif  // PLATFORM_SFTP_LIBSSH_H_
