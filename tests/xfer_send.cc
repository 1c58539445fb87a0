// A sender for the end-to-end tests and benchmarks: sends the files of a mask to the far end of
// COM1 by one protocol of the kit, through the UART layer and the transfer front end as the
// doors do. Progress and log lines go to standard error. Exits 0 when the send succeeded, 1
// when it failed (the status is in the last line), 2 on bad arguments. "COM1 open." on standard
// error says the receiver may start.
//
//   COM1=fd:3 xfer_send PROTOCOL MASK [BAUD]
//   PROTOCOL: A (ASCII), X (Xmodem), K (Xmodem-1K), Y (Ymodem), G (Ymodem-G), Z (Zmodem)
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "comm/comm_kit.h"
#include "comm/transfer_front_end.h"
#include "comm/zmodem_send_file.h"
#include "pc/host_machine.h"
#include "platform/host.h"

namespace {

constexpr uint16_t kRingSize = 4096;
constexpr uint16_t kDrainTicks = 1092;
constexpr uint8_t kCarrierBit = 0x80;
constexpr uint16_t kSettleMs = 100;
constexpr std::string_view kPortOpen = "COM1 open.";
constexpr int32_t kLingerTicks = 91;  // at most, for the receiver's last answer
constexpr int32_t kQuietTicks = 9;    // a receiver quiet this long has ended

bool Send(comm::TransferFrontEnd& front, char protocol, const std::string& mask) {
  switch (protocol) {
    case 'A':
      return comm::ASCIISendFile(front, mask);
    case 'X':
      return comm::XModemSendFile(front, mask, false, false);
    case 'K':
      return comm::XModemSendFile(front, mask, true, false);
    case 'Y':
      return comm::YModemSendFile(front, mask, false, false);
    case 'G':
      return comm::YModemSendFile(front, mask, false, true);
    case 'Z':
      return comm::ZModemSendFile(front, mask);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string_view(argv[1]).size() != 1) {
    std::cerr << "usage: xfer_send PROTOCOL MASK [BAUD]\n";
    return 2;
  }
  char protocol = argv[1][0];
  int32_t baud = argc > 3 ? std::stoi(argv[3]) : 115200;
  platform::Host host;
  platform::Platform& p = host.platform();
  std::unique_ptr<pc::Machine> machine = pc::MachineOnHost(host);
  comm::CommKit kit(*machine, *p.clock);
  comm::ComPort* port = nullptr;
  kit.OpenPort(port, 0, baud, comm::Parity::kNone, 8, 1, kRingSize, kRingSize);
  if (port == nullptr) {
    std::cerr << "cannot open COM1: " << kit.status() << "\n";
    return 2;
  }
  kit.DelayMs(kSettleMs);  // the modem status arrives, as in the doors
  kit.SetHardwareFlow(*port, 1800, 200, 0x0A);
  // What arrives before the port is open is lost, as on a real UART: tests start the
  // receiver once this line is out.
  std::cerr << kPortOpen << std::endl;
  auto say = [](std::string_view line) { std::cerr << line << "\n"; };
  comm::TransferFrontEnd front{kit, *p.files, *port, *p.keyboard, say, say, [&kit, port] {
                                 return (kit.TakeModemStatus(*port, 0xF0) & kCarrierBit) != 0;
                               }};
  bool sent = Send(front, protocol, argv[2]);
  comm::ClearTransferInput(front);
  kit.WaitOutputDrained(*port, kDrainTicks);
  // A door goes on talking to its caller after a send; here the receiver is given the time to
  // take the last block and give its last answer before the line closes under it.
  comm::TickTimer linger, quiet;
  kit.StartTimer(linger, kLingerTicks);
  kit.StartTimer(quiet, kQuietTicks);
  while (!kit.TimerDone(linger) && !kit.TimerDone(quiet) &&
         (kit.TakeModemStatus(*port, 0xF0) & kCarrierBit) != 0) {
    if (kit.InputReady(*port)) {
      kit.ReadChar(*port);
      kit.StartTimer(quiet, kQuietTicks);
    } else {
      kit.WaitStep();
    }
  }
  kit.ClosePort(port);
  return sent ? 0 : 1;
}
