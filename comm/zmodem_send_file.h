#ifndef COMM_ZMODEM_SEND_FILE_H_
#define COMM_ZMODEM_SEND_FILE_H_

#include <string>

#include "comm/transfer_front_end.h"

namespace comm {

// Sends one file to the caller by ZMODEM, with the front end's log lines, progress and ESC
// abort; true when the send ended with status 0. A file the receiver skipped (ZSKIP) is not
// sent: the send fails with 9930 (status::kFileSkipped). Stops the program with run-time error 250
// when the door's port cannot carry a ZMODEM send.
bool ZModemSendFile(TransferFrontEnd& front, const std::string& file_name);

}  // namespace comm

#endif  // COMM_ZMODEM_SEND_FILE_H_
