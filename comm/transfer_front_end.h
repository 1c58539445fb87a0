#ifndef COMM_TRANSFER_FRONT_END_H_
#define COMM_TRANSFER_FRONT_END_H_

// One-call sends of one file to the caller over the door's open port: the protocol's start and
// end go to the activity log, its progress to the local screen, and the result is true when
// the send ended with status 0.
//
//   comm::TransferFrontEnd front{kit, files, *port, keyboard, say, log, carrier};
//   if (comm::XModemSendFile(front, "RECEIPT.1", /*one_k=*/true, /*streaming=*/false)) ...
//   comm::ClearTransferInput(front);

#include <functional>
#include <string>
#include <string_view>

#include "comm/comm_kit.h"
#include "comm/transfer_session.h"
#include "platform/files.h"
#include "platform/keyboard.h"

namespace comm {

// What the wrappers use of the door. Everything must outlive the send.
struct TransferFrontEnd {
  CommKit& kit;
  platform::FileSystem& files;
  ComPort& port;
  platform::Keyboard& keyboard;
  std::function<void(std::string_view)> show_line;  // a line on the local screen
  std::function<void(std::string_view)> log_line;   // a line of the activity log
  // False once the caller has hung up; unset, the carrier counts as present.
  std::function<bool()> carrier_present;
  // The caller's terminal shows UTF-8: a plain-text send translates code page 437 for it.
  bool text_as_utf8 = false;
};

// Texts of the front end.
inline constexpr std::string_view kTransferFailed = "Transfer failed: ";
inline constexpr std::string_view kTransferCompleted = "Transfer completed.";

bool YModemSendFile(TransferFrontEnd& front, const std::string& file_name, bool one_k,
                    bool streaming);
bool XModemSendFile(TransferFrontEnd& front, const std::string& file_name, bool one_k,
                    bool streaming);
bool ASCIISendFile(TransferFrontEnd& front, const std::string& file_name);
// Empties the port's input ring after a transfer.
void ClearTransferInput(TransferFrontEnd& front);

// The pieces every wrapper shares, for the protocols' own wrappers.
//
// Installs the abort check (ESC at the local keyboard, or the caller gone) on the port and
// the progress display and file mask on the session.
void PrepareTransfer(TransferFrontEnd& front, TransferSession& session,
                     const std::string& file_name);
// Stops the program with run-time error 250 when the protocol could not be set up.
void RequireTransferSetUp(TransferFrontEnd& front);
// Reports the send's result on the screen and in the log; true for status 0.
bool ReportTransferResult(TransferFrontEnd& front);

}  // namespace comm

#endif  // COMM_TRANSFER_FRONT_END_H_
