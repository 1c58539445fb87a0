#ifndef PC_SERIAL_DRIVER_H_
#define PC_SERIAL_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pc/serial_channel.h"

namespace pc {

// What the emulated interrupt 14h drivers (FOSSIL, DigiBoard) have in common: one channel of the
// driver's own buffers per port over the line behind COM1, COM2, ..., left with DTR and RTS up
// as the BBS hands the port to the door, all moved at the machine's safe points.
class SerialDriver {
 public:
  // The line behind COMn, opened on first use (nullptr: nothing wired).
  using LineSource = std::function<platform::Line*(int com_number)>;

  // Line status bits (AH) of the drivers' status answers.
  static constexpr uint8_t kDataWaiting = 0x01;
  static constexpr uint8_t kOverrun = 0x02;
  static constexpr uint8_t kRoomToSend = 0x20;
  static constexpr uint8_t kOutputEmpty = 0x40;

  SerialDriver(int ports, size_t buffer_size, const LineSource& lines);

  bool Serves(uint16_t port) const { return port < channels_.size(); }
  // Moves bytes between the buffers and the lines. True when anything moved.
  bool Poll();

  SerialChannel& channel(int port) { return *channels_[port]; }

 protected:
  // The line status of a driver's answer as the buffers stand; reading it takes the overrun.
  // A status call takes in what has arrived first; the answer to a send need not look at the
  // line again.
  static uint8_t LineStatus(SerialChannel& channel) {
    uint8_t line = 0;
    if (channel.rx_count() > 0) line |= kDataWaiting;
    if (channel.TakeOverrun()) line |= kOverrun;
    if (channel.tx_free() > 0) line |= kRoomToSend;
    if (channel.AllSent()) line |= kOutputEmpty;
    return line;
  }
  // Speed and format from the initialise byte of the BIOS form: AL bits 7-5 the speed code
  // (an index into speeds), 4-3 parity (1 odd, 3 even, else none), 2 two stop bits, 1-0 data
  // bits - 5.
  static platform::LineSettings DecodeInitialiseByte(uint8_t code, const uint32_t (&speeds)[8]);

 private:
  std::vector<std::unique_ptr<SerialChannel>> channels_;
};

}  // namespace pc

#endif  // PC_SERIAL_DRIVER_H_
