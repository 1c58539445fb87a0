#include "pc/pc_machine.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "pc/digi_driver.h"
#include "pc/fossil_driver.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace pc {
namespace {

struct DefaultUart {
  uint16_t base;
  int irq;
};
// The AT addresses of COM1-COM4.
constexpr DefaultUart kAtPorts[] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

constexpr uint8_t kSerialServiceVector = 0x14;
constexpr uint8_t kSystemServiceVector = 0x15;
constexpr uint32_t kSerialServiceAddress = 0xF000E739;
constexpr uint8_t kSerialSend = 0x01;  // interrupt 14h function: send AL
constexpr uint32_t kSystemServiceAddress = 0xF000F859;
constexpr uint32_t kIrqHandlerAddress = 0xF000FF00;  // + IRQ number
constexpr uint16_t kBiosSegment = 0xF000;
constexpr uint16_t kModelByteOffset = 0xFFFE;

constexpr uint8_t kSystemConfiguration = 0xC0;
constexpr uint8_t kUnsupportedFunction = 0x86;
// System configuration table: length word (8), model, submodel, BIOS revision, then feature
// bytes 1 to 5. Feature byte 1: 40h second interrupt controller, 20h real-time clock, 10h
// keyboard intercept.
constexpr uint8_t kConfigTableLength = 8;
constexpr uint8_t kFeatureByte1 = 0x70;

constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr int kLineStatusReg = 5;
constexpr uint8_t kHoldingEmpty = 0x20;  // THRE: the chip takes the next byte
// Line status reads in a row that find the transmitter busy before the machine lets the clock
// move on: a program spinning on the status waits as real time would pass on real hardware.
constexpr int kStallReads = 16;
// Work done at one safe point: rounds of moving bytes and delivering interrupts. Bounds what
// one safe point feeds a program that is not reading (16 bytes a round with FIFOs).
constexpr int kMaxPasses = 128;
constexpr int kMaxNesting = 16;
constexpr int kMaxDeliveries = 1 << 16;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ParseNumber(std::string_view text, int radix, uint32_t* value) {
  text = Trim(text);
  if (radix == 16) {
    if (!text.empty() && text.front() == '$') {
      text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      text.remove_prefix(2);
    } else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) {
      text.remove_suffix(1);
    }
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, radix);
  return ec == std::errc() && end == text.data() + text.size();
}

void AddProblem(std::string* problem, const std::string& text) {
  if (!problem) return;
  if (!problem->empty()) *problem += "; ";
  *problem += text;
}

// "BASE,IRQ[,TYPE]" into where; false when it cannot be read.
bool ParseUartSetting(std::string_view value, UartDescription* where) {
  std::string_view parts[3];
  int count = 0;
  while (count < 3) {
    size_t comma = value.find(',');
    parts[count++] = Trim(value.substr(0, comma));
    if (comma == std::string_view::npos) {
      value = {};
      break;
    }
    value.remove_prefix(comma + 1);
  }
  if (count < 2 || !value.empty()) return false;
  uint32_t base = 0, irq = 0;
  if (!ParseNumber(parts[0], 16, &base) || base == 0 || base > 0xFFF8) return false;
  if (!ParseNumber(parts[1], 10, &irq) || irq > 15) return false;
  where->base = static_cast<uint16_t>(base);
  where->irq = static_cast<int>(irq);
  where->type = UartType::k16550A;
  if (count == 3) {
    std::optional<UartType> type = ParseUartType(parts[2]);
    if (!type) return false;
    where->type = *type;
  }
  return true;
}

bool IsSet(const platform::Environment& env, std::string_view name) {
  std::optional<std::string> value = env.Get(name);
  return value && !value->empty() && *value != "0";
}

}  // namespace

MachineDescription MachineDescription::Default() {
  MachineDescription description;
  int com = 1;
  for (const DefaultUart& port : kAtPorts) {
    description.uarts.push_back({port.base, port.irq, UartType::k16550A, com++});
  }
  return description;
}

MachineDescription MachineDescription::FromEnvironment(const platform::Environment& env,
                                                       std::string* problem) {
  if (problem) problem->clear();
  MachineDescription description = Default();
  for (int com = 1; com <= 8; ++com) {
    std::string name = "PYX_UART" + std::to_string(com);
    std::optional<std::string> value = env.Get(name);
    if (!value) continue;
    UartDescription where;
    bool remove = Trim(*value) == "none" || Trim(*value) == "NONE";
    if (!remove && !ParseUartSetting(*value, &where)) {
      AddProblem(problem, name + "=" + *value + " is not BASE,IRQ[,TYPE]");
      continue;
    }
    std::erase_if(description.uarts,
                  [com](const UartDescription& u) { return u.com_number == com; });
    if (remove) continue;
    where.com_number = com;
    bool overlaps = false;
    for (const UartDescription& other : description.uarts) {
      if (where.base < other.base + 8 && other.base < where.base + 8) overlaps = true;
    }
    if (overlaps) {
      AddProblem(problem, name + "=" + *value + " overlaps another UART");
      continue;
    }
    description.uarts.push_back(where);
  }
  if (IsSet(env, "PYX_NO_FOSSIL")) description.fossil_driver = false;
  if (IsSet(env, "PYX_NO_DIGI")) description.digi_driver = false;
  if (std::optional<std::string> model = env.Get("PYX_BIOS_MODEL")) {
    std::string_view text = *model;
    size_t comma = text.find(',');
    uint32_t byte = 0, sub = description.bios_submodel;
    if (ParseNumber(text.substr(0, comma), 16, &byte) && byte <= 0xFF &&
        (comma == std::string_view::npos ||
         (ParseNumber(text.substr(comma + 1), 16, &sub) && sub <= 0xFF))) {
      description.bios_model = static_cast<uint8_t>(byte);
      description.bios_submodel = static_cast<uint8_t>(sub);
    } else {
      AddProblem(problem, "PYX_BIOS_MODEL=" + *model + " is not a hexadecimal byte");
    }
  }
  return description;
}

PcMachine::PcMachine(platform::Clock& clock, MachineDescription description, LineFactory lines)
    : clock_(clock), description_(std::move(description)), line_factory_(std::move(lines)) {
  for (const UartDescription& where : description_.uarts) {
    int com = where.com_number;
    chips_.push_back(
        {where, std::make_unique<UartChip>(where.type, [this, com] { return LineFor(com); })});
  }
  auto line_for = [this](int com) { return LineFor(com); };
  if (description_.fossil_driver) fossil_ = std::make_unique<FossilDriver>(clock_, line_for);
  if (description_.digi_driver) digi_ = std::make_unique<DigiDriver>(clock_, line_for);
  InstallBiosVectors();
  hook_id_ = clock_.AddSafePointHook([this] { SafePoint(); });
}

PcMachine::~PcMachine() { clock_.RemoveSafePointHook(hook_id_); }

platform::Line* PcMachine::LineFor(int com_number) {
  if (com_number < 1 || com_number > kComNumbers) return nullptr;
  if (!line_made_[com_number]) {
    line_made_[com_number] = true;
    if (line_factory_) lines_[com_number] = line_factory_(com_number);
    // What the chips and drivers hand the line leaves in batches, at safe points.
    if (lines_[com_number]) {
      lines_[com_number]->CollectOutput(true);
      for (int i = 0; i < in_batches_; ++i) lines_[com_number]->SendInBatches(true);
    }
  }
  return lines_[com_number].get();
}

platform::Line* PcMachine::OpenedLine(int com_number) {
  if (com_number < 1 || com_number > kComNumbers) return nullptr;
  return lines_[com_number].get();
}

PcMachine::Chip* PcMachine::ChipFor(uint16_t port) {
  // A driver talks to one chip at a time: the last one found is looked at first.
  if (last_chip_ && static_cast<uint16_t>(port - last_chip_->where.base) < 8) return last_chip_;
  for (Chip& chip : chips_) {
    if (static_cast<uint16_t>(port - chip.where.base) < 8) return last_chip_ = &chip;
  }
  return nullptr;
}

UartChip* PcMachine::ChipAt(uint16_t base) {
  for (Chip& chip : chips_) {
    if (chip.where.base == base) return chip.uart.get();
  }
  return nullptr;
}

void PcMachine::ChangeIrq(Chip& changed) {
  bool requesting = changed.uart->InterruptRequest();
  // The other chips on the line drive it as they did: only this chip's output changed.
  changed.requesting = requesting;
  int& requests = irq_requests_[changed.where.irq & 0x0F];
  requests += requesting ? 1 : -1;
  pics_.SetIrq(changed.where.irq, requests > 0);
}

uint8_t PcMachine::In(uint16_t port) {
  if (Chip* chip = ChipFor(port)) {
    int reg = port - chip->where.base;
    uint8_t value = chip->uart->Read(reg);
    UpdateIrq(*chip);
    if (reg == kLineStatusReg) {
      if (value & kHoldingEmpty) {
        chip->lsr_stalls = 0;
      } else if (++chip->lsr_stalls >= kStallReads) {
        chip->lsr_stalls = 0;
        clock_.Idle(1);
      }
    }
    return value;
  }
  if (pics_.Handles(port)) return pics_.In(port);
  return 0xFF;  // nothing answers on the bus
}

void PcMachine::Out(uint16_t port, uint8_t value) {
  if (Chip* chip = ChipFor(port)) {
    chip->uart->Write(port - chip->where.base, value);
    UpdateIrq(*chip);
  } else if (pics_.Handles(port)) {
    pics_.Out(port, value);
  }
}

void PcMachine::OutString(uint16_t port, const uint8_t* data, size_t count) {
  if (Chip* chip = ChipFor(port)) {
    chip->uart->WriteString(port - chip->where.base, data, count);
    UpdateIrq(*chip);
    return;
  }
  Machine::OutString(port, data, count);
}

InterruptVector PcMachine::GetVector(uint8_t number) {
  const VectorSlot& slot = vectors_[number];
  return {slot.address, slot.handler ? *slot.handler : Handler()};
}

void PcMachine::SetVector(uint8_t number, InterruptVector vector) {
  VectorSlot& slot = vectors_[number];
  // A handler may replace itself while it runs: the one replaced lives on until no handler
  // runs any more.
  if (handlers_running_ > 0 && slot.handler) retired_handlers_.push_back(std::move(slot.handler));
  slot.address = vector.address;
  slot.handler = vector.handler ? std::make_unique<Handler>(std::move(vector.handler)) : nullptr;
}

void PcMachine::RunHandler(uint8_t number, Registers& regs) {
  const Handler* handler = vectors_[number].handler.get();
  if (handler == nullptr) return;
  struct Running {
    PcMachine& m;
    ~Running() {
      if (--m.handlers_running_ == 0) m.retired_handlers_.clear();
    }
  } running{*this};
  ++handlers_running_;
  (*handler)(regs);
}

void PcMachine::Interrupt(uint8_t number, Registers& regs) {
  // Interrupt 14h with the BIOS's own entry in the vector, as always unless a program hooked
  // it: the service itself, without the handler call (every character is one).
  if (number == kSerialServiceVector && vectors_[number].address == kSerialServiceAddress) {
    return SerialService(regs);
  }
  RunHandler(number, regs);
}

size_t PcMachine::InterruptEachByte(uint8_t number, Registers& regs, const uint8_t* data,
                                    size_t count, uint8_t stop_mask) {
  const Registers call = regs;
  size_t calls = 0;
  while (calls < count) {
    // Sends through the BIOS's own interrupt 14h entry go to the driver that holds the port,
    // one call per byte, without the way through the vector and the router for each. Who
    // serves the port is looked at again after a send that had to wait.
    PortHolder held = PortHolder::kNone;
    if (number == kSerialServiceVector && vectors_[number].address == kSerialServiceAddress &&
        call.ah() == kSerialSend && call.dx < port_holder_.size()) {
      held = port_holder_[call.dx];
    }
    regs = call;
    if (held == PortHolder::kNone) {
      return calls +
             Machine::InterruptEachByte(number, regs, data + calls, count - calls, stop_mask);
    }
    calls += held == PortHolder::kDigi
                 ? digi_->SendEach(regs, data + calls, count - calls, stop_mask)
                 : fossil_->SendEach(regs, data + calls, count - calls, stop_mask);
    if ((regs.ah() & stop_mask) == stop_mask) break;
  }
  return calls;
}

void PcMachine::EnableInterrupts() {
  interrupts_enabled_ = true;
  DeliverInterrupts();
}

bool PcMachine::SaveFlagsAndDisable() {
  bool was = interrupts_enabled_;
  interrupts_enabled_ = false;
  return was;
}

void PcMachine::RestoreFlags(bool enabled) {
  interrupts_enabled_ = enabled;
  if (enabled) DeliverInterrupts();
}

void PcMachine::SafePoint() {
  if (servicing_) {  // a handler that enabled interrupts: deliver, but move no bytes under it
    DeliverInterrupts();
    return;
  }
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{servicing_};
  servicing_ = true;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool moved = PollDevices();
    bool delivered = DeliverInterrupts();
    if (!moved && !delivered) break;
  }
}

void PcMachine::SendInBatches(bool on) {
  in_batches_ = std::max(0, in_batches_ + (on ? 1 : -1));
  for (std::unique_ptr<platform::Line>& line : lines_) {
    if (line) line->SendInBatches(on);
  }
}

bool PcMachine::PollDevices() {
  bool moved = false;
  for (Chip& chip : chips_) {
    if (chip.uart->Poll()) moved = true;
    UpdateIrq(chip);
  }
  if (fossil_ && fossil_->Poll()) moved = true;
  if (digi_ && digi_->Poll()) moved = true;
  return moved;
}

bool PcMachine::DeliverInterrupts() {
  if (delivery_depth_ >= kMaxNesting) return false;
  bool delivered = false;
  for (int count = 0; count < kMaxDeliveries && interrupts_enabled_; ++count) {
    int vector = pics_.Acknowledge();
    if (vector < 0) break;
    delivered = true;
    interrupts_enabled_ = false;
    ++delivery_depth_;
    struct Restore {
      PcMachine& m;
      ~Restore() {
        --m.delivery_depth_;
        m.interrupts_enabled_ = true;  // the return from interrupt restores the flag
      }
    } restore{*this};
    Registers regs;
    RunHandler(static_cast<uint8_t>(vector), regs);
  }
  return delivered;
}

void PcMachine::InstallBiosVectors() {
  for (int irq = 0; irq < 16; ++irq) {
    int vector =
        irq < 8 ? pics_.master().vector_base() + irq : pics_.slave().vector_base() + irq - 8;
    SetVector(static_cast<uint8_t>(vector),
              {kIrqHandlerAddress + irq, [this, irq](Registers&) { UnexpectedInterrupt(irq); }});
  }
  SetVector(kSerialServiceVector,
            {kSerialServiceAddress, [this](Registers& regs) { SerialService(regs); }});
  SetVector(kSystemServiceVector,
            {kSystemServiceAddress, [this](Registers& regs) { SystemService(regs); }});
}

// As a BIOS does with an interrupt nobody hooked: mask it and end it.
void PcMachine::UnexpectedInterrupt(int irq) {
  if (irq >= 8) {
    pics_.Out(InterruptControllers::kSlaveCommand + 1, pics_.slave().imr() | (1 << (irq - 8)));
    pics_.Out(InterruptControllers::kSlaveCommand, kNonSpecificEoi);
  } else {
    pics_.Out(InterruptControllers::kMasterCommand + 1, pics_.master().imr() | (1 << irq));
  }
  pics_.Out(InterruptControllers::kMasterCommand, kNonSpecificEoi);
}

void PcMachine::SerialService(Registers& regs) {
  uint16_t port = regs.dx;
  // The calls of every character go straight to the port's holder: only the DigiBoard port
  // query and the FOSSIL deinitialisation can change who holds it.
  if (port < port_holder_.size()) {
    PortHolder held = port_holder_[port];
    uint8_t function = regs.ah();
    if (held == PortHolder::kDigi) return digi_->Call(regs);
    if (held == PortHolder::kFossil && function != 0x05 && function != 0x06) {
      return fossil_->Call(regs);
    }
  }
  RouteSerialCall(regs);
}

void PcMachine::RouteSerialCall(Registers& regs) {
  uint16_t port = regs.dx;
  PortHolder unheld = PortHolder::kNone;
  PortHolder& holder = port < port_holder_.size() ? port_holder_[port] : unheld;
  bool digi_query = regs.ah() == 0x06 && regs.al() == 0x01 && regs.cx == 0x00FF;
  if (digi_ && digi_->Serves(port) && (digi_query || holder == PortHolder::kDigi)) {
    holder = PortHolder::kDigi;
    digi_->Call(regs);
    return;
  }
  if (fossil_ && fossil_->Serves(port)) {
    uint8_t function = regs.ah();
    fossil_->Call(regs);
    if (function == 0x04 && holder == PortHolder::kNone) holder = PortHolder::kFossil;
    if (function == 0x05 && holder == PortHolder::kFossil) holder = PortHolder::kNone;
    return;
  }
  if (digi_ && digi_->Serves(port)) digi_->Call(regs);
  // No driver for the port: the registers come back as they went in.
}

void PcMachine::SystemService(Registers& regs) {
  if (regs.ah() == kSystemConfiguration) {
    regs.es = kBiosSegment;
    regs.bx = kConfigTableOffset;
    regs.set_ah(0);
    regs.flags &= ~Registers::kCarryFlag;
    return;
  }
  regs.set_ah(kUnsupportedFunction);
  regs.flags |= Registers::kCarryFlag;
}

uint8_t PcMachine::ReadMemory(uint16_t segment, uint16_t offset) {
  uint32_t address = (static_cast<uint32_t>(segment) << 4) + offset;
  uint32_t model_byte = (static_cast<uint32_t>(kBiosSegment) << 4) + kModelByteOffset;
  uint32_t table = (static_cast<uint32_t>(kConfigTableSegment) << 4) + kConfigTableOffset;
  if (address == model_byte) return description_.bios_model;
  const uint8_t config[] = {kConfigTableLength,
                            0,
                            description_.bios_model,
                            description_.bios_submodel,
                            0,
                            kFeatureByte1,
                            0,
                            0,
                            0,
                            0};
  if (address >= table && address < table + sizeof(config)) return config[address - table];
  return 0xFF;
}

}  // namespace pc
