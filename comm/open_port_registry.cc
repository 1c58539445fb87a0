/*
 * Stores open ports in a fixed array; slot numbers start at 1, leaving 0 to mean "no slot", so
 * slot n is index n - 1.
 */
#include "comm/open_port_registry.h"

namespace comm {

uint8_t OpenPortRegistry::Add(std::unique_ptr<ComPort> port) {
  for (uint8_t i = 0; i < kSlots; ++i) {
    if (!slots_[i]) {
      // Must precede the move, which leaves port null.
      port->registry_slot_ = i + 1;
      slots_[i] = std::move(port);
      return i + 1;
    }
  }
  return 0;
}

std::unique_ptr<ComPort> OpenPortRegistry::Remove(uint8_t slot) {
  if (slot < 1 || slot > kSlots) return nullptr;
  // The move leaves the slot empty for a later Add.
  return std::move(slots_[slot - 1]);
}

ComPort* OpenPortRegistry::At(uint8_t slot) const {
  if (slot < 1 || slot > kSlots) return nullptr;
  return slots_[slot - 1].get();
}

bool OpenPortRegistry::Full() const {
  for (const auto& slot : slots_) {
    if (!slot) return false;
  }
  return true;
}

}  // namespace comm
