// Sends files by ZMODEM over COMn through the whole communications kit (the port's device
// layer, the emulated UART or driver, the line COMn names), for tests and benchmarks against a
// real receiver.
//
//   COM1=fd:3 zmodem_send [-F|-D] [-p PORT] [-b BAUD] [-w TICKS] [-v] FILE...
//
// -F and -D pick the FOSSIL or DigiBoard layer (UART otherwise); -p the port number (1 = COM1);
// -b the rate; -w replaces the handshake wait and the transmit timeout (ticks). Prints
// "status N" on standard error (standard output may be the line) and exits 0 when the send
// ended with status 0, else 1; 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_kit.h"
#include "comm/zmodem_sender.h"
#include "pc/host_machine.h"
#include "platform/host.h"

namespace {

constexpr uint16_t kRingSize = 4096;
constexpr uint8_t kFifoTrigger = 8;  // as the doors set a 16550A's receive FIFO

struct Options {
  char layer = 'U';
  int port = 1;
  int32_t baud = 115200;
  int wait_ticks = 0;
  bool verbose = false;
  std::vector<std::string> files;
};

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "-F" || arg == "-D") {
      options.layer = arg[1];
    } else if (arg == "-v") {
      options.verbose = true;
    } else if (arg == "-p" || arg == "-b" || arg == "-w") {
      const char* v = value();
      if (!v) return false;
      int number = std::atoi(v);
      if (arg == "-p") options.port = number;
      if (arg == "-b") options.baud = number;
      if (arg == "-w") options.wait_ticks = number;
    } else {
      options.files.push_back(arg);
    }
  }
  return options.port >= 1 && options.port <= 8 && !options.files.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr, "usage: zmodem_send [-F|-D] [-p PORT] [-b BAUD] [-w TICKS] FILE...\n");
    return 2;
  }
  platform::Host host;
  platform::Platform& p = host.platform();
  std::unique_ptr<pc::Machine> machine = pc::MachineOnHost(host);
  comm::CommKit kit(*machine, *p.clock);
  if (options.layer == 'F') kit.InstallFossilLayer();
  if (options.layer == 'D') kit.InstallDigiLayer();
  comm::ComPort* port = nullptr;
  kit.OpenPort(port, static_cast<uint8_t>(options.port - 1), options.baud, comm::Parity::kNone, 8,
               1, kRingSize, kRingSize);
  if (!port) {
    std::fprintf(stderr, "open failed %u\n", kit.status());
    return 1;
  }
  // A 16550A works with its FIFOs on, as the doors and the control center use it.
  bool fifo_on = options.layer == 'U' &&
                 kit.uart().ClassifyUart(kit.GetUartBase(*port), true) == comm::UartType::k16550A;
  if (fifo_on) kit.uart().SetFifo(kit.GetUartBase(*port), true, kFifoTrigger);
  std::unique_ptr<comm::ZmodemSender> z;
  comm::InitZmodem(z, kit, *p.files, *port);
  if (!z) {
    std::fprintf(stderr, "status %u\n", kit.status());
    return 1;
  }
  comm::TransferSession& session = z->session();
  if (options.wait_ticks > 0) {
    session.set_handshake_wait(static_cast<uint16_t>(options.wait_ticks));
    session.set_transmit_timeout(static_cast<uint16_t>(options.wait_ticks));
  }
  // The files as given, one after another.
  size_t next = 0;
  session.SetNextFileFunc([&options, &next](comm::TransferSession&, std::string& name) {
    if (next >= options.files.size()) return false;
    name = options.files[next++];
    return true;
  });
  // A caller who hangs up ends the send once what he sent before is read.
  kit.SetAbortCheck(*port, [&kit, port] {
    return port->input().count() == 0 &&
           (kit.TakeModemStatus(*port, 0xFF) & comm::modem_status::kDcd) == 0;
  });
  if (options.verbose) {
    session.SetLogProc([](comm::TransferSession& s, uint8_t event) {
      std::fprintf(stderr, "event %u %s errors %u\n", event, s.path_name().c_str(),
                   s.total_errors());
    });
    session.SetStatusProc([&kit, port, &z](comm::TransferSession& s, bool, bool) {
      std::fprintf(stderr, "state %d sent %d out %u in %u status %u\n",
                   static_cast<int>(z->state()), s.bytes_written(), kit.OutputCount(*port),
                   kit.InputCount(*port), kit.status());
    });
  }
  comm::ZmodemSend(*z);
  comm::CommStatus result = kit.status();
  std::fprintf(stderr, "status %u errors %u\n", result, session.total_errors());
  comm::DoneZmodem(z);
  // Drained before the FIFO goes off: switching it off empties it.
  kit.WaitOutputDrained(*port, 182);
  if (fifo_on) kit.uart().SetFifo(kit.GetUartBase(*port), false, 0);
  kit.ClosePort(port);
  return result == 0 ? 0 : 1;
}
