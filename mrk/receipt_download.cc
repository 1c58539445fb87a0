/*
 * Sends the receipt file to the caller with the protocol chosen by a menu key. A table pairs each
 * key with a function of one common signature, and SendReceipt looks the key up, runs the transfer
 * and turns its outcome into a ReceiptResult.
 */
#include "mrk/receipt_download.h"

#include "comm/transfer_front_end.h"
#include "comm/zmodem_send_file.h"
#include "kit/door.h"
#include "kit/door_transfer.h"
#include "kit/local_keys.h"

namespace mrk {
namespace {

using Send = bool (*)(comm::TransferFrontEnd&, const std::string&);

// The receipt menu's protocols and how each is sent.
struct ReceiptTransfer {
  char key;
  Send send;
};
// The lambdas capture nothing, so they convert to plain function pointers. X and K share one
// sender and differ in its third argument; Y and G share another and differ in the fourth.
constexpr ReceiptTransfer kReceiptTransfers[] = {
    {'A',
     [](comm::TransferFrontEnd& f, const std::string& n) { return comm::ASCIISendFile(f, n); }},
    {'X', [](comm::TransferFrontEnd& f,
             const std::string& n) { return comm::XModemSendFile(f, n, false, false); }},
    {'K', [](comm::TransferFrontEnd& f,
             const std::string& n) { return comm::XModemSendFile(f, n, true, false); }},
    {'Y', [](comm::TransferFrontEnd& f,
             const std::string& n) { return comm::YModemSendFile(f, n, false, false); }},
    {'G', [](comm::TransferFrontEnd& f,
             const std::string& n) { return comm::YModemSendFile(f, n, false, true); }},
    {'Z',
     [](comm::TransferFrontEnd& f, const std::string& n) { return comm::ZModemSendFile(f, n); }},
};

}  // namespace

ReceiptResult SendReceipt(kit::Door& door, char protocol, const std::string& file_name) {
  std::optional<comm::TransferFrontEnd> front = kit::DoorTransferFrontEnd(door);
  if (!front) return ReceiptResult::kFailed;
  bool sent = false;
  for (const ReceiptTransfer& transfer : kReceiptTransfers) {
    // A key that is not in the table starts no transfer and leaves sent false.
    if (transfer.key == protocol) sent = transfer.send(*front, file_name);
  }
  // The status is read before the input is cleared, and it counts only for a transfer that did not
  // succeed.
  bool skipped = !sent && front->kit.status() == comm::status::kFileSkipped;
  comm::ClearTransferInput(*front);
  kit::NoteActivity(door);
  if (sent) return ReceiptResult::kSent;
  return skipped ? ReceiptResult::kSkipped : ReceiptResult::kFailed;
}

}  // namespace mrk
