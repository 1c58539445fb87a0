/*
 * Connects the order flow to the kit's door life cycle. The constructor gives the flow its way to
 * send receipts, StartUp requires a payment door, PrepareSession removes a left hand-off and tests
 * the output names, and SessionEnding logs the end.
 */
#include "mrk/order_door.h"

#include "kit/door.h"
#include "kit/written_file_link.h"
#include "mrk/payment_door.h"
#include "mrk/receipt_download.h"

namespace mrk {

namespace {
constexpr std::string_view kLogTag = "MRK: ";
constexpr std::string_view kRunningLine = "---------- MRK Program Running -----------";
constexpr std::string_view kExitingLine = "---------- MRK Program Exiting -----------";
}  // namespace

OrderDoor::OrderDoor(kit::Door& door) : FlowDoor(door) {
  door.TagSessionLog(kLogTag);
  // The callback keeps a reference to door and uses it long after this constructor has returned.
  flow().set_receipt_sender([&door](char protocol, const std::string& file_name) {
    return SendReceipt(door, protocol, file_name);
  });
}

void OrderDoor::StartUp() { RequirePaymentDoor(door(), config()); }

void OrderDoor::PrepareSession() {
  door().LogLine(kRunningLine);
  RemoveLeftHandOff(door());
  // The sale's files are written after the caller paid: a link there is refused before.
  for (const std::string& name :
       {SalesLogName(door().session.node_number), ReceiptName(door().session.node_number)}) {
    kit::RefuseLinkAt(door(), name);
  }
}

void OrderDoor::SessionEnding() { door().LogLine(kExitingLine); }

}  // namespace mrk
