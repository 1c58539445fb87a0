/*
 * Emulates the pair of interrupt controllers of an AT through their ports and request lines. Line
 * changes latch requests, port writes set masks, end service or start initialisation, and the next
 * interrupt is computed afresh from those registers on each query. The slave's result is fed into
 * the master's input 2, so UpdateCascade has to follow a change to the slave before the master is
 * asked.
 */
#include "pc/pic.h"

#include <bit>

namespace pc {
namespace {

constexpr uint8_t kIcw1 = 0x10;  // command bit 4: initialisation starts
constexpr uint8_t kIcw1NeedsIcw4 = 0x01;
constexpr uint8_t kOcw3 = 0x08;  // command bits 4..3 = 01
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
// OCW2 commands (bits 7..5).
constexpr uint8_t kEoi = 0x1;
constexpr uint8_t kSpecificEoi = 0x3;
constexpr uint8_t kRotateEoi = 0x5;
constexpr uint8_t kRotateSpecificEoi = 0x7;

// Masks as the BIOS leaves them: timer, keyboard, cascade and floppy on the master, the
// coprocessor and the disk on the slave; everything else (the serial IRQs) masked.
constexpr uint8_t kBiosMasterMask = 0xB8;
constexpr uint8_t kBiosSlaveMask = 0x9F;

}  // namespace

int Pic8259::Highest(uint8_t bits) { return std::countr_zero(bits); }  // 8 for none

uint8_t Pic8259::ReadCommand() const { return read_isr_ ? isr_ : irr_; }

void Pic8259::WriteCommand(uint8_t value) {
  if (value & kIcw1) {
    // levels_ survives, so an input that is already high must fall and rise again to be latched.
    irr_ = isr_ = imr_ = 0;
    read_isr_ = false;
    init_step_ = 2;
    expect_icw4_ = (value & kIcw1NeedsIcw4) != 0;
    return;
  }
  if ((value & 0x18) == kOcw3) {
    if (value & kOcw3ReadRegister) read_isr_ = (value & kOcw3ReadIsr) != 0;
    return;
  }
  switch (value >> 5) {
    case kEoi:
    case kRotateEoi: {
      // In-service bits nest towards lower numbers, so the lowest set bit is the latest one taken:
      // 0x18 becomes 0x10. With nothing in service the command changes nothing.
      int n = Highest(isr_);
      if (n < 8) isr_ &= ~(1 << n);
      break;
    }
    case kSpecificEoi:
    case kRotateSpecificEoi:
      isr_ &= ~(1 << (value & 7));
      break;
    default:
      break;  // priority rotation is not used on a PC
  }
}

void Pic8259::WriteData(uint8_t value) {
  switch (init_step_) {
    case 2:
      // The low three bits are left for the input number: base 0x50 and input 4 give vector 0x54.
      vector_base_ = value & 0xF8;
      init_step_ = 3;
      break;
    case 3:  // cascade wiring: fixed on an AT
      init_step_ = expect_icw4_ ? 4 : 0;
      break;
    case 4:
      init_step_ = 0;
      break;
    default:
      imr_ = value;
      break;
  }
}

void Pic8259::SetInput(int n, bool level) {
  uint8_t bit = 1 << n;
  if (level && !(levels_ & bit)) irr_ |= bit;
  if (!level) irr_ &= ~bit;
  levels_ = level ? (levels_ | bit) : (levels_ & ~bit);
}

void Pic8259::SetCascadeInput(int n, bool requesting) {
  uint8_t bit = 1 << n;
  // The request follows the level, so one wiped by ICW1 on the master returns at the next update
  // while the slave still asks; edge detection would lose it.
  irr_ = requesting ? (irr_ | bit) : (irr_ & ~bit);
  levels_ = requesting ? (levels_ | bit) : (levels_ & ~bit);
}

int Pic8259::PendingInput() const {
  int request = Highest(irr_ & ~imr_);
  // Strictly less, so an input in service blocks itself as well as higher numbers. With nothing
  // requested the left side is 8, which gives -1.
  return request < Highest(isr_) ? request : -1;
}

int Pic8259::Acknowledge() {
  int n = PendingInput();
  if (n < 0) return -1;
  irr_ &= ~(1 << n);
  isr_ |= 1 << n;
  return n;
}

InterruptControllers::InterruptControllers()
    : master_(0x08, kBiosMasterMask), slave_(0x70, kBiosSlaveMask) {}

bool InterruptControllers::Handles(uint16_t port) const {
  return (port & ~1) == kMasterCommand || (port & ~1) == kSlaveCommand;
}

uint8_t InterruptControllers::In(uint16_t port) const {
  const Pic8259& pic = (port & ~1) == kMasterCommand ? master_ : slave_;
  return (port & 1) ? pic.ReadData() : pic.ReadCommand();
}

void InterruptControllers::Out(uint16_t port, uint8_t value) {
  Pic8259& pic = (port & ~1) == kMasterCommand ? master_ : slave_;
  if (port & 1) {
    pic.WriteData(value);
  } else {
    pic.WriteCommand(value);
  }
  UpdateCascade();
}

void InterruptControllers::SetIrq(int irq, bool level) {
  if (irq == kCascadeIrq) irq = 9;  // the bus line IRQ 2 reaches the slave's input 1 on an AT
  if (irq < 8) {
    master_.SetInput(irq, level);
  } else {
    slave_.SetInput(irq - 8, level);
    UpdateCascade();
  }
}

void InterruptControllers::UpdateCascade() {
  master_.SetCascadeInput(kCascadeIrq, slave_.PendingInput() >= 0);
}

int InterruptControllers::PendingVector() const {
  int n = master_.PendingInput();
  if (n < 0) return -1;
  if (n != kCascadeIrq) return master_.vector_base() + n;
  // UpdateCascade requests input 2 only while the slave has a pending input, which keeps -1 out of
  // this sum.
  return slave_.vector_base() + slave_.PendingInput();
}

int InterruptControllers::Acknowledge() {
  int n = master_.Acknowledge();
  if (n < 0) return -1;
  if (n != kCascadeIrq) return master_.vector_base() + n;
  int s = slave_.Acknowledge();
  // The slave's remaining requests all rank below s, so this lowers the master's cascade input.
  UpdateCascade();
  return slave_.vector_base() + s;
}

}  // namespace pc
