/*
 * Drives the emulated PC as a DOS program would, through port accesses, vectors, interrupt calls
 * and flag changes, over a virtual clock and scripted lines. The fixture's line factory remembers
 * each line it makes, so a test can put bytes in at the line's end and read back what was sent.
 * The hardware tests arm a UART, deliver text, reach a safe point and then check the handler, the
 * line and the 8259s. The interrupt 14h tests instead check which driver answers a call and which
 * one keeps the port. Nothing moves between line and chip by itself: a test has to idle the clock,
 * read its ticks or call SafePoint.
 */
#include "pc/pc_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/fake_scripted_line.h"
#include "platform/test_case_name.h"

namespace pc {
namespace {

using platform::test_case::CaseName;
using platform::test_case::Hex;

// Registers are addressed as offsets from a base: +0 data, +1 interrupt enable, +2 interrupt
// identification (read) or FIFO control (write), +4 modem control, +5 line status, +6 modem
// status, +7 scratch.
constexpr uint16_t kCom1 = 0x3F8;
// The 8259's non-specific end of interrupt, written to port 20h, and to A0h as well for IRQ 8-15.
constexpr uint8_t kEoi = 0x20;

// A test calls Build before anything else, since machine_ starts out null.
class PcMachineTest : public ::testing::Test {
 protected:
  // May be called again in one test: the new machine replaces the old one, but lines_made_ keeps
  // counting and lines_ keeps its old pointers until the same COM opens again.
  void Build(MachineDescription description = MachineDescription::Default()) {
    machine_ = std::make_unique<PcMachine>(clock_, std::move(description), [this](int com) {
      ++lines_made_;
      auto line = std::make_unique<platform::ScriptedLine>();
      // The machine owns the line once it is returned; the pointer kept here is good only while
      // that machine lives.
      lines_[com] = line.get();
      return line;
    });
  }
  // The map's at() throws if that COM's line has not been opened yet, so use the port first, for
  // example with ArmPort.
  platform::ScriptedLine& LineOf(int com) { return *lines_.at(com); }
  // Modem control with OUT2, the given interrupts enabled, the IRQ unmasked.
  void ArmPort(uint16_t base, int irq, uint8_t ier) {
    // 0Bh is DTR, RTS and OUT2. OUT2 lets the chip's interrupt output reach the IRQ line, and this
    // write is also what opens the line.
    machine_->Out(base + 4, 0x0B);
    machine_->Out(base + 1, ier);
    // Reading line status and modem status clears causes left over from before, so they do not
    // interrupt once the IRQ is unmasked.
    machine_->In(base + 5);
    machine_->In(base + 6);
    // IRQ 8-15 sit on the second 8259, which reaches the CPU through IRQ 2 of the first, so two
    // masks must open. For IRQ 10 this clears bit 2 at A1h and bit 2 (04h) at 21h.
    if (irq >= 8) {
      machine_->Out(0xA1, machine_->In(0xA1) & ~(1 << (irq - 8)));
      machine_->Out(0x21, machine_->In(0x21) & ~0x04);
    } else {
      machine_->Out(0x21, machine_->In(0x21) & ~(1 << irq));
    }
  }
  // Gives each vector its own nonzero address, such as 1234000Ch for 0Ch. The body gets no
  // registers, as a hardware interrupt passes none.
  void Hook(uint8_t vector, const std::function<void()>& body) {
    machine_->SetVector(vector, {0x12340000u + vector, [body](Registers&) { body(); }});
  }

  // Declared before machine_ so that it is destroyed after it: the machine holds a reference to
  // this clock.
  platform::VirtualClock clock_;
  std::unique_ptr<PcMachine> machine_;
  std::map<int, platform::ScriptedLine*> lines_;
  int lines_made_ = 0;
};

TEST_F(PcMachineTest, NothingBehindAnAddressReadsFF) {
  Build();
  // 3F0h and 2F0h end just below the chips at 3F8h and 2F8h. The write comes first to show that
  // its value is not read back.
  for (uint16_t port : {0x300, 0x3F0, 0x2F0, 0x4220, 0xFFFF}) {
    machine_->Out(port, 0x12);
    EXPECT_EQ(machine_->In(port), 0xFF) << port;
  }
}

TEST_F(PcMachineTest, DefaultIsAnAtWithFourFifoUarts) {
  MachineDescription d = MachineDescription::Default();
  ASSERT_EQ(d.uarts.size(), 4u);
  const UartDescription expected[] = {{0x3F8, 4, UartType::k16550A, 1},
                                      {0x2F8, 3, UartType::k16550A, 2},
                                      {0x3E8, 4, UartType::k16550A, 3},
                                      {0x2E8, 3, UartType::k16550A, 4}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.uarts[i].base, expected[i].base);
    EXPECT_EQ(d.uarts[i].irq, expected[i].irq);
    EXPECT_EQ(d.uarts[i].type, expected[i].type);
    EXPECT_EQ(d.uarts[i].com_number, expected[i].com_number);
  }
  EXPECT_TRUE(d.fossil_driver);
  EXPECT_TRUE(d.digi_driver);
  EXPECT_EQ(d.bios_model, 0xFC);
}

// One setting and the description it must give. When com is 0 the last three fields are not looked
// at.
struct SettingCase {
  const char* name;
  const char* value;
  bool problem;
  size_t uarts;
  int com;  // the chip to look at, 0 for none
  uint16_t base;
  int irq;
  UartType type;
};

// GoogleTest finds this by argument lookup and uses it to show the case when it fails.
void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << c.name << "=" << c.value << (c.problem ? ": a problem" : "") << ", " << c.uarts
      << " UARTs, COM" << c.com << " at " << Hex(c.base, 4) << " IRQ " << c.irq;
}

class DescriptionSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(DescriptionSettingTest, ChangesTheDefault) {
  const SettingCase& c = GetParam();
  platform::Environment env;
  env.Set(c.name, c.value);
  std::string problem;
  MachineDescription d = MachineDescription::FromEnvironment(env, &problem);
  EXPECT_EQ(!problem.empty(), c.problem) << problem;
  EXPECT_EQ(d.uarts.size(), c.uarts);
  // Removed and refused chips have nothing to look up, so the count of UARTs is the whole check.
  if (c.com == 0) return;
  auto it = std::find_if(d.uarts.begin(), d.uarts.end(),
                         [&](const UartDescription& u) { return u.com_number == c.com; });
  ASSERT_NE(it, d.uarts.end());
  EXPECT_EQ(it->base, c.base);
  EXPECT_EQ(it->irq, c.irq);
  EXPECT_EQ(it->type, c.type);
}

// The default has four chips: COM5 or COM8 makes five, a new COM1 or COM3 replaces one and stays
// at four, "none" leaves three. A refused setting leaves the four as they were: IRQ 16 is out of
// range, 16551 is no known type, and 2FCh lies within 2F8h-2FFh, the ports of the COM2 chip.
INSTANTIATE_TEST_SUITE_P(
    Settings, DescriptionSettingTest,
    ::testing::Values(
        SettingCase{"PYX_UART5", "4220,3,16450", false, 5, 5, 0x4220, 3, UartType::k16450},
        SettingCase{"PYX_UART3", "$3220,3", false, 4, 3, 0x3220, 3, UartType::k16550A},
        SettingCase{"PYX_UART1", "0x2E0, 10, 8250b", false, 4, 1, 0x2E0, 10, UartType::k8250B},
        SettingCase{"PYX_UART8", "5228h,5,16550", false, 5, 8, 0x5228, 5, UartType::k16550},
        SettingCase{"PYX_UART2", "none", false, 3, 0, 0, 0, UartType::k16550A},
        SettingCase{"PYX_UART6", "zzz", true, 4, 0, 0, 0, UartType::k16550A},
        SettingCase{"PYX_UART6", "4228,16", true, 4, 0, 0, 0, UartType::k16550A},
        SettingCase{"PYX_UART6", "4228,3,16551", true, 4, 0, 0, 0, UartType::k16550A},
        SettingCase{"PYX_UART5", "2FC,3", true, 4, 0, 0, 0, UartType::k16550A}),
    [](const auto& info) {
      // The value is part of the name because PYX_UART5 and PYX_UART6 occur more than once and
      // GoogleTest needs distinct names.
      return CaseName(std::string(info.param.name) + " " + info.param.value);
    });

TEST(MachineDescriptionTest, DriversAndModelByte) {
  platform::Environment env;
  env.Set("PYX_NO_FOSSIL", "1");
  // The value counts, not the mere presence: 0 leaves the driver in.
  env.Set("PYX_NO_DIGI", "0");
  env.Set("PYX_BIOS_MODEL", "F8,00");
  std::string problem;
  MachineDescription d = MachineDescription::FromEnvironment(env, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_FALSE(d.fossil_driver);
  EXPECT_TRUE(d.digi_driver);
  EXPECT_EQ(d.bios_model, 0xF8);
  EXPECT_EQ(d.bios_submodel, 0x00);
}

// The machine test a driver runs to choose the COM3/COM4 defaults.
bool LooksLikePs2(Machine& m) {
  uint8_t model = m.BiosModelByte();
  // Model bytes FDh-FFh are ruled out before function C0h is even tried.
  if (model > 0xFC) return false;
  Registers regs;
  regs.set_ah(0xC0);
  m.Interrupt(0x15, regs);
  // Carry set means the BIOS has no such function, and ES:BX then points to no table.
  if (regs.flags & Registers::kCarryFlag) return false;
  // The table starts with a two-byte length, so the model is at offset 2 and the submodel at
  // offset 3.
  uint8_t table_model = m.ReadMemory(regs.es, regs.bx + 2);
  uint8_t submodel = m.ReadMemory(regs.es, regs.bx + 3);
  if (submodel & 0x80) return false;
  // The default FCh/01h fails both halves, as 01h is not above 3, while F8h/00h passes the first.
  return table_model < 0xFC || (table_model == 0xFC && submodel > 3);
}

TEST_F(PcMachineTest, SystemConfigurationAnswersAsAnAt) {
  Build();
  Registers regs;
  regs.set_ah(0xC0);
  // Set beforehand so that the check below proves the call clears it.
  regs.flags = Registers::kCarryFlag;
  machine_->Interrupt(0x15, regs);
  EXPECT_EQ(regs.flags & Registers::kCarryFlag, 0);
  EXPECT_EQ(regs.ah(), 0);
  EXPECT_EQ(machine_->ReadMemory(regs.es, regs.bx), 8) << "table length";
  EXPECT_EQ(machine_->ReadMemory(regs.es, regs.bx + 2), 0xFC);
  // F000:FFFE is where a PC's ROM keeps the model byte; it has to agree with the table and with
  // BiosModelByte.
  EXPECT_EQ(machine_->ReadMemory(0xF000, 0xFFFE), 0xFC);
  EXPECT_EQ(machine_->BiosModelByte(), 0xFC);
  EXPECT_FALSE(LooksLikePs2(*machine_));

  regs.set_ah(0x88);
  machine_->Interrupt(0x15, regs);
  EXPECT_NE(regs.flags & Registers::kCarryFlag, 0) << "other functions are not there";

  MachineDescription ps2 = MachineDescription::Default();
  ps2.bios_model = 0xF8;
  ps2.bios_submodel = 0x00;
  Build(ps2);
  EXPECT_TRUE(LooksLikePs2(*machine_));
}

TEST_F(PcMachineTest, LineOpensWhenTheProgramFirstUsesThePort) {
  Build();
  // This and the next three writes are what a program does to detect and classify a UART: read the
  // registers, try the scratch register, turn the FIFOs on (C1h) and switch interrupts off.
  for (int reg = 0; reg < 8; ++reg) machine_->In(kCom1 + reg);
  machine_->Out(kCom1 + 7, 0xF0);
  machine_->Out(kCom1 + 2, 0xC1);
  machine_->Out(kCom1 + 1, 0x00);
  EXPECT_EQ(lines_made_, 0) << "probing and classifying open nothing";
  // Raising the modem control outputs is the first access that matters to the far end, so the line
  // opens here.
  machine_->Out(kCom1 + 4, 0x0B);
  EXPECT_EQ(lines_made_, 1);
  EXPECT_TRUE(LineOf(1).dtr_) << "DTR stays up as the BBS left it";
  machine_->Out(kCom1, 'x');
  EXPECT_EQ(lines_made_, 1);
  EXPECT_EQ(LineOf(1).SentText(), "x");
  EXPECT_EQ(machine_->OpenedLine(2), nullptr);
}

TEST_F(PcMachineTest, DeliversOnlyAtSafePointsWithTheFlagSet) {
  Build();
  int calls = 0;
  bool flag_inside = true;
  Hook(0x0C, [&] {
    ++calls;
    flag_inside = machine_->InterruptsEnabled();
    while (machine_->In(kCom1 + 5) & 0x01) machine_->In(kCom1);
    // Without the end of interrupt IRQ 4 would stay in service and hold back the later calls this
    // test counts.
    machine_->Out(0x20, kEoi);
  });
  ArmPort(kCom1, 4, 0x01);
  LineOf(1).Deliver("a");

  EXPECT_EQ(calls, 0) << "no safe point yet";
  machine_->DisableInterrupts();
  // Idling and reading the ticks still poll the devices while the flag is clear, so the byte moves
  // into the chip and its request waits.
  clock_.Idle(10);
  clock_.BiosTicks();
  EXPECT_EQ(calls, 0) << "the flag is clear";
  EXPECT_EQ(machine_->In(kCom1 + 5) & 0x01, 0x01) << "but the byte reached the chip";
  machine_->EnableInterrupts();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(flag_inside) << "handlers run with interrupts disabled";
  EXPECT_TRUE(machine_->InterruptsEnabled()) << "and the flag comes back";

  LineOf(1).Deliver("b");
  clock_.BiosTicks();
  EXPECT_EQ(calls, 2) << "tick reads are safe points";

  bool saved = machine_->SaveFlagsAndDisable();
  LineOf(1).Deliver("c");
  // Needed to bring "c" into the chip: RestoreFlags only delivers what is already pending and
  // moves no bytes itself.
  machine_->SafePoint();
  EXPECT_EQ(calls, 2);
  machine_->RestoreFlags(saved);
  EXPECT_EQ(calls, 3);
}

TEST_F(PcMachineTest, MaskOrOut2HoldsTheInterruptBack) {
  Build();
  int calls = 0;
  Hook(0x0C, [&] {
    ++calls;
    while (machine_->In(kCom1 + 5) & 0x01) machine_->In(kCom1);
    machine_->Out(0x20, kEoi);
  });
  ArmPort(kCom1, 4, 0x01);
  // Puts back the mask bit of IRQ 4 (10h) that ArmPort has just cleared.
  machine_->Out(0x21, machine_->In(0x21) | 0x10);
  LineOf(1).Deliver("a");
  machine_->SafePoint();
  EXPECT_EQ(calls, 0);
  machine_->Out(0x21, machine_->In(0x21) & ~0x10);
  machine_->SafePoint();
  EXPECT_EQ(calls, 1) << "the request waited behind the mask";

  // 03h keeps DTR and RTS up. The byte still arrives, but the chip's request reaches the 8259 only
  // when OUT2 returns.
  machine_->Out(kCom1 + 4, 0x03);  // OUT2 off
  LineOf(1).Deliver("b");
  machine_->SafePoint();
  EXPECT_EQ(calls, 1);
  machine_->Out(kCom1 + 4, 0x0B);
  machine_->SafePoint();
  EXPECT_EQ(calls, 2);
}

// COM1 and COM3 share IRQ 4: the line is up while either chip requests, and a request taken
// back drops it only when the other chip has none.
TEST_F(PcMachineTest, ChipsOnOneIrqDriveItTogether) {
  constexpr uint16_t kCom3 = 0x3E8;
  constexpr uint8_t kIrq4 = 0x10;
  Build();
  Pic8259& master = machine_->controllers().master();
  ArmPort(kCom1, 4, 0x02);  // transmitter empty: requests at once
  EXPECT_EQ(master.irr() & kIrq4, kIrq4);
  ArmPort(kCom3, 4, 0x02);
  // Takes COM1's request back, so the chips requesting on IRQ 4 go from two to one and the line
  // stays up; the write to COM3 below takes it to zero.
  machine_->Out(kCom1 + 1, 0x00);
  EXPECT_EQ(master.irr() & kIrq4, kIrq4) << "COM3 still holds the line up";
  machine_->Out(kCom3 + 1, 0x00);
  EXPECT_EQ(master.irr() & kIrq4, 0) << "nobody requests";
  const uint8_t text[] = {'a', 'b', 'c'};
  // Sent with the chip's interrupts off, so the bytes go out without raising the line.
  machine_->OutString(kCom3, text, sizeof(text));
  EXPECT_EQ(LineOf(3).SentText(), "abc");
  machine_->Out(kCom3 + 1, 0x02);
  EXPECT_EQ(master.irr() & kIrq4, kIrq4) << "a new request is a new edge";
}

// The request line moves with the causes, not only with the enable register: a transmitter
// that empties while the line takes its byte at a safe point raises it again, and a handler
// that leaves a cause pending re-raises it by turning the chip's interrupts off and on.
TEST_F(PcMachineTest, CauseChangesReachTheControllerAsEdges) {
  Build();
  std::vector<uint8_t> ids;
  bool raise_again = false;
  Hook(0x0C, [&] {
    // 04h is received data, 02h an empty transmitter. Reading the 02h answer itself clears that
    // cause, while 04h lasts until the byte is read.
    uint8_t id = machine_->In(kCom1 + 2) & 0x0F;  // one cause served per interrupt
    ids.push_back(id);
    if (id == 0x04) machine_->In(kCom1);
    // Done once only. Off drops the chip's output and on raises it again, which gives the
    // edge-triggered 8259 a new request while this one is still in service.
    if (std::exchange(raise_again, false)) {
      machine_->Out(kCom1 + 1, 0x00);
      machine_->Out(kCom1 + 1, 0x03);
    }
    machine_->Out(0x20, kEoi);
  });
  ArmPort(kCom1, 4, 0x02);
  machine_->SafePoint();
  EXPECT_EQ(ids, std::vector<uint8_t>({0x02}));

  // With no room the line refuses the byte, so the transmitter does not empty and no second
  // interrupt comes.
  LineOf(1).write_room_ = 0;
  machine_->Out(kCom1, 'x');  // the line is busy: the holding register stays full
  machine_->SafePoint();
  EXPECT_EQ(ids.size(), 1u);
  LineOf(1).write_room_ = SIZE_MAX;
  machine_->SafePoint();  // taken now: empty again, the enable register untouched
  EXPECT_EQ(ids, std::vector<uint8_t>({0x02, 0x02}));
  EXPECT_EQ(LineOf(1).SentText(), "x");

  // Received data and an empty transmitter at once: the handler serves the data only.
  machine_->Out(kCom1 + 1, 0x03);
  ids.clear();
  LineOf(1).Deliver("a");
  machine_->SafePoint();
  EXPECT_EQ(ids, std::vector<uint8_t>({0x04})) << "the line stayed up: no new edge";
  // This read also clears the transmitter cause and lets the line drop; without it the byte "b"
  // below would bring no new edge.
  EXPECT_EQ(machine_->In(kCom1 + 2) & 0x0F, 0x02) << "the transmitter is still pending";

  raise_again = true;
  ids.clear();
  LineOf(1).Deliver("b");
  machine_->SafePoint();
  // The first call serves "b" and re-raises; after its end of interrupt the second call finds the
  // transmitter cause.
  EXPECT_EQ(ids, std::vector<uint8_t>({0x04, 0x02})) << "the re-raise brings the handler back";
  EXPECT_EQ(machine_->controllers().master().irr() & 0x10, 0);
}

TEST_F(PcMachineTest, UnhookedInterruptIsMaskedAndEnded) {
  Build();
  ArmPort(kCom1, 4, 0x02);  // transmitter empty: raised at once
  machine_->SafePoint();
  // The vector's own BIOS handler has masked IRQ 4, so a chip nobody serves cannot keep
  // interrupting.
  EXPECT_EQ(machine_->In(0x21) & 0x10, 0x10);
  // 0Bh makes the next read of port 20h return the in-service register; zero shows the interrupt
  // was ended.
  machine_->Out(0x20, 0x0B);
  EXPECT_EQ(machine_->In(0x20), 0) << "nothing left in service";
}

// A driver's interrupt handler in the usual shape: every cause until none, received bytes
// drained while data is ready, one byte sent per transmitter-empty interrupt.
class EchoPort {
 public:
  EchoPort(PcMachine& m, uint16_t base, int irq, std::string out)
      : m_(m), base_(base), irq_(irq), out_(std::move(out)) {}
  void Handle() {
    // Bit 0 set means no cause is left. Looping until then lets the chip's output drop, so that
    // the next cause makes a new edge.
    for (uint8_t id = m_.In(base_ + 2); !(id & 0x01); id = m_.In(base_ + 2)) {
      // The mask also folds the FIFO's timeout cause 0Ch into 04h, received data.
      switch (id & 0x06) {
        case 0x04:
          // The cause promises at least one byte, so the first read needs no check of line status.
          do {
            received_ += static_cast<char>(m_.In(base_));
          } while (m_.In(base_ + 5) & 0x01);
          break;
        case 0x02:
          if (sent_ < out_.size()) {
            m_.Out(base_, out_[sent_++]);
          } else {
            // Nothing left to send: 0Dh leaves out bit 02h, so an empty transmitter no longer
            // interrupts.
            m_.Out(base_ + 1, 0x0D);
          }
          break;
        // Line status; reading that register clears the cause, as reading modem status does in the
        // default case.
        case 0x06:
          m_.In(base_ + 5);
          break;
        default:
          m_.In(base_ + 6);
          break;
      }
    }
    // An interrupt from the second 8259 is in service on both chips, so both need the command.
    if (irq_ >= 8) m_.Out(0xA0, kEoi);
    m_.Out(0x20, kEoi);
  }
  std::string received_;
  // Index of the next byte of out_ to send.
  size_t sent_ = 0;

 private:
  PcMachine& m_;
  uint16_t base_;
  int irq_;
  std::string out_;
};

// The step of 7 repeats after 256 bytes; adding i / 251 shifts each repeat, so a lost or doubled
// block shows. Byte 0 is 0, but byte 256 is 1792 + 1, which is 1 in a char.
std::string Pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// The vector follows from the IRQ: 08h + IRQ for 0-7 and 70h + IRQ - 8 for 8-15, so IRQ 4 gives
// 0Ch and IRQ 10 gives 72h.
struct RoundTripCase {
  const char* setting;  // PYX_UART1
  uint16_t base;
  int irq;
  uint8_t vector;
  bool fifo;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.setting << ": " << Hex(c.base, 4) << " IRQ " << c.irq << " vector " << Hex(c.vector)
      << (c.fifo ? ", FIFO" : "");
}

class RoundTripTest : public PcMachineTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, BytesFlowBothWaysThroughInterrupts) {
  const RoundTripCase& c = GetParam();
  platform::Environment env;
  env.Set("PYX_UART1", c.setting);
  std::string problem;
  Build(MachineDescription::FromEnvironment(env, &problem));
  ASSERT_EQ(problem, "");
  const std::string out = Pattern(20000), in = Pattern(30000);
  EchoPort port(*machine_, c.base, c.irq, out);
  Hook(c.vector, [&] { port.Handle(); });
  // 81h turns the FIFOs on with a receive trigger of 8 bytes.
  if (c.fifo) machine_->Out(c.base + 2, 0x81);
  // 07h enables received data, transmitter empty and line status.
  ArmPort(c.base, c.irq, 0x07);
  LineOf(1).Deliver(in);
  LineOf(1).write_room_ = 0;
  // Ends when both directions are complete; the limit on rounds turns a stall into a failed check
  // instead of a hang.
  for (int round = 0;
       round < 100000 && (port.received_.size() < in.size() || LineOf(1).sent_.size() < out.size());
       ++round) {
    LineOf(1).write_room_ = 100;  // the line drains a little each time
    clock_.Idle(1);
  }
  EXPECT_EQ(port.received_, in);
  EXPECT_EQ(LineOf(1).SentText(), out);
  // Reads the in-service registers of both 8259s: anything left there would be an interrupt
  // without its end.
  machine_->Out(0x20, 0x0B);
  EXPECT_EQ(machine_->In(0x20), 0);
  machine_->Out(0xA0, 0x0B);
  EXPECT_EQ(machine_->In(0xA0), 0);
}

INSTANTIATE_TEST_SUITE_P(Chips, RoundTripTest,
                         ::testing::Values(RoundTripCase{"3F8,4,16450", 0x3F8, 4, 0x0C, false},
                                           RoundTripCase{"3F8,4,16550A", 0x3F8, 4, 0x0C, true},
                                           RoundTripCase{"2E0,10,16550A", 0x2E0, 10, 0x72, true},
                                           RoundTripCase{"4220,3,8250B", 0x4220, 3, 0x0B, false}),
                         [](const auto& info) { return CaseName(info.param.setting); });

// A line that takes one byte every 5 ms of the virtual clock.
class PacedLine : public platform::ScriptedLine {
 public:
  explicit PacedLine(platform::VirtualClock& clock) : clock_(clock) {
    // Tells the clock when the line can next take a byte, as a time it may need to wake for.
    source_ = clock_.AddWakeSource([this] { return busy_until_; });
  }
  // The callback holds this object, so it must leave the clock before the object goes.
  ~PacedLine() override { clock_.RemoveWakeSource(source_); }
  size_t Write(const uint8_t* buf, size_t len) override {
    // Returning 0 takes nothing, so the caller still has the byte. busy_until_ starts at 0, so the
    // first byte is not delayed.
    if (len == 0 || clock_.MonotonicMs() < busy_until_) return 0;
    sent_.push_back(buf[0]);
    busy_until_ = clock_.MonotonicMs() + 5;
    return 1;
  }

 private:
  platform::VirtualClock& clock_;
  int64_t busy_until_ = 0;
  int source_;
};

TEST_F(PcMachineTest, SpinningOnLineStatusLetsTimePass) {
  // Built without Build, so lines_ stays empty and the line has to be fetched through OpenedLine
  // below.
  machine_ = std::make_unique<PcMachine>(clock_, MachineDescription::Default(), [this](int) {
    return std::make_unique<PacedLine>(clock_);
  });
  int64_t start = clock_.MonotonicMs();
  // With interrupts off and no idle call, the status reads alone have to move the clock on.
  machine_->DisableInterrupts();
  for (char c : std::string("abc")) {
    int spins = 0;
    // 20h says the holding register is free for the next byte; the wait after the loop uses 40h,
    // which says the last byte has left too.
    while (!(machine_->In(kCom1 + 5) & 0x20) && ++spins < 100000) {
    }
    machine_->Out(kCom1, c);
  }
  int spins = 0;
  while (!(machine_->In(kCom1 + 5) & 0x40) && ++spins < 100000) {
  }
  EXPECT_LT(spins, 100000);
  EXPECT_EQ(static_cast<PacedLine*>(machine_->OpenedLine(1))->SentText(), "abc");
  // The three bytes can go at 0, 5 and 10 ms at the earliest.
  EXPECT_GE(clock_.MonotonicMs() - start, 10);
}

// Which drivers are present, the registers of one interrupt 14h call, and the AX and CX it must
// leave.
struct SerialCall {
  bool fossil, digi;
  uint8_t ah, al;
  uint16_t bx, cx, dx;
  uint16_t ax_out, cx_out;
};

// The drivers there and the call, as "FossilDigi_AH06_AL01_DX1".
std::string CallName(const SerialCall& c) {
  // The port is part of the name because the same query appears for ports 1 and 8 with both
  // drivers.
  std::string drivers = std::string(c.fossil ? "Fossil" : "") + (c.digi ? "Digi" : "");
  return (drivers.empty() ? "NoDriver" : drivers) + "_AH" + Hex(c.ah) + "_AL" + Hex(c.al) + "_DX" +
         std::to_string(c.dx);
}

void PrintTo(const SerialCall& c, std::ostream* os) {
  *os << CallName(c) << ", BX " << Hex(c.bx, 4) << ", CX " << Hex(c.cx, 4) << " gives AX "
      << Hex(c.ax_out, 4) << ", CX " << Hex(c.cx_out, 4);
}

class SerialServiceTest : public PcMachineTest, public ::testing::WithParamInterface<SerialCall> {};

TEST_P(SerialServiceTest, OneEntryServesBothDrivers) {
  const SerialCall& c = GetParam();
  MachineDescription d = MachineDescription::Default();
  d.fossil_driver = c.fossil;
  d.digi_driver = c.digi;
  Build(d);
  Registers regs;
  regs.set_ah(c.ah);
  regs.set_al(c.al);
  regs.bx = c.bx;
  regs.cx = c.cx;
  regs.dx = c.dx;
  machine_->Interrupt(0x14, regs);
  EXPECT_EQ(regs.ax, c.ax_out);
  EXPECT_EQ(regs.cx, c.cx_out);
}

// A call nobody serves leaves the registers alone, so AH 04h, AL 00h comes back as AX 0400h and
// the query as 0601h with CX 00FFh. An answered query clears AH and puts the port number in CX:
// port 7 gives AX 0001h, CX 0007h.
INSTANTIATE_TEST_SUITE_P(
    Drivers, SerialServiceTest,
    ::testing::Values(
        // FOSSIL initialisation answers with the signature only where a FOSSIL driver is.
        SerialCall{true, true, 0x04, 0x00, 0, 0, 0, 0x1954, 0},
        SerialCall{true, false, 0x04, 0x00, 0, 0, 0, 0x1954, 0},
        SerialCall{false, false, 0x04, 0x00, 0, 0, 0, 0x0400, 0},
        SerialCall{true, true, 0x04, 0x01, 0, 0, 4, 0xFF01, 0},  // COM5: the DigiBoard's
        // The DigiBoard port query changes CX only where the DigiBoard driver is.
        SerialCall{true, true, 0x06, 0x01, 0, 0x00FF, 1, 0x0001, 0x0001},
        SerialCall{false, true, 0x06, 0x01, 0, 0x00FF, 7, 0x0001, 0x0007},
        SerialCall{true, false, 0x06, 0x01, 0, 0x00FF, 1, 0x0601, 0x00FF},
        SerialCall{false, false, 0x06, 0x01, 0, 0x00FF, 1, 0x0601, 0x00FF},
        SerialCall{true, true, 0x06, 0x01, 0, 0x00FF, 8, 0x0601, 0x00FF}),
    [](const auto& info) { return CallName(info.param); });  // no COM9

TEST_F(PcMachineTest, PortStaysWithTheDriverThatOpenedIt) {
  Build();
  Registers regs;
  regs.set_ah(0x06);
  regs.set_al(0x01);
  regs.cx = 0x00FF;
  // The query on port 0 makes the DigiBoard driver its holder; without it the next call would go
  // to the FOSSIL driver and answer 1954h.
  machine_->Interrupt(0x14, regs);
  ASSERT_EQ(regs.cx, 0);

  // The DigiBoard format call has the registers of a FOSSIL initialisation for 8N1.
  regs = Registers{};
  regs.set_ah(0x04);
  // CH = 03h is the word length, CL = 07h the speed.
  regs.cx = 0x0307;  // 8 bits, 9600
  machine_->Interrupt(0x14, regs);
  EXPECT_NE(regs.ax, 0x1954);
  EXPECT_EQ(LineOf(1).settings_.baud, 9600u);

  regs = Registers{};
  regs.set_ah(0x04);
  regs.dx = 1;
  machine_->Interrupt(0x14, regs);
  EXPECT_EQ(regs.ax, 0x1954) << "another port is still the FOSSIL's";
}

TEST_F(PcMachineTest, AHookedSerialServiceGetsTheCallsAndCanChainToTheBios) {
  Build();
  // Fetched before hooking, both to chain to and to put back later.
  InterruptVector bios = machine_->GetVector(0x14);
  int hooked_calls = 0;
  machine_->SetVector(0x14, {0x12340000, [&](Registers& regs) {
                               ++hooked_calls;
                               bios.handler(regs);
                             }});
  Registers regs;
  regs.set_ah(0x04);
  machine_->Interrupt(0x14, regs);
  EXPECT_EQ(hooked_calls, 1);
  EXPECT_EQ(regs.ax, 0x1954) << "chained to the FOSSIL";

  machine_->SetVector(0x14, bios);
  regs = Registers{};
  regs.set_ah(0x03);
  machine_->Interrupt(0x14, regs);
  EXPECT_EQ(hooked_calls, 1) << "the BIOS's entry is back";
  // Bit 3 is set in a FOSSIL driver's status answer, so the port is still with the driver that the
  // chained call opened.
  EXPECT_EQ(regs.al() & 0x08, 0x08) << "the FOSSIL's status";
}

TEST_F(PcMachineTest, TheDigiBoardQueryTakesAPortTheFossilHolds) {
  Build();
  Registers regs;
  regs.set_ah(0x04);
  machine_->Interrupt(0x14, regs);
  ASSERT_EQ(regs.ax, 0x1954) << "the FOSSIL's now";

  regs = Registers{};
  regs.set_ah(0x06);
  regs.set_al(0x01);
  regs.cx = 0x00FF;
  // Ownership moves here although the FOSSIL driver was never deinitialised: the query outranks
  // the current holder.
  machine_->Interrupt(0x14, regs);
  EXPECT_EQ(regs.cx, 0) << "the DigiBoard driver answered the query";

  regs = Registers{};
  regs.set_ah(0x04);
  regs.cx = 0x0307;  // 8 bits, 9600
  machine_->Interrupt(0x14, regs);
  EXPECT_NE(regs.ax, 0x1954);
  EXPECT_EQ(LineOf(1).settings_.baud, 9600u) << "and keeps the port";
}

// A run of sends on a port a driver holds, and the AH bits of its refused send.
struct SendRunCase {
  // refused serves twice: as the stop mask of the run, and as the bits that must be set in the
  // last answer.
  const char* name;
  bool digi;
  uint8_t refused;
};

void PrintTo(const SendRunCase& c, std::ostream* os) { *os << c.name; }

class SendRunTest : public PcMachineTest, public ::testing::WithParamInterface<SendRunCase> {
 protected:
  // COM1 opened by the case's driver.
  void BuildAndOpen() {
    // The FOSSIL driver gets the port by its initialisation, the DigiBoard driver by its port
    // query.
    Build();
    Registers regs;
    regs.set_ah(GetParam().digi ? 0x06 : 0x04);
    if (GetParam().digi) {
      regs.set_al(0x01);
      regs.cx = 0x00FF;
    }
    machine_->Interrupt(0x14, regs);
  }
  // AH = 01h is the send call; each byte of the run goes into AL in turn. The result counts the
  // calls made, including a refused one.
  size_t SendRun(const std::vector<uint8_t>& data, Registers* answer) {
    answer->set_ah(0x01);
    return machine_->InterruptEachByte(0x14, *answer, data.data(), data.size(), GetParam().refused);
  }
};

TEST_P(SendRunTest, OneCallPerByteInOrderUpToTheFirstRefused) {
  BuildAndOpen();
  // Ten bytes more than the driver's buffer holds: 4096 are accepted, the next is refused and the
  // last nine are not tried.
  std::vector<uint8_t> data(4096 + 10);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  LineOf(1).write_room_ = 0;  // the line takes nothing: the driver's buffer fills
  Registers answer;
  EXPECT_EQ(SendRun(data, &answer), 4097u) << "the buffer's 4096, then the one refused";
  EXPECT_EQ(answer.ah() & GetParam().refused, GetParam().refused);
  LineOf(1).write_room_ = SIZE_MAX;
  // The safe point lets the driver empty its buffer into the line; the refused byte must not be
  // among them.
  machine_->SafePoint();
  EXPECT_EQ(LineOf(1).sent_, std::vector<uint8_t>(data.begin(), data.begin() + 4096));

  // The last answer of a run is the one a single call gives.
  Registers single;
  single.set_ah(0x01);
  single.set_al('y');
  machine_->Interrupt(0x14, single);
  Registers run;
  // Ends on the same byte as the single call, with the line free in both cases, so AX and DX must
  // match.
  EXPECT_EQ(SendRun({'x', 'y'}, &run), 2u);
  EXPECT_EQ(run.ax, single.ax);
  EXPECT_EQ(run.dx, single.dx);
}

TEST_P(SendRunTest, AHookedSerialServiceGetsEveryCallOfARun) {
  BuildAndOpen();
  InterruptVector bios = machine_->GetVector(0x14);
  std::string hooked;
  // A run must not go straight to the driver while the vector is hooked: the hook has to see each
  // byte in AL, in order, just as with separate calls.
  machine_->SetVector(0x14, {0x12340000, [&](Registers& regs) {
                               hooked += static_cast<char>(regs.al());
                               bios.handler(regs);
                             }});
  Registers answer;
  EXPECT_EQ(SendRun({'r', 'u', 'n'}, &answer), 3u);
  EXPECT_EQ(hooked, "run");
  machine_->SafePoint();
  EXPECT_EQ(LineOf(1).SentText(), "run");
}

INSTANTIATE_TEST_SUITE_P(Drivers, SendRunTest,
                         ::testing::Values(SendRunCase{"Fossil", false, 0x07},
                                           SendRunCase{"DigiBoard", true, 0x80}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
