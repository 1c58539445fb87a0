#ifndef COMM_FAKE_MACHINE_H_
#define COMM_FAKE_MACHINE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "pc/machine.h"

namespace comm::testing {

// A bare machine for tests of the driver layers: an empty I/O bus, a vector table, the
// interrupt flag, BIOS memory the test fills, and a recording interrupt 14h whose answers the
// test scripts.
class FakeMachine : public pc::Machine {
 public:
  // Answers one driver call: changes regs as the driver would.
  using Driver = std::function<void(pc::Registers& regs)>;

  FakeMachine() {
    SetVector(0x14, {0x1414, [this](pc::Registers& regs) {
                       calls_.push_back(regs);
                       if (driver_) driver_(regs);
                     }});
  }

  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t, uint8_t) override {}
  pc::InterruptVector GetVector(uint8_t number) override { return vectors_[number]; }
  void SetVector(uint8_t number, pc::InterruptVector vector) override {
    vectors_[number] = std::move(vector);
  }
  void Interrupt(uint8_t number, pc::Registers& regs) override {
    if (vectors_[number].handler) vectors_[number].handler(regs);
  }
  void DisableInterrupts() override { enabled_ = false; }
  void EnableInterrupts() override { enabled_ = true; }
  bool InterruptsEnabled() const override { return enabled_; }
  bool SaveFlagsAndDisable() override { return std::exchange(enabled_, false); }
  void RestoreFlags(bool enabled) override { enabled_ = enabled; }
  void SafePoint() override {}
  uint8_t BiosModelByte() override { return model_; }
  uint8_t ReadMemory(uint16_t segment, uint16_t offset) override {
    auto found = memory_.find({segment, offset});
    return found == memory_.end() ? 0xFF : found->second;
  }

  void set_driver(Driver driver) { driver_ = std::move(driver); }
  // The registers of every interrupt 14h call, as the caller loaded them.
  const std::vector<pc::Registers>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  void set_model(uint8_t model) { model_ = model; }
  void Poke(uint16_t segment, uint16_t offset, uint8_t value) {
    memory_[{segment, offset}] = value;
  }

 private:
  std::array<pc::InterruptVector, 256> vectors_;
  bool enabled_ = true;
  Driver driver_;
  std::vector<pc::Registers> calls_;
  uint8_t model_ = 0xFC;
  std::map<std::pair<uint16_t, uint16_t>, uint8_t> memory_;
};

// Forwards everything to another machine and records the I/O writes on the way, so a test sees
// what the kit programmed (a controller's end of interrupt, a write-only FIFO control).
class RecordingMachine : public pc::Machine {
 public:
  struct Write {
    uint16_t port;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };

  explicit RecordingMachine(pc::Machine& target) : target_(target) {}

  uint8_t In(uint16_t port) override { return target_.In(port); }
  void Out(uint16_t port, uint8_t value) override {
    writes_.push_back({port, value});
    target_.Out(port, value);
  }
  pc::InterruptVector GetVector(uint8_t number) override { return target_.GetVector(number); }
  void SetVector(uint8_t number, pc::InterruptVector vector) override {
    target_.SetVector(number, std::move(vector));
  }
  void Interrupt(uint8_t number, pc::Registers& regs) override { target_.Interrupt(number, regs); }
  void DisableInterrupts() override { target_.DisableInterrupts(); }
  void EnableInterrupts() override { target_.EnableInterrupts(); }
  bool InterruptsEnabled() const override { return target_.InterruptsEnabled(); }
  bool SaveFlagsAndDisable() override { return target_.SaveFlagsAndDisable(); }
  void RestoreFlags(bool enabled) override { target_.RestoreFlags(enabled); }
  void SafePoint() override { target_.SafePoint(); }
  uint8_t BiosModelByte() override { return target_.BiosModelByte(); }
  uint8_t ReadMemory(uint16_t segment, uint16_t offset) override {
    return target_.ReadMemory(segment, offset);
  }

  const std::vector<Write>& writes() const { return writes_; }
  // The values written to one port, in order.
  std::vector<uint8_t> WritesTo(uint16_t port) const {
    std::vector<uint8_t> values;
    for (const Write& w : writes_) {
      if (w.port == port) values.push_back(w.value);
    }
    return values;
  }
  void Clear() { writes_.clear(); }

 private:
  pc::Machine& target_;
  std::vector<Write> writes_;
};

}  // namespace comm::testing

#endif  // COMM_FAKE_MACHINE_H_
