/*
 * Opens the caller's port through the communications kit, moves bytes both ways and closes it
 * again, over one of three device layers: DigiBoard, FOSSIL or UART. The constructor installs the
 * layer, and OpenDoorPort sets PortIsOpen_ only as its last step; sending, reading and closing do
 * nothing without that flag. In local mode it stays false and the carrier counts as present. An
 * open that fails reports its reason and ends the program through FailOpen.
 */
#include "kit/door_port_comm.h"

#include "kit/door.h"

namespace kit {

namespace {

constexpr uint16_t kRingSize = 4096;
// A caller held at 1800 waiting bytes can still send 2296 more before the 4096-byte ring is full.
// He is released again at 200.
constexpr uint16_t kFlowHighMark = 1800;
constexpr uint16_t kFlowLowMark = 200;
constexpr uint8_t kFlowOptions = 0x0A;  // RTS dropped to hold the caller, CTS needed to send
constexpr uint8_t kFifoTrigger = 8;
constexpr uint16_t kDrainTicks = 1092;  // about 60 seconds
constexpr uint16_t kSettleMs = 100;
constexpr uint8_t kCarrierBit = 0x80;
constexpr uint8_t kTableAsGiven = 3;  // UART machine type that keeps the COM3/COM4 entries

constexpr std::string_view kOpenFailed = "Error Opening Port.";

}  // namespace

// The PC's first interrupt controller starts at vector 8 and the second at 0x70, so IRQ 4 gives 12
// and IRQ 10 gives 0x72. IRQ 0 gives 0 instead of 8, so that a choice without an IRQ names no
// vector either.
uint8_t VectorForIrq(uint8_t irq) {
  if (irq == 0) return 0;
  return irq < 8 ? irq + 8 : irq + 0x68;
}

DoorPort::DoorPort(Door& door, comm::CommKit& comm, const PortChoice& choice)
    : door_(door), comm_(comm), choice_(choice) {
  switch (choice_.DeviceChoice) {
    case 'D':
      comm_.InstallDigiLayer();
      break;
    case 'F':
      comm_.InstallFossilLayer();
      break;
    default:
      comm_.InstallUartLayer();
      break;
  }
}

// Tests Port and not PortIsOpen_, which is still false while an open is under way.
DoorPort::~DoorPort() {
  if (Port) comm_.ClosePort(Port);
}

void DoorPort::OpenDoorPort() {
  if (choice_.PortNumber == 0) {
    LocalOnly = true;
    return;
  }
  // The kit counts ports from 0: COM1 is index 0.
  uint8_t index = choice_.PortNumber - 1;
  std::string number = std::to_string(choice_.PortNumber);
  switch (choice_.DeviceChoice) {
    case 'D':
      door_.LogLine("DIGI: Opening Port #" + number);
      break;
    case 'F':
      door_.LogLine("FSSL: Opening Port #" + number);
      break;
    default:
      OpenThroughUart(index);
      break;
  }
  comm::Parity parity = choice_.seven_data_bits ? comm::Parity::kEven : comm::Parity::kNone;
  uint8_t data_bits = choice_.seven_data_bits ? 7 : 8;
  comm_.OpenPort(Port, index, choice_.LockedRate, parity, data_bits, 1, kRingSize, kRingSize,
                 comm::option::kDefault);
  comm_.DelayMs(kSettleMs);
  LogHostProblems();
  if (comm_.status() != 0) FailOpen(comm_.status(), {});
  // The layer can open its port although the host's line behind it failed, so a zero status is not
  // enough. The hook is optional, and an empty answer means no problem.
  std::string line_problem =
      door_.host.line_problem ? door_.host.line_problem(choice_.PortNumber) : std::string();
  if (!line_problem.empty()) {
    FailOpen(0, "COM" + std::to_string(choice_.PortNumber) + ": " + line_problem);
  }
  SetUpFlowControl();
  door_.LogLine("Port Opened.");
  // Set last, so that a failed open leaves every other method treating the port as closed.
  PortIsOpen_ = true;
}

void DoorPort::LogHostProblems() {
  for (const std::string& problem : door_.host.problems) door_.LogLine(problem);
  // Emptied so that a later call does not log the same problems again.
  door_.host.problems.clear();
}

void DoorPort::OpenThroughUart(uint8_t index) {
  if (choice_.PortNumber == 3 || choice_.PortNumber == 4) {
    comm_.uart().set_machine_type(kTableAsGiven);
  }
  comm_.OverridePortTable(index, choice_.BaseOverride, choice_.IrqOverride,
                          VectorForIrq(choice_.IrqOverride));
  door_.LogLine("UART: Opening Port #" + std::to_string(choice_.PortNumber) +
                ", IRQ: " + std::to_string(choice_.IrqOverride) +
                ", BaseAddr: " + std::to_string(choice_.BaseOverride));
}

// A non-zero code without a message leaves why as the caller gave it, which is empty for a status
// failure, so only the heading is reported.
void DoorPort::FailOpen(uint16_t code, std::string why) {
  // Codes without a message of their own get none.
  const char* message = code != 0 ? comm::OpenFailureMessage(code) : nullptr;
  if (message != nullptr) why = message;
  door_.ReportFailure(kOpenFailed);
  if (!why.empty()) door_.ReportFailure(why);
  // CloseDoorPort would return at once here because PortIsOpen_ is not set yet, so the port is
  // closed directly.
  if (Port) comm_.ClosePort(Port);
  Halt(door_.SessionExitCode);
}

void DoorPort::SetUpFlowControl() {
  if (choice_.DeviceChoice == 'D') {
    comm_.digi().SetDigiFlow(*Port, kFlowHighMark, kFlowLowMark, kFlowOptions);
    return;
  }
  // Only a 16550A gets its FIFO switched on; fifo_on_ remembers this so that CloseDoorPort
  // switches off no FIFO that was not switched on here.
  if (choice_.DeviceChoice == 'U' &&
      comm_.uart().ClassifyUart(comm_.GetUartBase(*Port), true) == comm::UartType::k16550A) {
    comm_.uart().SetFifo(comm_.GetUartBase(*Port), true, kFifoTrigger);
    fifo_on_ = true;
  }
  // Together these two options put the UART's settings back at the close but leave DTR up, so the
  // caller stays connected to the BBS when the door ends.
  comm_.SetPortOption(*Port, comm::option::kRestoreOnClose);
  comm_.ClearPortOption(*Port, comm::option::kDropLinesOnClose);
  comm_.SetHardwareFlow(*Port, kFlowHighMark, kFlowLowMark, kFlowOptions);
}

void DoorPort::CloseDoorPort() {
  if (!PortIsOpen_) return;
  if (choice_.DeviceChoice == 'D') {
    comm_.digi().ClearDigiFlow(*Port);
  } else {
    comm_.ClearHardwareFlow(*Port);
  }
  // Drained before the FIFO goes off: switching it off empties it, and what it held would
  // never reach the caller.
  comm_.WaitOutputDrained(*Port, kDrainTicks);
  if (fifo_on_) comm_.uart().SetFifo(comm_.GetUartBase(*Port), false, 0);
  comm_.ClosePort(Port);
  door_.LogLine("Port Closed.");
  PortIsOpen_ = false;
  fifo_on_ = false;
}

// Splits the output into pieces of at most 255 bytes: 600 bytes go out as 255, 255 and 90. Each
// piece has its own wait for room, and when one wait fails the remaining bytes are dropped.
void DoorPort::Send(std::string_view bytes) {
  if (!PortIsOpen_ || bytes.empty()) return;
  // Output larger than the free ring space waits for room instead of being refused.
  while (!bytes.empty()) {
    size_t chunk = std::min<size_t>(bytes.size(), 255);
    if (!comm_.WaitOutputRoom(*Port, static_cast<uint16_t>(chunk), kDrainTicks)) return;
    // One copy into the ring where the layer allows it, then one start of the transmitter.
    comm_.WriteBlockFast(*Port, reinterpret_cast<const uint8_t*>(bytes.data()), chunk);
    bytes.remove_prefix(chunk);
  }
}

bool DoorPort::CallerCharReady() { return PortIsOpen_ && comm_.InputReady(*Port); }

// The 0 of a closed port looks the same as a zero byte from the caller, so ask CallerCharReady
// first.
uint8_t DoorPort::ReadCallerChar() { return PortIsOpen_ ? comm_.ReadChar(*Port) : 0; }

bool DoorPort::CarrierPresent() {
  if (LocalOnly || !PortIsOpen_) return true;
  uint8_t status = choice_.DeviceChoice == 'D'
                       ? comm_.digi().TakeDigiModemStatus(*Port, comm::modem_status::kKeepLevels)
                       : comm_.TakeModemStatus(*Port, comm::modem_status::kKeepLevels);
  // The top bit of the modem status is carrier detect: 0xB0 means a caller is there, 0x30 that he
  // has hung up.
  return (status & kCarrierBit) != 0;
}

}  // namespace kit
