#ifndef MRK_RECEIPT_DOWNLOAD_H_
#define MRK_RECEIPT_DOWNLOAD_H_

#include <string>

namespace kit {
struct Door;
}

namespace mrk {

// Sends the receipt file to the caller by the protocol of its menu key (A, X, K, Y, G, Z) and
// clears the caller's input afterwards; true when the transfer succeeded. False at once when
// the door has no caller port.
bool SendReceipt(kit::Door& door, char protocol, const std::string& file_name);

}  // namespace mrk

#endif  // MRK_RECEIPT_DOWNLOAD_H_
