#include "comm/zmodem_send_file.h"

#include <memory>
#include <string_view>

#include "comm/zmodem_sender.h"

namespace comm {
namespace {

constexpr std::string_view kZmodemLog = "ZModemSendFile: ";

}  // namespace

bool ZModemSendFile(TransferFrontEnd& front, const std::string& file_name) {
  front.log_line(std::string(kZmodemLog) + file_name);
  std::unique_ptr<ZmodemSender> z;
  InitZmodem(z, front.kit, front.files, front.port);
  RequireTransferSetUp(front);
  PrepareTransfer(front, z->session(), file_name);
  // A file the receiver skipped did not reach it: the send fails with the skip's code.
  bool skipped = false;
  z->session().SetLogProc([&skipped](TransferSession&, uint8_t event) {
    if (event == log_event::kFileSkipped) skipped = true;
  });
  ZmodemSend(*z);
  if (skipped && front.kit.status() == status::kOk) front.kit.set_status(status::kFileSkipped);
  bool sent = ReportTransferResult(front);
  DoneZmodem(z);
  return sent;
}

}  // namespace comm
