#ifndef PC_PIC_H_
#define PC_PIC_H_

#include <cstdint>

namespace pc {

// One 8259A programmable interrupt controller, as a PC sets it up: edge-triggered requests,
// fixed priorities (input 0 highest), normal end of interrupt. Ports: command (base) and data
// (base + 1).
class Pic8259 {
 public:
  explicit Pic8259(uint8_t vector_base, uint8_t mask) : vector_base_(vector_base), imr_(mask) {}

  uint8_t ReadCommand() const;  // IRR, or ISR after OCW3 0Bh
  uint8_t ReadData() const { return imr_; }
  void WriteCommand(uint8_t value);  // ICW1, OCW2 (end of interrupt), OCW3
  void WriteData(uint8_t value);     // IMR, or ICW2..ICW4 during initialisation

  // The level of request input n (0..7). A rising edge latches the request; a request taken
  // back before it is served is dropped.
  void SetInput(int n, bool level);
  // Input n is driven by a cascaded controller: its request is its level, not an edge.
  void SetCascadeInput(int n, bool requesting);

  // The input that would interrupt now (unmasked, requested, above everything in service), or
  // -1.
  int PendingInput() const;
  // Takes the pending input into service; returns its input number.
  int Acknowledge();

  uint8_t vector_base() const { return vector_base_; }
  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }

 private:
  static int Highest(uint8_t bits);  // lowest set bit number, 8 when none

  uint8_t vector_base_;
  uint8_t imr_;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t levels_ = 0;  // current input levels, for edge detection
  bool read_isr_ = false;
  int init_step_ = 0;  // ICW expected next on the data port: 0 none, 2..4
  bool expect_icw4_ = false;
};

// The two controllers of an AT: master at 20h/21h (vectors 08h-0Fh), slave at A0h/A1h (vectors
// 70h-77h) cascaded on the master's IRQ 2. The BIOS leaves the serial IRQs masked.
class InterruptControllers {
 public:
  static constexpr uint16_t kMasterCommand = 0x20;
  static constexpr uint16_t kSlaveCommand = 0xA0;
  static constexpr int kCascadeIrq = 2;

  InterruptControllers();

  bool Handles(uint16_t port) const;
  uint8_t In(uint16_t port) const;
  void Out(uint16_t port, uint8_t value);

  // The level of request line irq (0..15).
  void SetIrq(int irq, bool level);

  // The vector of the interrupt the CPU would take now, or -1.
  int PendingVector() const;
  // Takes the pending interrupt into service (both controllers for IRQ 8-15) and returns its
  // vector, or -1 when none is pending.
  int Acknowledge();

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }

 private:
  void UpdateCascade();

  Pic8259 master_;
  Pic8259 slave_;
};

}  // namespace pc

#endif  // PC_PIC_H_
