#ifndef MRK_RECEIPT_DOWNLOAD_H_
#define MRK_RECEIPT_DOWNLOAD_H_

#include <string>

#include "mrk/order_flow.h"

namespace kit {
class Door;
}

namespace mrk {

// Sends the receipt file to the caller by the protocol of its menu key (A, X, K, Y, G, Z),
// clears the caller's input afterwards and starts the inactivity clock again (the transfer's
// time was not the caller's idleness). kFailed at once when the door has no caller port.
ReceiptResult SendReceipt(kit::Door& door, char protocol, const std::string& file_name);

}  // namespace mrk

#endif  // MRK_RECEIPT_DOWNLOAD_H_
