#ifndef COMM_OPEN_PORT_REGISTRY_H_
#define COMM_OPEN_PORT_REGISTRY_H_

#include <array>
#include <cstdint>
#include <memory>

#include "comm/port.h"

namespace comm {

// Every open port, in 32 slots numbered 1 to 32, so that ports a program forgets are still
// closed when it ends. Owns the records.
class OpenPortRegistry {
 public:
  static constexpr uint8_t kSlots = 32;

  // Stores the port in the lowest free slot and notes the slot in it; 0 when all are taken
  // (the port is then destroyed).
  uint8_t Add(std::unique_ptr<ComPort> port);
  // Takes the port out of its slot and hands it back.
  std::unique_ptr<ComPort> Remove(uint8_t slot);
  // The port in slot 1..32, or nullptr.
  ComPort* At(uint8_t slot) const;
  bool Full() const;

 private:
  std::array<std::unique_ptr<ComPort>, kSlots> slots_;
};

}  // namespace comm

#endif  // COMM_OPEN_PORT_REGISTRY_H_
