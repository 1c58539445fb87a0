#ifndef PC_PC_MACHINE_H_
#define PC_PC_MACHINE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/uart_chip.h"
#include "platform/line.h"

namespace platform {
class Clock;
class Environment;
}  // namespace platform

namespace pc {

class DigiDriver;
class FossilDriver;

// One UART of the machine: where it sits and which line it is wired to.
struct UartDescription {
  uint16_t base = 0;
  int irq = 0;  // 0..15
  UartType type = UartType::k16550A;
  int com_number = 0;  // the line behind it: COM1..COM8
};

// What the emulated PC carries.
struct MachineDescription {
  std::vector<UartDescription> uarts;
  bool fossil_driver = true;
  bool digi_driver = true;
  uint8_t bios_model = 0xFC;
  uint8_t bios_submodel = 0x01;  // in the system configuration table

  // A 16550A at each AT address of COM1-COM4 (3F8h IRQ 4, 2F8h IRQ 3, 3E8h IRQ 4, 2E8h IRQ 3)
  // wired to COM1-COM4, both drivers, model byte FCh (an AT).
  static MachineDescription Default();

  // The default changed by these settings:
  //   PYX_UARTn=BASE,IRQ[,TYPE]  the UART wired to COMn (n = 1..8) sits at BASE (hexadecimal,
  //                              "$", "0x" or a trailing "h" allowed) on IRQ (decimal 0..15);
  //                              TYPE is 8250B, 16450, 16550 or 16550A (the default). It takes
  //                              the place of the default chip of that COM. "none" removes it.
  //   PYX_NO_FOSSIL=1            no FOSSIL driver behind interrupt 14h
  //   PYX_NO_DIGI=1              no DigiBoard driver behind interrupt 14h
  //   PYX_BIOS_MODEL=XX[,YY]     the BIOS model byte and submodel byte (hexadecimal)
  // A setting that cannot be read is left out and described in *problem (empty when all is
  // well).
  static MachineDescription FromEnvironment(const platform::Environment& env, std::string* problem);
};

// Makes the line behind COMn; called at most once per number, when the line is first used.
using LineFactory = std::function<std::unique_ptr<platform::Line>(int com_number)>;

// The emulated PC (see Machine): the UARTs of the description on the I/O bus, the two 8259s,
// the vector table, the CPU interrupt flag, interrupt 15h function C0h, and interrupt 14h
// served by the FOSSIL and DigiBoard drivers.
//
// Interrupt 14h with both drivers present: each port belongs to the driver that opened it. The
// DigiBoard port query (AH = 06h, AL = 01h, CX = 00FFh) gives the port to the DigiBoard
// driver, which keeps it; a FOSSIL initialisation (AH = 04h) gives a port nobody holds to the
// FOSSIL driver until its deinitialisation (AH = 05h). Other calls go to the port's holder,
// else to the FOSSIL driver for ports 0-3, else to the DigiBoard driver. With neither driver
// (or a port neither has) the call returns the registers as they were.
//
// Interrupts are delivered at the clock's safe points (the machine registers a hook), at
// SafePoint, EnableInterrupts and RestoreFlags(true). At the clock's safe points the machine
// first lets the UARTs and drivers move bytes; EnableInterrupts and RestoreFlags only deliver
// what is pending, so frequent short critical sections cost no line I/O.
class PcMachine : public Machine {
 public:
  PcMachine(platform::Clock& clock, MachineDescription description, LineFactory lines);
  ~PcMachine() override;
  PcMachine(const PcMachine&) = delete;
  PcMachine& operator=(const PcMachine&) = delete;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void OutString(uint16_t port, const uint8_t* data, size_t count) override;

  InterruptVector GetVector(uint8_t number) override;
  void SetVector(uint8_t number, InterruptVector vector) override;
  void Interrupt(uint8_t number, Registers& regs) override;
  size_t InterruptEachByte(uint8_t number, Registers& regs, const uint8_t* data, size_t count,
                           uint8_t stop_mask) override;

  void DisableInterrupts() override { interrupts_enabled_ = false; }
  void EnableInterrupts() override;
  bool InterruptsEnabled() const override { return interrupts_enabled_; }
  bool SaveFlagsAndDisable() override;
  void RestoreFlags(bool enabled) override;
  void SafePoint() override;
  void SendInBatches(bool on) override;

  uint8_t BiosModelByte() override { return description_.bios_model; }
  uint8_t ReadMemory(uint16_t segment, uint16_t offset) override;

  // Where interrupt 15h function C0h points ES:BX: the system configuration table.
  static constexpr uint16_t kConfigTableSegment = 0xF000;
  static constexpr uint16_t kConfigTableOffset = 0xE6F5;

  const MachineDescription& description() const { return description_; }
  // The chip at a base address, or nullptr.
  UartChip* ChipAt(uint16_t base);
  InterruptControllers& controllers() { return pics_; }
  FossilDriver* fossil() { return fossil_.get(); }
  DigiDriver* digi() { return digi_.get(); }
  // The line behind COMn if it has been opened, else nullptr.
  platform::Line* OpenedLine(int com_number);

 private:
  struct Chip {
    UartDescription where;
    std::unique_ptr<UartChip> uart;
    int lsr_stalls = 0;       // line status reads in a row that found the transmitter busy
    bool requesting = false;  // the chip's interrupt output as last seen
  };
  enum class PortHolder : uint8_t { kNone, kFossil, kDigi };
  static constexpr int kComNumbers = 8;

  platform::Line* LineFor(int com_number);
  Chip* ChipFor(uint16_t port);
  // After an access to the chip: its IRQ line is the OR of the outputs of the chips on it. The
  // chip keeps its output, so an access that left it alone costs one comparison.
  void UpdateIrq(Chip& chip) {
    if (chip.uart->InterruptRequest() != chip.requesting) ChangeIrq(chip);
  }
  void ChangeIrq(Chip& chip);
  bool PollDevices();
  bool DeliverInterrupts();
  void InstallBiosVectors();
  void SerialService(Registers& regs);
  // SerialService for a call that may change the port's holder.
  void RouteSerialCall(Registers& regs);
  void SystemService(Registers& regs);
  void UnexpectedInterrupt(int irq);

  platform::Clock& clock_;
  MachineDescription description_;
  LineFactory line_factory_;
  std::array<std::unique_ptr<platform::Line>, kComNumbers + 1> lines_;
  std::array<bool, kComNumbers + 1> line_made_{};
  int in_batches_ = 0;       // SendInBatches calls in force, for lines opened meanwhile too
  std::vector<Chip> chips_;  // fixed at construction
  Chip* last_chip_ = nullptr;
  std::array<int, 16> irq_requests_{};  // chips requesting on each IRQ line
  InterruptControllers pics_;
  using Handler = std::function<void(Registers&)>;
  // A vector's handler is kept where it stays while it runs, so a call need not copy it.
  struct VectorSlot {
    uint32_t address = 0;
    std::unique_ptr<Handler> handler;
  };
  void RunHandler(uint8_t number, Registers& regs);
  std::array<VectorSlot, 256> vectors_;
  int handlers_running_ = 0;
  std::vector<std::unique_ptr<Handler>> retired_handlers_;  // replaced while they ran
  std::unique_ptr<FossilDriver> fossil_;
  std::unique_ptr<DigiDriver> digi_;
  std::array<PortHolder, 256> port_holder_{};
  bool interrupts_enabled_ = true;
  bool servicing_ = false;
  int delivery_depth_ = 0;
  int hook_id_ = 0;
};

}  // namespace pc

#endif  // PC_PC_MACHINE_H_
