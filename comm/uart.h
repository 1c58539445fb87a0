#ifndef COMM_UART_H_
#define COMM_UART_H_

#include <array>
#include <cstdint>

#include "comm/device_layer.h"

namespace comm {

enum class UartType : uint8_t { kNone = 0, k8250B = 1, k16450 = 2, k16550 = 3, k16550A = 4 };
const char* UartTypeName(UartType type);

// Where a port's UART sits and which interrupt it raises.
struct UartPortEntry {
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};

// Values of UartMachineType: which defaults COM3 and COM4 take when opened.
namespace uart_machine {
constexpr uint8_t kPs2 = 0;
constexpr uint8_t kAt = 1;
constexpr uint8_t kDecide = 2;     // by the BIOS model and system configuration
constexpr uint8_t kKeepTable = 3;  // any other value also leaves the table as it is
}  // namespace uart_machine

// Drives an 8250-family UART itself: programs its registers, hooks its interrupt and moves
// characters between the chip and the port's rings in its own interrupt handler, with hardware
// flow control on both directions.
class UartLayer : public DeviceLayer {
 public:
  static constexpr uint8_t kPorts = 8;  // COM1..COM8
  static constexpr uint8_t kInterruptEntries = 4;
  static constexpr uint16_t kMinRingSize = 10;
  static constexpr uint16_t kMaxRingSize = 65521;
  static constexpr int32_t kMinBaud = 110;
  static constexpr int32_t kMaxBaud = 115200;

  explicit UartLayer(CommKit& kit);

  void OpenPortAsIs(ComPort*& port, uint8_t port_number, uint16_t input_size,
                    uint16_t output_size) override;
  void ClosePort(ComPort*& port) override;
  void SetLineParams(ComPort& port, int32_t baud, Parity parity, uint8_t data_bits,
                     uint8_t stop_bits) override;
  LineParams GetLineParams(ComPort& port, bool from_hardware) override;
  void SetModemLines(ComPort& port, bool dtr, bool rts) override;
  void GetModemLines(ComPort& port, bool& dtr, bool& rts) override;
  uint8_t ReadChar(ComPort& port) override;
  uint8_t PeekInput(ComPort& port, uint16_t n) override;
  void WriteChar(ComPort& port, uint8_t c) override;
  void KickTransmitter(ComPort& port) override;
  bool InputReady(ComPort& port) override;
  bool OutputReady(ComPort& port) override;
  bool OutputDrained(ComPort& port) override;
  void SendBreakSignal(ComPort& port) override;
  void ArmPort(ComPort& port, bool hook_vector) override;
  void DisarmPort(ComPort& port, bool restore_vector) override;
  void SnapshotUart(ComPort& port, UartSnapshot& snapshot) override;
  void RestoreUart(ComPort& port, const UartSnapshot& snapshot) override;
  void ReportError(ComPort& port, CommStatus code) override;
  void OverridePortTable(uint8_t port_number, uint16_t base, uint8_t irq, uint8_t vector) override;

  // The chip at base; with full_check the presence test runs first.
  UartType ClassifyUart(uint16_t base, bool full_check);
  // Turns a 16550A's FIFOs on with the receive trigger nearest trigger_level, or off.
  void SetFifo(uint16_t base, bool enable, uint8_t trigger_level);

  uint8_t machine_type() const { return machine_type_; }
  void set_machine_type(uint8_t type) { machine_type_ = type; }
  UartPortEntry port_table_entry(uint8_t port_number) const { return port_table_[port_number]; }
  // The BIOS model byte and system configuration say PS/2 class.
  bool MachineIsPs2Class();

  // The identity of interrupt entry 1..4 in the vector table.
  static uint32_t HandlerAddress(uint8_t entry);

 protected:
  // Takes the options (keeping the second-controller bit) and raises or lowers DTR and RTS.
  void ApplyOpenOptions(ComPort& port, uint16_t options) override;
  // Frees the interrupt entry too.
  void ReleasePort(ComPort*& port) override;

 private:
  pc::Machine& machine();
  uint8_t In(const ComPort& port, uint16_t reg);
  void Out(const ComPort& port, uint16_t reg, uint8_t value);

  bool UartPresent(uint16_t base);
  void ApplyMachineRule(uint8_t port_number);
  uint8_t LowestFreeEntry() const;
  // Waits (at most about one character time at the lowest rate) for bits of the line status.
  bool WaitLineStatus(const ComPort& port, uint8_t bits);
  void ReadPendingState(const ComPort& port);
  void WriteDivisor(const ComPort& port, uint8_t line_control, uint16_t divisor);

  // The shared send step: count characters (one, or a FIFO load) from the output ring to the
  // transmitter unless hardware flow holds it.
  void SendStep(ComPort& port, uint8_t count = 1);
  void HoldRemoteSender(ComPort& port);
  void ReleaseRemoteSender(ComPort& port);

  // Interrupt side.
  pc::InterruptVector HandlerVector(uint8_t entry);
  void ServeInterrupt(uint8_t entry);
  void ServeCause(ComPort& port, uint8_t identification);
  void RaiseInterruptAgain(ComPort& port);
  void OnModemStatus(ComPort& port);
  void OnTransmitEmpty(ComPort& port);
  void OnReceivedData(ComPort& port, uint8_t identification);
  void AcknowledgeInterrupt(const ComPort& port);

  std::array<UartPortEntry, kPorts> port_table_;
  uint8_t machine_type_ = uart_machine::kDecide;
  std::array<ComPort*, kInterruptEntries> entries_{};  // nullptr = free
};

}  // namespace comm

#endif  // COMM_UART_H_
