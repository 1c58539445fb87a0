/*
 * Sends one file by a chosen protocol and turns the outcome into a bool. Each wrapper logs the
 * file name, creates the protocol's sender, checks that the set-up worked, installs the hooks,
 * runs the send, reports and then destroys the sender. The result travels in the kit's status
 * word, not as a return value of the send. The progress hook points back at the front end, which
 * must therefore stay in place while the session can still call it.
 */
#include "comm/transfer_front_end.h"

#include <memory>

#include "comm/ascii_sender.h"
#include "comm/xmodem.h"
#include "comm/ymodem.h"
#include "platform/run_time_error.h"

namespace comm {
namespace {

constexpr uint8_t kEsc = 27;

constexpr std::string_view kYmodemLog = "YModemSendFile: ";
constexpr std::string_view kXmodemLog = "XModemSendFile: ";
constexpr std::string_view kAsciiLog = "ASCIISendFile: ";
constexpr std::string_view kStarted = " started...";
constexpr std::string_view kEnded = " ended...";
constexpr std::string_view kBytesTransferred = " Bytes transferred: ";
constexpr std::string_view kBytesRemaining = "   Bytes remaining: ";

// The progress display: a line per call, the start and end also in the log.
void ShowProgress(TransferFrontEnd& front, TransferSession& session, bool starting, bool ending) {
  // Asked for at each call because the protocol can change on the way: a send that starts as
  // Xmodem may end as XmodemCRC.
  std::string name(ProtocolName(session.GetProtocolKind()));
  if (starting) {
    front.show_line(name + std::string(kStarted));
    front.log_line(name + std::string(kStarted));
  }
  front.show_line(std::string(kBytesTransferred) + std::to_string(session.BytesTransferred()) +
                  std::string(kBytesRemaining) + std::to_string(session.BytesRemaining()));
  if (ending) {
    front.show_line(name + std::string(kEnded));
    front.log_line(name + std::string(kEnded));
  }
}

}  // namespace

void PrepareTransfer(TransferFrontEnd& front, TransferSession& session,
                     const std::string& file_name) {
  // ESC at the console stops the send; so does a caller who hung up, who would otherwise be
  // waited for until every retry ran out (what he sent before hanging up is read first: a
  // receiver closes the line right after its last answer). The check stays on the port.
  platform::Keyboard* keyboard = &front.keyboard;
  ComPort* port = &front.port;
  // Only the addresses of the keyboard and port and a copy of the carrier function are captured,
  // so the check does not depend on the front end itself once the send is over.
  front.kit.SetAbortCheck(front.port, [keyboard, port, carrier = front.carrier_present] {
    if (carrier && port->input().count() == 0 && !carrier()) return true;
    // ReadKey is reached only when a key is waiting. Each check consumes one key, so with "x"
    // typed before ESC it is the second check that stops the send.
    return keyboard->KeyPressed() && keyboard->ReadKey() == kEsc;
  });
  TransferFrontEnd* f = &front;
  session.SetStatusProc([f](TransferSession& s, bool starting, bool ending) {
    ShowProgress(*f, s, starting, ending);
  });
  session.SetFileMask(file_name);
}

void RequireTransferSetUp(TransferFrontEnd& front) {
  // Has to follow the Init call directly, while the status still tells how that went; the throw
  // keeps the wrapper from using a sender that was not set up.
  if (front.kit.status() != status::kOk)
    throw platform::RunTimeError(platform::stop::kTransferSetup);
}

bool ReportTransferResult(TransferFrontEnd& front) {
  // Read once, so that the screen, the log and the result agree whatever the line callbacks do.
  CommStatus code = front.kit.status();
  if (code != status::kOk) {
    std::string line = std::string(kTransferFailed) + std::to_string(code);
    front.show_line(line);
    front.log_line(line);
    return false;
  }
  front.show_line(kTransferCompleted);
  front.log_line(kTransferCompleted);
  return true;
}

bool YModemSendFile(TransferFrontEnd& front, const std::string& file_name, bool one_k,
                    bool streaming) {
  front.log_line(std::string(kYmodemLog) + file_name);
  std::unique_ptr<YmodemSender> y;
  InitYmodem(y, front.kit, front.files, front.port, one_k, streaming);
  RequireTransferSetUp(front);
  PrepareTransfer(front, y->session(), file_name);
  YmodemSend(*y);
  // Reported before the sender is destroyed, so the clean-up cannot change the status being shown.
  bool sent = ReportTransferResult(front);
  DoneYmodem(y);
  return sent;
}

bool XModemSendFile(TransferFrontEnd& front, const std::string& file_name, bool one_k,
                    bool streaming) {
  front.log_line(std::string(kXmodemLog) + file_name);
  std::unique_ptr<XmodemSender> x;
  InitXmodem(x, front.kit, front.files, front.port, one_k, streaming);
  RequireTransferSetUp(front);
  PrepareTransfer(front, x->session(), file_name);
  XmodemSend(*x);
  bool sent = ReportTransferResult(front);
  DoneXmodem(x);
  return sent;
}

bool ASCIISendFile(TransferFrontEnd& front, const std::string& file_name) {
  front.log_line(std::string(kAsciiLog) + file_name);
  std::unique_ptr<AsciiSender> a;
  InitAscii(a, front.kit, front.files, front.port);
  RequireTransferSetUp(front);
  // Possible only once the sender is known to exist, and needed before AsciiSend starts reading
  // the text.
  a->set_text_as_utf8(front.text_as_utf8);
  PrepareTransfer(front, a->session(), file_name);
  AsciiSend(*a);
  bool sent = ReportTransferResult(front);
  DoneAscii(a);
  return sent;
}

// None of the wrappers calls this, so late characters from the receiver stay in the ring until
// somebody reads or clears them.
void ClearTransferInput(TransferFrontEnd& front) { front.kit.ClearInput(front.port); }

}  // namespace comm
