#ifndef PC_DIGI_DRIVER_H_
#define PC_DIGI_DRIVER_H_

#include <array>
#include <cstdint>

#include "pc/machine.h"
#include "pc/serial_driver.h"

namespace platform {
class Clock;
}  // namespace platform

namespace pc {

// An emulated DigiBoard multiport driver: the extended interrupt 14h functions on ports 0-7,
// which are COM1-COM8, each with the driver's own buffers over the line. A call for a port the
// driver does not have returns AH = FFh (the port query leaves CX as it was).
//
// Functions served (AH; DX = port). Unless said otherwise AH = line status (01h data waiting,
// 02h overrun, 20h room to send, 40h nothing left to send) and AL = modem status on return,
// and AH = FFh when the call fails.
//   00h set speed and format, BIOS form (AL bits 7-5 speed code of 110..9600, 4-3 parity,
//       2 stop bits, 1-0 data bits)
//   01h send AL, waiting a while for room; AH line status only (the modem change bits stay
//       for 03h), bit 7 set when the buffer stayed full
//   02h receive into AL without waiting; AH bit 7 when nothing is there, else the byte's line
//       errors (02h overrun, 04h parity, 08h framing, 10h break)
//   03h status; AL carries change bits (01h CTS, 02h DSR, 04h RI ended, 08h DCD) since the last
//       status the driver returned
//   04h AL = 00h: set format and speed: BH parity (0 none, 1 odd, 2 even, 3 mark, 4 space),
//       BL stop bits - 1, CH data bits - 5, CL speed code (speed_codes below)
//   05h modem control: AL = 00h read into BL, AL = 01h write from BL (01h DTR, 02h RTS)
//   06h AL = 01h, CX = 00FFh: port query: CH = 0, CL = the port's channel on the board
//   07h AL = 00h: send a break
//   0Ch read back the format and speed in the registers of 04h; AH = 0
//   1Bh buffer sizes: AL = 00h output, 01h input, in BX; DH = FFh for an unknown port
//   1Ch flow marks: AL = 01h low mark, 02h high mark, in BX (receive buffer counts)
//   1Eh flow control from BL: 01h DTR and 02h RTS dropped above the high mark, 10h CTS and
//       20h DSR required to send; BH = 0
//   20h AL = 0/1: driver mode of the port (kept, no effect on the emulation)
class DigiDriver : public SerialDriver {
 public:
  static constexpr int kPorts = 8;
  static constexpr size_t kBufferSize = 4096;
  // How long 01h waits for room before it reports the buffer full.
  static constexpr int64_t kSendWaitMs = 2000;

  DigiDriver(platform::Clock& clock, const LineSource& lines);

  // One interrupt 14h call.
  void Call(Registers& regs);
  // Function 01h for each byte of data on the port of regs.dx (one the driver serves), as that
  // many calls with the registers of regs and AL := the byte. Ends after the first answer with
  // every bit of stop_mask in AH, or after a send that had to wait for room. regs := the last
  // answer. Returns the number of calls made.
  size_t SendEach(Registers& regs, const uint8_t* data, size_t count, uint8_t stop_mask);

  uint8_t mode(int port) const { return ports_[port].mode; }

 private:
  struct Port {
    uint8_t mode = 0;
    uint8_t last_inputs = 0;  // modem status inputs last reported
    uint8_t changes = 0;      // change bits gathered since
  };

  // The call on a port the driver has: one handler per function.
  void Serve(SerialChannel& ch, Port& port, Registers& regs);
  void SetBiosFormat(SerialChannel& ch, Port& port, Registers& regs);
  void Send(SerialChannel& ch, Registers& regs);
  // 01h once the buffer was found full.
  void SendAfterWaiting(SerialChannel& ch, Registers& regs);
  static void Receive(SerialChannel& ch, Registers& regs);
  void SetFormat(SerialChannel& ch, Port& port, Registers& regs);
  void ModemControl(SerialChannel& ch, Port& port, Registers& regs);
  static void QueryPort(Registers& regs);
  static void SendBreak(SerialChannel& ch, Registers& regs);
  static void GetFormat(SerialChannel& ch, Registers& regs);
  static void BufferSizes(SerialChannel& ch, Registers& regs);
  static void FlowMarks(SerialChannel& ch, Registers& regs);
  static void FlowControl(SerialChannel& ch, Registers& regs);
  static void SetMode(Port& port, Registers& regs);

  // After taking in what has arrived: AH line status, AL modem status with the change bits
  // gathered since the last status answer.
  uint16_t Status(SerialChannel& ch, Port& port);

  platform::Clock& clock_;
  std::array<Port, kPorts> ports_;
};

// DigiBoard speed codes (function 04h CL) and the rates they stand for.
struct DigiSpeedCode {
  uint8_t code;
  uint32_t baud;
};
inline constexpr DigiSpeedCode kDigiSpeedCodes[] = {
    {0, 110},  {1, 150},   {2, 300},   {3, 600},    {4, 1200},   {5, 2400},    {6, 4800},
    {7, 9600}, {8, 19200}, {9, 38400}, {10, 57600}, {11, 76800}, {12, 115200},
};

}  // namespace pc

#endif  // PC_DIGI_DRIVER_H_
