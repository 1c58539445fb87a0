/*
 * Gives each port its own buffered channel, pumps them all on a poll and unpacks the BIOS
 * initialise byte into line settings.
 */
#include "pc/serial_driver.h"

namespace pc {
namespace {

// Parity of the initialise byte, AL bits 4-3.
constexpr uint8_t kOddParity = 1;
constexpr uint8_t kEvenParity = 3;

}  // namespace

SerialDriver::SerialDriver(int ports, size_t buffer_size, const LineSource& lines) {
  channels_.reserve(ports);
  for (int i = 0; i < ports; ++i) {
    // Ports count from 0 and COM numbers from 1, hence i + 1. The lambda copies lines because the
    // constructor's reference may end before the channel does.
    auto channel = std::make_unique<SerialChannel>(buffer_size, buffer_size,
                                                   [lines, i] { return lines(i + 1); });
    channel->SetDtr(true);  // as the BBS left the port for the door
    channel->SetRts(true);
    channels_.push_back(std::move(channel));
  }
}

bool SerialDriver::Poll() {
  bool moved = false;
  for (auto& channel : channels_) {
    if (channel->Pump()) moved = true;
  }
  return moved;
}

platform::LineSettings SerialDriver::DecodeInitialiseByte(uint8_t code,
                                                          const uint32_t (&speeds)[8]) {
  platform::LineSettings settings;
  // For example 0xE3 gives speeds[7], no parity, 1 stop bit and 8 data bits.
  settings.baud = speeds[code >> 5];
  uint8_t parity = (code >> 3) & 3;
  settings.parity = parity == kOddParity ? 'O' : parity == kEvenParity ? 'E' : 'N';
  settings.stop_bits = (code & 0x04) ? 2 : 1;
  settings.data_bits = (code & 0x03) + 5;
  return settings;
}

}  // namespace pc
