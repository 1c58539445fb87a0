#ifndef COMM_PORT_H_
#define COMM_PORT_H_

#include <cstdint>
#include <functional>
#include <utility>

#include "comm/ring.h"
#include "pc/machine.h"

namespace comm {

class DeviceLayer;

enum class Parity : uint8_t { kNone = 0, kOdd = 1, kEven = 2, kMark = 3, kSpace = 4 };

// Speed and format of a port's line.
struct LineParams {
  int32_t baud = 0;
  Parity parity = Parity::kNone;
  uint8_t data_bits = 8;
  uint8_t stop_bits = 1;
};

// PortOptions bits.
namespace option {
constexpr uint16_t kWritePartial = 0x0004;       // write what fits instead of refusing the whole
constexpr uint16_t kRestoreOnClose = 0x0010;     // UART: restore registers and vector at close
constexpr uint16_t kDropLinesOnClose = 0x0020;   // UART: DTR and RTS down at close
constexpr uint16_t kRaiseLinesOnOpen = 0x0040;   // UART: DTR and RTS up at open (else down)
constexpr uint16_t kSecondController = 0x1000;   // set by the kit: the IRQ is on the slave 8259
constexpr uint16_t kDigiFlowOffAtOpen = 0x4000;  // DigiBoard: driver flow control off at open
// Bits 0 and 1 mean nothing to the kit; the default has always carried them and a caller reading
// the option word back sees them still.
constexpr uint16_t kUnusedDefaultBits = 0x0003;
constexpr uint16_t kDefault =
    kUnusedDefaultBits | kWritePartial | kRestoreOnClose | kDropLinesOnClose | kRaiseLinesOnOpen;
static_assert(kDefault == 0x0077);
}  // namespace option

// Modem control register bits (the lines the kit drives).
namespace modem_control {
constexpr uint8_t kDtr = 0x01;
constexpr uint8_t kRts = 0x02;
constexpr uint8_t kOut2 = 0x08;  // gates the UART's interrupt line
}  // namespace modem_control

// Modem status register bits: four change bits below, four line levels above.
namespace modem_status {
constexpr uint8_t kDeltaCts = 0x01;
constexpr uint8_t kDeltaDsr = 0x02;
constexpr uint8_t kTrailingRi = 0x04;
constexpr uint8_t kDeltaDcd = 0x08;
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRi = 0x40;
constexpr uint8_t kDcd = 0x80;
constexpr uint8_t kKeepLevels = 0xF0;  // the mask callers take the status with
}  // namespace modem_status

// The UART as found at open, put back at close when the port asks for it.
struct UartSnapshot {
  uint8_t interrupt_enable = 0;
  uint8_t modem_control = 0;
  uint8_t line_control = 0;
  uint8_t divisor_low = 0;
  uint8_t divisor_high = 0;
  bool has_fifo_state = false;  // the chip is a 16550A
  uint8_t fifo_state = 0;       // its identification byte
  bool has_vector = false;      // the base is one of the port table's
  uint8_t vector_number = 0;
  pc::InterruptVector vector;
};

// Hardware flow control of a port: the status lines that must be at their levels before
// sending, and the control lines dropped to hold the remote sender with their active levels.
struct HardwareFlow {
  uint8_t watched_lines = 0;  // modem_status::kCts, kDsr
  uint8_t required_levels = 0;
  uint8_t control_lines = 0;  // modem_control::kDtr, kRts
  uint8_t active_levels = 0;
  uint16_t high_mark = 0;  // stop the sender when this many wait
  uint16_t low_mark = 0;   // let it go on below this many
};

// One open port, allocated by the layer's open and owned by the kit's registry. The interrupt
// handler shares the rings, counts and status images with the program, which changes them only
// with interrupts disabled.
class ComPort {
 public:
  ComPort() = default;
  // A record of port_number that close_layer closes at exit.
  ComPort(uint8_t port_number, DeviceLayer& close_layer)
      : port_number_(port_number), close_layer_(&close_layer) {}
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  // ---- Identity ----
  uint8_t port_number() const { return port_number_; }      // 0 = COM1
  uint8_t registry_slot() const { return registry_slot_; }  // 1..32
  // Whose ClosePort the exit clean-up calls.
  DeviceLayer* close_layer() const { return close_layer_; }
  // UART only: where the chip sits, its interrupt and the handler entry (1..4) serving it.
  uint16_t uart_base() const { return uart_base_; }
  uint8_t irq() const { return irq_; }
  uint8_t vector() const { return vector_; }
  uint8_t interrupt_entry() const { return interrupt_entry_; }
  void PlaceOnUart(uint16_t base, uint8_t irq, uint8_t vector) {
    uart_base_ = base;
    irq_ = irq;
    vector_ = vector;
  }
  void set_interrupt_entry(uint8_t entry) { interrupt_entry_ = entry; }

  // ---- Options ----
  uint16_t options() const { return options_; }
  bool HasOption(uint16_t bit) const { return (options_ & bit) != 0; }
  void set_options(uint16_t options) { options_ = options; }
  // The caller's bits: the second-controller bit is the kit's and stays as it is.
  void SetCallerOptions(uint16_t options) {
    options_ = (options & ~option::kSecondController) | (options_ & option::kSecondController);
  }
  void AddCallerOptions(uint16_t bits) { options_ |= bits & ~option::kSecondController; }
  void RemoveCallerOptions(uint16_t bits) { options_ &= ~(bits & ~option::kSecondController); }
  void SetSecondController(bool on) {
    options_ =
        on ? (options_ | option::kSecondController) : (options_ & ~option::kSecondController);
  }

  // ---- Rings ----
  Ring& input() { return input_; }
  const Ring& input() const { return input_; }
  Ring& output() { return output_; }
  const Ring& output() const { return output_; }
  // Output goes through the output ring (UART), which block writes may fill directly.
  bool output_buffered() const { return output_buffered_; }
  bool block_copy_allowed() const { return block_copy_allowed_; }
  void BufferOutput() {
    output_buffered_ = true;
    block_copy_allowed_ = true;
  }
  // Received characters dropped on a full input ring.
  uint16_t overflow_count() const { return overflow_count_; }
  void CountOverflow() {
    if (overflow_count_ < 0xFFFF) ++overflow_count_;
  }
  // True when characters were dropped since the last time; the count starts again.
  bool TakeOverflow() {
    if (overflow_count_ == 0) return false;
    overflow_count_ = 0;
    return true;
  }

  // ---- Line ----
  const LineParams& line_params() const { return line_; }
  int32_t baud() const { return line_.baud; }
  void set_baud(int32_t baud) { line_.baud = baud; }
  // Parity, data and stop bits; the rate stays.
  void SetFormat(Parity parity, uint8_t data_bits, uint8_t stop_bits) {
    line_.parity = parity;
    line_.data_bits = data_bits;
    line_.stop_bits = stop_bits;
  }
  // UART only: the line control register as last written.
  uint8_t line_control_image() const { return line_control_image_; }
  void set_line_control_image(uint8_t value) { line_control_image_ = value; }

  // ---- Status images ----
  // The line status keeps error bits gathered until a read reports them; the modem status
  // keeps change bits gathered until taken.
  uint8_t line_status_image() const { return line_status_image_; }
  uint8_t modem_status_image() const { return modem_status_image_; }
  // Both images as the chip or the driver reports them now.
  void SetStatusImages(uint8_t line_status, uint8_t modem_status) {
    line_status_image_ = line_status;
    modem_status_image_ = modem_status;
  }
  void GatherLineStatus(uint8_t line_status) { line_status_image_ |= line_status; }
  // The gathered error bits among errors; they are cleared when there are any.
  uint8_t TakeLineErrors(uint8_t errors) {
    uint8_t found = line_status_image_ & errors;
    if (found != 0) line_status_image_ &= ~errors;
    return found;
  }
  // A new modem status read, keeping the change bits of kept_changes gathered so far.
  void GatherModemStatus(uint8_t modem_status, uint8_t kept_changes) {
    modem_status_image_ = modem_status | (modem_status_image_ & kept_changes);
  }
  // The modem status image, then image &= keep_mask.
  uint8_t TakeModemStatus(uint8_t keep_mask) {
    uint8_t modem_status = modem_status_image_;
    modem_status_image_ &= keep_mask;
    return modem_status;
  }

  // ---- Modem control ----
  uint8_t modem_control_image() const { return modem_control_image_; }
  void set_modem_control_image(uint8_t value) { modem_control_image_ = value; }
  // Each returns the new image.
  uint8_t RaiseModemControl(uint8_t bits) { return modem_control_image_ |= bits; }
  uint8_t DropModemControl(uint8_t bits) { return modem_control_image_ &= ~bits; }

  // ---- Hardware flow ----
  const HardwareFlow& hardware_flow() const { return flow_; }
  void SetHardwareFlow(const HardwareFlow& flow) { flow_ = flow; }
  // Flow off: no line watched or driven, and nothing held either way. The marks stay.
  void ClearHardwareFlow() {
    flow_.watched_lines = 0;
    flow_.required_levels = 0;
    flow_.control_lines = 0;
    flow_.active_levels = 0;
    receive_blocked_ = false;
    transmit_blocked_ = false;
  }
  // The status lines hold the transmitter.
  bool StatusLinesHoldTransmitter() const {
    return ((modem_status_image_ ^ flow_.required_levels) & flow_.watched_lines) != 0;
  }
  // The control lines are driven and the input ring has reached the high mark.
  bool RemoteSenderDueForHold() const {
    return flow_.control_lines != 0 && input_.count() >= flow_.high_mark;
  }
  // The remote sender is held and the input ring is back below the low mark.
  bool RemoteSenderDueForRelease() const {
    return flow_.control_lines != 0 && receive_blocked_ && input_.count() < flow_.low_mark;
  }
  // The modem control image with the flow's control lines at their held (inactive) or released
  // (active) levels.
  uint8_t HeldModemControl() const {
    return (modem_control_image_ & ~flow_.control_lines) |
           (flow_.control_lines & ~flow_.active_levels);
  }
  uint8_t ReleasedModemControl() const {
    return (modem_control_image_ & ~flow_.control_lines) |
           (flow_.control_lines & flow_.active_levels);
  }
  // Puts the control lines at their held or released levels in the image, marks the remote
  // sender held or not and returns the new image.
  uint8_t HoldRemoteSender() {
    modem_control_image_ = HeldModemControl();
    receive_blocked_ = true;
    return modem_control_image_;
  }
  uint8_t ReleaseRemoteSender() {
    modem_control_image_ = ReleasedModemControl();
    receive_blocked_ = false;
    return modem_control_image_;
  }
  bool receive_blocked() const { return receive_blocked_; }
  bool transmit_blocked() const { return transmit_blocked_; }
  void set_transmit_blocked(bool blocked) { transmit_blocked_ = blocked; }

  // ---- Transmitter (UART) ----
  // The interrupt enable register as last written.
  uint8_t interrupt_enable_image() const { return interrupt_enable_image_; }
  void set_interrupt_enable_image(uint8_t value) { interrupt_enable_image_ = value; }
  // Idle: the chip asks for no byte, so the program starts the next send itself.
  bool transmitter_idle() const { return transmitter_idle_; }
  void set_transmitter_idle(bool idle) { transmitter_idle_ = idle; }
  // Bytes one transmitter-empty interrupt loads (the chip's FIFO).
  uint8_t transmit_burst() const { return transmit_burst_; }
  void set_transmit_burst(uint8_t burst) { transmit_burst_ = burst; }

  // ---- Driver flow (DigiBoard) ----
  bool driver_flow_on() const { return driver_flow_on_; }
  void set_driver_flow_on(bool on) { driver_flow_on_ = on; }

  // ---- Reporting ----
  // Errors are reported with only the base code, not the layer's place.
  bool plain_status() const { return plain_status_; }
  void set_plain_status(bool plain) { plain_status_ = plain; }
  // Asked by the kit's waits; true stops the wait.
  bool AbortRequested() const { return abort_check_ && abort_check_(); }
  void SetAbortCheck(std::function<bool()> abort_check) { abort_check_ = std::move(abort_check); }

  // ---- UART as found at open (UART only) ----
  UartSnapshot& snapshot() { return snapshot_; }
  const UartSnapshot& snapshot() const { return snapshot_; }

 private:
  friend class OpenPortRegistry;  // notes the slot

  uint16_t uart_base_ = 0;
  uint16_t options_ = option::kDefault;
  Ring input_;
  Ring output_;
  uint16_t overflow_count_ = 0;
  HardwareFlow flow_;
  LineParams line_;

  uint8_t port_number_ = 0;
  uint8_t vector_ = 0;
  uint8_t irq_ = 0;
  uint8_t interrupt_enable_image_ = 0;
  uint8_t registry_slot_ = 0;
  uint8_t interrupt_entry_ = 0;
  uint8_t modem_status_image_ = 0;
  uint8_t modem_control_image_ = 0;
  uint8_t line_status_image_ = 0;
  uint8_t line_control_image_ = 0;

  bool transmitter_idle_ = true;
  uint8_t transmit_burst_ = 1;
  bool output_buffered_ = false;
  bool block_copy_allowed_ = false;
  bool transmit_blocked_ = false;
  bool receive_blocked_ = false;
  bool driver_flow_on_ = false;
  bool plain_status_ = false;

  DeviceLayer* close_layer_ = nullptr;
  std::function<bool()> abort_check_ = [] { return false; };

  UartSnapshot snapshot_;
};

}  // namespace comm

#endif  // COMM_PORT_H_
