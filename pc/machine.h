#ifndef PC_MACHINE_H_
#define PC_MACHINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pc {

// The CPU registers an interrupt call takes and returns (interrupt 14h and 15h services).
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, ds = 0, flags = 0;
  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  void set_ah(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
  void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  void set_bh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
  void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  static constexpr uint16_t kCarryFlag = 0x0001;
  // Far pointers (ES:DI and friends) point into the machine's memory buffers; see Machine.
};

// An interrupt vector: a handler and an identity, so code can save a vector, hook its own and
// later put the saved one back and tell which is installed. Hardware interrupts ignore regs.
struct InterruptVector {
  uint32_t address = 0;  // 0 = nothing installed
  std::function<void(Registers&)> handler;
};

// The emulated PC behind the communications kit: an I/O bus with UART chips wired to lines, two
// cascaded 8259 interrupt controllers, the vector table, the CPU interrupt flag, and the BIOS and
// driver services reached by software interrupts. Single-threaded and deterministic: a pending
// unmasked interrupt is delivered (its handler run with interrupts disabled, then the flag
// restored) at the next safe point while the flag is set: EnableInterrupts, RestoreFlags, the
// clock's safe points (idle waits, tick reads, delays).
class Machine {
 public:
  virtual ~Machine() = default;

  // I/O bus: 8-bit port reads and writes; an address with nothing behind it reads FFh.
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // A string output (REP OUTSB): count bytes written to port one after another, as count Outs.
  virtual void OutString(uint16_t port, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) Out(port, data[i]);
  }

  // The 256-entry vector table.
  virtual InterruptVector GetVector(uint8_t number) = 0;
  virtual void SetVector(uint8_t number, InterruptVector vector) = 0;
  // A software interrupt (INT n): calls the vector's handler with regs.
  virtual void Interrupt(uint8_t number, Registers& regs) = 0;
  // A program's loop of software interrupts, one per byte: for each byte of data in order, INT
  // n with the registers of regs and AL := the byte. The loop ends after the first call whose
  // answer has every bit of stop_mask (non-zero) set in AH. Returns the number of calls made;
  // regs holds the last call's answer (unchanged when count is 0).
  virtual size_t InterruptEachByte(uint8_t number, Registers& regs, const uint8_t* data,
                                   size_t count, uint8_t stop_mask) {
    const Registers call = regs;
    size_t calls = 0;
    while (calls < count) {
      regs = call;
      regs.set_al(data[calls++]);
      Interrupt(number, regs);
      if ((regs.ah() & stop_mask) == stop_mask) break;
    }
    return calls;
  }

  // The CPU interrupt flag.
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
  virtual bool InterruptsEnabled() const = 0;
  // Saves the flag and disables; RestoreFlags puts the saved flag back.
  virtual bool SaveFlagsAndDisable() = 0;
  virtual void RestoreFlags(bool enabled) = 0;
  // Delivers pending interrupts now if the flag allows it.
  virtual void SafePoint() = 0;
  // While on (calls nest; a file transfer runs), what the serial lines collect leaves when a
  // batch is full or before the program waits, not at each safe point on the way.
  virtual void SendInBatches(bool on) { (void)on; }

  // BIOS: the model byte at F000:FFFE.
  virtual uint8_t BiosModelByte() = 0;

  // Memory: the BIOS areas a program reads through a far pointer a service returned (the
  // system configuration table of interrupt 15h function C0h at ES:BX). Bytes that nothing
  // backs read FFh.
  virtual uint8_t ReadMemory(uint16_t segment, uint16_t offset) {
    (void)segment;
    (void)offset;
    return 0xFF;
  }
};

}  // namespace pc

#endif  // PC_MACHINE_H_
