#ifndef COMM_INTERRUPTS_OFF_H_
#define COMM_INTERRUPTS_OFF_H_

#include "pc/machine.h"

namespace comm {

// Holds the CPU's interrupts off for a scope and puts the previous flag back after it, so a
// change to a ring or a register pair is never split by the interrupt handler.
class InterruptsOff {
 public:
  explicit InterruptsOff(pc::Machine& machine)
      : machine_(machine), was_enabled_(machine.SaveFlagsAndDisable()) {}
  ~InterruptsOff() { machine_.RestoreFlags(was_enabled_); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  pc::Machine& machine_;
  bool was_enabled_;
};

}  // namespace comm

#endif  // COMM_INTERRUPTS_OFF_H_
