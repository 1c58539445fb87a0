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

OrderDoor::OrderDoor(kit::Door& door) : door_(door), flow_(door, config_) {
  door_.log_tag = std::string(kLogTag);
  flow_.set_receipt_sender([&door](char protocol, const std::string& file_name) {
    return SendReceipt(door, protocol, file_name);
  });
}

void OrderDoor::TakeSetting(std::string_view key, std::string_view value) {
  ApplySetting(config_, key, value);
}

void OrderDoor::StartUp() { RequirePaymentDoor(door_, config_); }

void OrderDoor::PrepareSession() {
  door_.LogLine(kRunningLine);
  RemoveLeftHandOff(door_);
  // The sale's files are written after the caller paid: a link there is refused before.
  for (const std::string& name :
       {SalesLogName(door_.session.node_number), ReceiptName(door_.session.node_number)}) {
    kit::RefuseLinkAt(door_, name);
  }
}

void OrderDoor::SessionEnding() { door_.LogLine(kExitingLine); }

}  // namespace mrk
