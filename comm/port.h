#ifndef COMM_PORT_H_
#define COMM_PORT_H_

#include <cstdint>
#include <functional>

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
constexpr uint16_t kDefault = 0x0077;            // with bits 0x0001 and 0x0002, which nothing reads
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

// One open port, allocated by the layer's open and owned by the kit's registry. The interrupt
// handler shares the rings, counts and status images with the program, which changes them only
// with interrupts disabled.
struct ComPort {
  uint16_t uart_base = 0;  // UART only
  uint16_t options = option::kDefault;
  Ring input;
  Ring output;
  uint16_t overflow_count = 0;  // received characters dropped on a full input ring
  uint16_t flow_high_mark = 0;  // stop the sender when this many wait
  uint16_t flow_low_mark = 0;   // let it go on below this many
  int32_t baud = 0;

  uint8_t port_number = 0;  // 0 = COM1
  uint8_t vector = 0;       // UART only
  uint8_t irq = 0;          // UART only
  uint8_t interrupt_enable_image = 0;
  uint8_t registry_slot = 0;       // 1..32
  uint8_t interrupt_entry = 0;     // UART, 1..4
  uint8_t modem_status_image = 0;  // change bits gathered until taken
  uint8_t modem_control_image = 0;
  uint8_t line_status_image = 0;  // error bits gathered until a read reports them
  uint8_t line_control_image = 0;

  bool transmitter_idle = true;
  uint8_t transmit_burst = 1;  // UART: bytes one transmitter-empty interrupt loads (its FIFO)
  bool output_buffered = false;
  bool transmit_armed = false;
  bool block_copy_allowed = false;

  Parity parity = Parity::kNone;
  uint8_t data_bits = 8;
  uint8_t stop_bits = 1;

  bool transmit_blocked = false;  // hardware flow holds the transmitter
  // Hardware flow: status lines that must be at their levels before sending, control lines
  // dropped to hold the remote sender and their active levels.
  uint8_t flow_watched_lines = 0;  // modem_status::kCts, kDsr
  uint8_t flow_required_levels = 0;
  uint8_t flow_control_lines = 0;  // modem_control::kDtr, kRts
  uint8_t flow_active_levels = 0;
  bool receive_blocked = false;
  bool driver_flow_on = false;  // DigiBoard: the driver's own flow control is set

  bool plain_status = false;

  DeviceLayer* close_layer = nullptr;  // whose ClosePort the exit clean-up calls
  // Asked by the kit's waits; true stops the wait.
  std::function<bool()> abort_check = [] { return false; };

  UartSnapshot snapshot;  // UART only
};

}  // namespace comm

#endif  // COMM_PORT_H_
