#include "kit/door_port.h"

#include "kit/door.h"

namespace kit {

namespace {

constexpr uint16_t kRingSize = 4096;
constexpr uint16_t kFlowHighMark = 1800;
constexpr uint16_t kFlowLowMark = 200;
constexpr uint8_t kFlowOptions = 0x0A;  // RTS dropped to hold the caller, CTS needed to send
constexpr uint8_t kFifoTrigger = 8;
constexpr uint16_t kDrainTicks = 1092;  // about 60 seconds
constexpr uint16_t kSettleMs = 100;
constexpr uint8_t kTableAsGiven = 3;  // UART machine type that keeps the COM3/COM4 entries

constexpr std::string_view kOpenFailed = "Error Opening Port.";

}  // namespace

uint8_t VectorForIrq(uint8_t irq) {
  if (irq == 0) return 0;
  return irq < 8 ? irq + 8 : irq + 0x68;
}

DoorPort::DoorPort(Door& door, comm::CommKit& comm, const PortChoice& choice)
    : door_(door), comm_(comm), choice_(choice) {
  switch (choice_.device_choice) {
    case Device::kDigiBoard:
      comm_.InstallDigiLayer();
      break;
    case Device::kFossil:
      comm_.InstallFossilLayer();
      break;
    default:
      comm_.InstallUartLayer();
      break;
  }
}

DoorPort::~DoorPort() {
  if (port_) comm_.ClosePort(port_);
}

void DoorPort::OpenDoorPort() {
  if (choice_.port_number == 0) {
    local_only_ = true;
    return;
  }
  uint8_t index = choice_.port_number - 1;
  std::string number = std::to_string(choice_.port_number);
  switch (choice_.device_choice) {
    case Device::kDigiBoard:
      door_.LogLine("DIGI: Opening Port #" + number);
      break;
    case Device::kFossil:
      door_.LogLine("FSSL: Opening Port #" + number);
      break;
    default:
      OpenThroughUart(index);
      break;
  }
  comm::Parity parity = choice_.seven_data_bits ? comm::Parity::kEven : comm::Parity::kNone;
  uint8_t data_bits = choice_.seven_data_bits ? 7 : 8;
  comm_.OpenPort(port_, index, choice_.locked_rate, parity, data_bits, 1, kRingSize, kRingSize,
                 comm::option::kDefault);
  comm_.DelayMs(kSettleMs);
  LogHostProblems();
  if (comm_.status() != 0) FailOpen(comm_.status(), {});
  std::string line_problem =
      door_.host.line_problem ? door_.host.line_problem(choice_.port_number) : std::string();
  if (!line_problem.empty()) {
    FailOpen(0, "COM" + std::to_string(choice_.port_number) + ": " + line_problem);
  }
  SetUpFlowControl();
  door_.LogLine("Port Opened.");
  port_is_open_ = true;
}

void DoorPort::LogHostProblems() {
  for (const std::string& problem : door_.host.problems) door_.LogLine(problem);
  door_.host.problems.clear();
}

void DoorPort::OpenThroughUart(uint8_t index) {
  if (choice_.port_number == 3 || choice_.port_number == 4) {
    comm_.uart().set_machine_type(kTableAsGiven);
  }
  comm_.OverridePortTable(index, choice_.base_override, choice_.irq_override,
                          VectorForIrq(choice_.irq_override));
  door_.LogLine("UART: Opening Port #" + std::to_string(choice_.port_number) +
                ", IRQ: " + std::to_string(choice_.irq_override) +
                ", BaseAddr: " + std::to_string(choice_.base_override));
}

void DoorPort::FailOpen(uint16_t code, std::string why) {
  // Codes without a message of their own get none.
  const char* message = code != 0 ? comm::OpenFailureMessage(code) : nullptr;
  if (message != nullptr) why = message;
  door_.ReportFailure(kOpenFailed);
  if (!why.empty()) door_.ReportFailure(why);
  if (port_) comm_.ClosePort(port_);
  Halt(door_.session_exit_code);
}

void DoorPort::SetUpFlowControl() {
  if (choice_.device_choice == Device::kDigiBoard) {
    comm_.digi().SetDigiFlow(*port_, kFlowHighMark, kFlowLowMark, kFlowOptions);
    return;
  }
  if (choice_.device_choice == Device::kUart &&
      comm_.uart().ClassifyUart(comm_.GetUartBase(*port_), true) == comm::UartType::k16550A) {
    comm_.uart().SetFifo(comm_.GetUartBase(*port_), true, kFifoTrigger);
    fifo_on_ = true;
  }
  comm_.SetPortOption(*port_, comm::option::kRestoreOnClose);
  comm_.ClearPortOption(*port_, comm::option::kDropLinesOnClose);
  comm_.SetHardwareFlow(*port_, kFlowHighMark, kFlowLowMark, kFlowOptions);
}

void DoorPort::CloseDoorPort() {
  if (!port_is_open_) return;
  if (choice_.device_choice == Device::kDigiBoard) {
    comm_.digi().ClearDigiFlow(*port_);
  } else {
    comm_.ClearHardwareFlow(*port_);
  }
  // Drained before the FIFO goes off: switching it off empties it, and what it held would
  // never reach the caller.
  comm_.WaitOutputDrained(*port_, kDrainTicks);
  if (fifo_on_) comm_.uart().SetFifo(comm_.GetUartBase(*port_), false, 0);
  comm_.ClosePort(port_);
  door_.LogLine("Port Closed.");
  port_is_open_ = false;
  fifo_on_ = false;
}

void DoorPort::Send(std::string_view bytes) {
  if (!port_is_open_ || bytes.empty()) return;
  // Output larger than the free ring space waits for room instead of being refused.
  while (!bytes.empty()) {
    size_t chunk = std::min<size_t>(bytes.size(), 255);
    if (!comm_.WaitOutputRoom(*port_, static_cast<uint16_t>(chunk), kDrainTicks)) return;
    // One copy into the ring where the layer allows it, then one start of the transmitter.
    comm_.WriteBlockFast(*port_, reinterpret_cast<const uint8_t*>(bytes.data()), chunk);
    bytes.remove_prefix(chunk);
  }
}

bool DoorPort::CallerCharReady() { return port_is_open_ && comm_.InputReady(*port_); }

uint8_t DoorPort::ReadCallerChar() { return port_is_open_ ? comm_.ReadChar(*port_) : 0; }

bool DoorPort::CarrierPresent() {
  if (local_only_ || !port_is_open_) return true;
  uint8_t status = choice_.device_choice == Device::kDigiBoard
                       ? comm_.digi().TakeDigiModemStatus(*port_, comm::modem_status::kKeepLevels)
                       : comm_.TakeModemStatus(*port_, comm::modem_status::kKeepLevels);
  return (status & comm::modem_status::kDcd) != 0;
}

}  // namespace kit
