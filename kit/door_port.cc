/*
 * Connects a door to its caller through the communications layer, for a UART, a FOSSIL driver or a
 * DigiBoard. The constructor installs the device layer, OpenDoorPort opens the port and starts
 * flow control, and the reading and sending methods work from then on. Port number 0 means a local
 * session: the port is never opened, sending does nothing and the carrier counts as present.
 */
#include "kit/door_port.h"

#include "kit/door.h"

namespace kit {

namespace {

using namespace port_settings;

constexpr std::string_view kOpenFailed = "Error Opening Port.";

}  // namespace

DoorPort::DoorPort(Door& door, comm::CommKit& comm, const PortChoice& choice)
    : door_(door), comm_(comm), choice_(choice) {
  InstallDeviceLayer(comm_, choice_.device_choice);
}

// Covers a port that was opened but not closed through CloseDoorPort, for example when opening was
// interrupted by an exception.
DoorPort::~DoorPort() {
  if (port_) comm_.ClosePort(port_);
}

void DoorPort::OpenDoorPort() {
  if (choice_.port_number == 0) {
    local_only_ = true;
    return;
  }
  // The layer counts ports from 0, so COM1 has index 0.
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
      // Must run before OpenPort, so that the port opens with any overridden address and
      // interrupt.
      OpenThroughUart();
      break;
  }
  // Seven data bits go with even parity, eight with none; there is one stop bit in both cases.
  comm::Parity parity = choice_.seven_data_bits ? comm::Parity::kEven : comm::Parity::kNone;
  uint8_t data_bits = choice_.seven_data_bits ? 7 : 8;
  comm_.OpenPort(port_, index, choice_.locked_rate, parity, data_bits, 1, kRingSize, kRingSize,
                 comm::option::kDefault);
  comm_.DelayMs(kSettleMs);
  // Logged before the status is checked, because FailOpen throws and the details would be lost.
  LogHostProblems();
  if (comm_.status() != 0) FailOpen(comm_.status(), {});
  std::string line_problem =
      door_.host.line_problem ? door_.host.line_problem(choice_.port_number) : std::string();
  if (!line_problem.empty()) {
    FailOpen(0, "COM" + std::to_string(choice_.port_number) + ": " + line_problem);
  }
  // The caller's lines stay up on close: the BBS takes the call back.
  fifo_on_ = StartFlowControl(comm_, *port_, choice_.device_choice, /*drop_lines_on_close=*/false);
  door_.LogLine("Port Opened.");
  // Set last, so a failed opening leaves the port marked as closed and the other methods idle.
  port_is_open_ = true;
}

void DoorPort::LogHostProblems() {
  for (const std::string& problem : door_.host.problems) door_.LogLine(problem);
  // Emptied so that a later call does not log the same problems again.
  door_.host.problems.clear();
}

void DoorPort::OpenThroughUart() {
  OverridePortEntry(comm_, Device::kUart, choice_.port_number, choice_.base_override,
                    choice_.irq_override);
  door_.LogLine("UART: " +
                OpeningPortText(choice_.port_number, choice_.irq_override, choice_.base_override));
}

// Does not return. The message belonging to a nonzero code replaces the given reason. The port is
// released before Halt throws, as no later step would do so through CloseDoorPort, which ignores a
// port not marked open.
void DoorPort::FailOpen(uint16_t code, std::string why) {
  // Codes without a message of their own get none.
  const char* message = code != 0 ? comm::OpenFailureMessage(code) : nullptr;
  if (message != nullptr) why = message;
  door_.ReportFailure(kOpenFailed);
  if (!why.empty()) door_.ReportFailure(why);
  if (port_) comm_.ClosePort(port_);
  Halt(door_.session_exit_code());
}

void DoorPort::CloseDoorPort() {
  // Makes repeated calls harmless: the normal way out and an exit handler may both close the port.
  if (!port_is_open_) return;
  StopFlowAndClose(comm_, port_, choice_.device_choice, fifo_on_);
  door_.LogLine("Port Closed.");
  port_is_open_ = false;
  fifo_on_ = false;
}

void DoorPort::Send(std::string_view bytes) {
  if (!port_is_open_ || bytes.empty()) return;
  // Output larger than the free ring space waits for room instead of being refused.
  while (!bytes.empty()) {
    // 600 bytes go out as 255, 255 and 90, so waiting for room concerns one small piece at a time.
    size_t chunk = std::min<size_t>(bytes.size(), 255);
    // When no room is reported, the rest of the text is dropped and the caller of Send is not
    // told.
    if (!comm_.WaitOutputRoom(*port_, static_cast<uint16_t>(chunk), kDrainTicks)) return;
    // One copy into the ring where the layer allows it, then one start of the transmitter.
    comm_.WriteBlockFast(*port_, reinterpret_cast<const uint8_t*>(bytes.data()), chunk);
    bytes.remove_prefix(chunk);
  }
}

bool DoorPort::CallerCharReady() { return port_is_open_ && comm_.InputReady(*port_); }

// Returns 0 when the port is not open, so check CallerCharReady first to tell that from a received
// character.
uint8_t DoorPort::ReadCallerChar() { return port_is_open_ ? comm_.ReadChar(*port_) : 0; }

// A port not open counts as having a carrier; otherwise the main loop would end a local session at
// once.
bool DoorPort::CarrierPresent() {
  if (local_only_ || !port_is_open_) return true;
  return CarrierDetected(comm_, *port_, choice_.device_choice);
}

}  // namespace kit
