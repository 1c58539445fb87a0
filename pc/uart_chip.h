#ifndef PC_UART_CHIP_H_
#define PC_UART_CHIP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/line.h"

namespace pc {

// The members of the 8250 family a PC may carry.
enum class UartType {
  k8250B,   // no scratch register, no FIFO
  k16450,   // scratch register, no FIFO
  k16550,   // FIFO control accepted (identification reads 10b on top) but no working FIFO
  k16550A,  // working 16-byte FIFOs, identification reads 11b on top
};

// "8250B", "16450", "16550", "16550A" (any letter case); nullopt for anything else.
std::optional<UartType> ParseUartType(std::string_view name);
std::string_view UartTypeName(UartType type);

// Register offsets from the chip's base address.
namespace uart_reg {
constexpr int kData = 0;             // RBR read / THR write; divisor low byte while DLAB is set
constexpr int kInterruptEnable = 1;  // IER; divisor high byte while DLAB is set
constexpr int kInterruptId = 2;      // IIR read / FCR write
constexpr int kLineControl = 3;      // LCR
constexpr int kModemControl = 4;     // MCR
constexpr int kLineStatus = 5;       // LSR
constexpr int kModemStatus = 6;      // MSR
constexpr int kScratch = 7;          // SCR
}  // namespace uart_reg

// One 8250-family UART wired to a line. The chip takes bytes from the line into its receiver
// (one holding register, or a 16-byte FIFO on a 16550A with FIFOs on) as far as there is room,
// hands transmitted bytes to the line as the line accepts them (the line paces: the byte the
// line is sending is the one in the shift register, and the holding register empties when the
// line has taken its byte), programs the line's speed and format
// from the divisor latch and line control, drives DTR and RTS from modem control and shows the
// line's CTS, DSR, RI and DCD in modem status with change bits. Interrupt causes are reported in
// the identification register by the 8250 priorities (line status, received data or FIFO
// timeout, transmitter empty, modem status); the interrupt output reaches the bus only while
// OUT2 is set. Loopback connects the transmitter to the receiver and the control outputs to
// the status inputs, and cuts the line off.
//
// The line is opened lazily: the chip asks line_source for it the first time the program
// writes the divisor, modem control or the transmit register; until then the chip behaves as
// a port with nothing connected. line_source may return nullptr (nothing wired).
class UartChip {
 public:
  using LineSource = std::function<platform::Line*()>;

  UartChip(UartType type, LineSource line_source);
  UartChip(const UartChip&) = delete;
  UartChip& operator=(const UartChip&) = delete;

  // Register access; reg is the offset 0..7 from the base.
  uint8_t Read(int reg);
  void Write(int reg, uint8_t value);
  // count Writes of reg one after another; the transmitter takes them a FIFO load at a time.
  void WriteString(int reg, const uint8_t* data, size_t count);

  // Moves bytes between the chip and its line and refreshes modem status. Returns true when
  // anything moved or changed, so the machine knows to look at the interrupt output again.
  bool Poll();

  // The chip's interrupt request as the bus sees it: a cause pending while OUT2 is set (and
  // loopback is off, which holds OUT2's pin inactive). Looked at after every register access,
  // so it is kept: worked out again only when the enable bits, a cause or OUT2 changed.
  bool InterruptRequest() const { return request_; }

  // True while the transmitter holds bytes the line has not taken yet.
  bool TransmitterBusy() const { return tx_count_ > 0; }

  UartType type() const { return type_; }
  bool fifo_enabled() const { return fifo_on_; }
  bool line_attached() const { return line_ != nullptr; }

 private:
  static constexpr int kFifoSize = 16;
  static constexpr uint8_t kMcrOut2 = 0x08;
  static constexpr uint8_t kMcrLoopback = 0x10;
  // Interrupt identification codes (bits 3..0).
  static constexpr uint8_t kIdNone = 0x01;
  static constexpr uint8_t kIdLineStatus = 0x06;
  static constexpr uint8_t kIdReceived = 0x04;
  static constexpr uint8_t kIdTimeout = 0x0C;
  static constexpr uint8_t kIdTransmitter = 0x02;
  static constexpr uint8_t kIdModemStatus = 0x00;

  bool HasScratch() const { return type_ != UartType::k8250B; }
  bool HasFifoControl() const { return type_ == UartType::k16550 || type_ == UartType::k16550A; }
  bool FifoWorks() const { return fifo_on_ && type_ == UartType::k16550A; }
  bool Loopback() const { return (mcr_ & kMcrLoopback) != 0; }
  int ReceiveCapacity() const { return FifoWorks() ? kFifoSize : 1; }
  int TransmitCapacity() const { return FifoWorks() ? kFifoSize : 1; }
  int TriggerLevel() const;

  uint8_t InterruptId() const;
  // Works the interrupt request out again after a change that may move it.
  void UpdateRequest() {
    request_ = (mcr_ & (kMcrOut2 | kMcrLoopback)) == kMcrOut2 && InterruptId() != kIdNone;
  }
  uint8_t ReadReceiver();
  uint8_t ReadLineStatus();
  uint8_t ReadModemStatus();
  void WriteTransmitter(uint8_t value);
  void ClearTransmitter();
  void WriteFifoControl(uint8_t value);
  void WriteLineControl(uint8_t value);
  void WriteModemControl(uint8_t value);
  void WriteInterruptEnable(uint8_t value);

  platform::Line* AttachLine();
  void ApplyLineSettings();
  void ApplyModemControl();
  bool Transmit();
  bool ReceiveFromLine();
  void Receive(uint8_t byte, uint8_t errors);
  void ClearReceiver();
  bool UpdateModemStatus();
  void SetModemInputs(uint8_t inputs);

  const UartType type_;
  LineSource line_source_;
  platform::Line* line_ = nullptr;
  bool line_asked_ = false;

  uint8_t ier_ = 0;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t scratch_ = 0xFF;
  uint16_t divisor_ = 12;  // 9600 baud, as a BIOS leaves it
  uint8_t fcr_ = 0;        // last FIFO control written (trigger bits)
  bool fifo_on_ = false;

  // Receiver: a ring of bytes with their error bits; one entry without a working FIFO.
  uint8_t rx_data_[kFifoSize] = {};
  uint8_t rx_errors_[kFifoSize] = {};
  int rx_head_ = 0;  // oldest entry
  int rx_count_ = 0;
  bool rx_timeout_ = false;     // FIFO timeout cause pending
  uint8_t line_errors_ = 0;     // OE/PE/FE/BI shown in line status until it is read
  uint8_t pending_errors_ = 0;  // errors the line reported for its next byte

  // Transmitter: the holding register or FIFO, oldest first. The byte the line has taken is
  // the one in the shift register: the line's sender is the wire.
  uint8_t tx_[kFifoSize] = {};
  int tx_count_ = 0;
  bool thre_pending_ = false;  // transmitter-empty cause pending
  bool break_on_ = false;

  uint8_t msr_ = 0;  // CTS/DSR/RI/DCD in bits 7..4, change bits in 3..0
  bool applied_modem_control_ = false;
  bool applied_dtr_ = false, applied_rts_ = false;
  platform::LineSettings applied_settings_;
  bool settings_applied_ = false;

  bool request_ = false;  // the interrupt output, as UpdateRequest last found it
};

}  // namespace pc

#endif  // PC_UART_CHIP_H_
