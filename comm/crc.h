#ifndef COMM_CRC_H_
#define COMM_CRC_H_

#include <cstddef>
#include <cstdint>

namespace comm {

// The XMODEM CRC-16: polynomial 1021h, register starting at 0, sent high byte first. Feeding a
// block followed by its own CRC leaves the register at 0.
uint16_t UpdateCrc16(uint16_t crc, uint8_t byte);
uint16_t Crc16(const uint8_t* data, size_t length, uint16_t crc = 0);

// The reflected CRC-32 (polynomial EDB88320h). Senders start the register at kCrc32Start and
// send it complemented, low byte first; a received block followed by its CRC checks when the
// register ends at kCrc32Residue.
constexpr uint32_t kCrc32Start = 0xFFFFFFFF;
constexpr uint32_t kCrc32Residue = 0xDEBB20E3;
uint32_t UpdateCrc32(uint32_t crc, uint8_t byte);
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = kCrc32Start);

}  // namespace comm

#endif  // COMM_CRC_H_
