#ifndef PC_FOSSIL_DRIVER_H_
#define PC_FOSSIL_DRIVER_H_

#include <array>
#include <cstdint>
#include <functional>

#include "pc/machine.h"
#include "pc/serial_driver.h"

namespace platform {
class Clock;
}  // namespace platform

namespace pc {

// An emulated FOSSIL driver (revision 5 functions) on ports 0-3, which are COM1-COM4. Each
// port has the driver's own buffers over the line. Calls for other ports leave the registers
// as they are (no driver answers).
//
// Functions served (AH; DX = port):
//   00h set speed and format from AL (bits 7-5 speed code, 4-3 parity, 2 stop bits, 1-0 data
//       bits); returns the status of 03h
//   01h send AL, waiting for room; AH = line status, 87h when the byte could not be queued,
//       AL = the modem status as last read (by a status call or at the last safe point)
//   02h receive into AL, waiting for a byte; AH = 0 or the byte's line errors, 87h on timeout
//   03h status: AH = line status (01h data waiting, 02h overrun, 20h room to send, 40h
//       nothing left to send), AL = modem status (08h always, CTS 10h, DSR 20h, RI 40h,
//       DCD 80h)
//   04h initialise: AX = 1954h, BH = revision 5, BL = highest function 1Bh; raises DTR
//   05h deinitialise (DTR is left as it is)
//   06h DTR: AL = 1 raise, 0 lower
//   07h timer tick data: AL = 1Ch, AH = 18 ticks a second, DX = 55 ms a tick
//   08h wait until output is sent; 09h purge output; 0Ah purge input
//   0Bh send AL without waiting: AX = 1 queued, 0 not
//   0Ch peek: AX = next byte or FFFFh
//   0Fh flow control from AL: 01h XON/XOFF on sending, 02h CTS/RTS, 08h XON/XOFF on receiving
//   10h control-C/K check: AX = 0
//   1Ah break: AL = 1 start, 0 stop
class FossilDriver : public SerialDriver {
 public:
  static constexpr int kPorts = 4;
  static constexpr uint16_t kSignature = 0x1954;
  static constexpr size_t kBufferSize = 4096;
  // How long 01h and 02h wait before they give up (a real driver waits without end).
  static constexpr int64_t kWaitLimitMs = 30000;

  FossilDriver(platform::Clock& clock, const LineSource& lines);

  // One interrupt 14h call.
  void Call(Registers& regs);
  // Function 01h for each byte of data on the port of regs.dx (one the driver has), as that
  // many calls with the registers of regs and AL := the byte. Ends after the first answer with
  // every bit of stop_mask in AH, or after a send that had to wait for room. regs := the last
  // answer. Returns the number of calls made.
  size_t SendEach(Registers& regs, const uint8_t* data, size_t count, uint8_t stop_mask);

  bool initialised(int port) const { return initialised_[port]; }

 private:
  // The call on a port the driver has: one handler per function.
  void Serve(SerialChannel& ch, Registers& regs);
  void SetParameters(SerialChannel& ch, Registers& regs);
  void SendWaiting(SerialChannel& ch, Registers& regs);
  void ReceiveWaiting(SerialChannel& ch, Registers& regs);
  void Status(SerialChannel& ch, Registers& regs);
  void Initialise(SerialChannel& ch, Registers& regs);
  void Deinitialise(SerialChannel& ch, Registers& regs);
  static void SetDtr(SerialChannel& ch, Registers& regs);
  static void TimerData(Registers& regs);
  void FlushOutput(SerialChannel& ch);
  static void PurgeOutput(SerialChannel& ch);
  static void PurgeInput(SerialChannel& ch);
  static void SendNoWait(SerialChannel& ch, Registers& regs);
  static void Peek(SerialChannel& ch, Registers& regs);
  static void FlowControl(SerialChannel& ch, Registers& regs);
  static void BreakCheck(Registers& regs);
  static void SendBreak(SerialChannel& ch, Registers& regs);

  // 01h once the buffer was found full.
  void SendAfterWaiting(SerialChannel& ch, Registers& regs);
  // The answer to a send.
  static uint16_t SendAnswer(SerialChannel& ch);
  // AH line status, AL modem status, as the buffers stand.
  static uint16_t PortStatus(SerialChannel& ch);
  // The same after taking in what has arrived (the answer of 00h and 03h).
  static uint16_t FreshStatus(SerialChannel& ch);
  // Until ready() holds, at most kWaitLimitMs; false when it did not.
  template <typename Ready>
  bool WaitFor(SerialChannel& channel, Ready ready);
  // The same once ready() has been found false: the wait itself, out of the callers' way.
  bool WaitLonger(SerialChannel& channel, const std::function<bool()>& ready);

  platform::Clock& clock_;
  std::array<bool, kPorts> initialised_{};
};

}  // namespace pc

#endif  // PC_FOSSIL_DRIVER_H_
