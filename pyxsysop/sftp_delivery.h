#ifndef PYXSYSOP_SFTP_DELIVERY_H_
#define PYXSYSOP_SFTP_DELIVERY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sftp.h"

namespace pyxsysop {

class ControlCenter;
class DeliveryLog;

constexpr int kDefaultSftpTimeoutSeconds = 30;
constexpr std::string_view kPartSuffix = ".part";

// True when the close-out delivers to an SFTP server instead of dialing the board.
bool DeliversBySftp(const ControlCenter& center);

// The server, user, files and timeout the settings name. A setting that cannot be used is
// reported in plain words and ends the program with the configuration's exit code, before
// anything is packed or sent.
platform::SftpTarget SftpTargetOfSettings(ControlCenter& center);

// Uploads each archive as NAME.part, compares the server's size with the local one and renames
// it to NAME; only then is it delivered: logged with its bytes and CRC-32 and deleted here. A
// NAME already on the server is never replaced: that archive is kept. A failure keeps every
// archive not delivered, removes the .part it left where it can, and records the exit code of
// its cause.
// Each file is accounted for in log.
void DeliverBySftp(ControlCenter& center, const std::vector<std::string>& archives,
                   DeliveryLog& log);

// The exit code of a failed connection or operation.
uint16_t ExitCodeOfSftpError(platform::SftpError error);

}  // namespace pyxsysop

#endif  // PYXSYSOP_SFTP_DELIVERY_H_
