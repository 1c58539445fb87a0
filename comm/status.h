#ifndef COMM_STATUS_H_
#define COMM_STATUS_H_

#include <cstdint>

namespace comm {

// The communications kit's status word: 0, or the code of the first failure of the last call.
// 29xx are line and buffer conditions, 89xx set-up errors, 99xx protocol results. A code raised
// through a port carries kViaPort more unless the port asks for plain codes.
using CommStatus = uint16_t;

namespace status {
constexpr CommStatus kOk = 0;
constexpr CommStatus kViaPort = 10000;

constexpr CommStatus kNoMemory = 8;
constexpr CommStatus kNoFreeSlot = 2900;
constexpr CommStatus kOverrun = 2901;
constexpr CommStatus kParityError = 2902;
constexpr CommStatus kFramingError = 2903;
constexpr CommStatus kCharNotSent = 2910;
constexpr CommStatus kReceiveError = 2911;
constexpr CommStatus kNoFossil = 2919;
constexpr CommStatus kBufferFull = 2921;  // input ring overflowed, or no room to send
constexpr CommStatus kNoData = 2922;
constexpr CommStatus kTimeout = 2923;
constexpr CommStatus kAborted = 2926;
constexpr CommStatus kDriverFailed = 2960;
constexpr CommStatus kBadPortNumber = 8900;
constexpr CommStatus kOutOfRange = 8901;
constexpr CommStatus kPortNotOpen = 8902;
constexpr CommStatus kBadBaud = 8903;
constexpr CommStatus kProgrammingError = 8904;
constexpr CommStatus kNoDeviceLayer = 8905;
constexpr CommStatus kNoUart = 8906;
constexpr CommStatus kBadParity = 8907;
constexpr CommStatus kNoEndOfList = 8909;
constexpr CommStatus kBufferedOnly = 8910;
constexpr CommStatus kNotSupported = 8911;

// The base code, as a port with plain codes leaves it.
constexpr CommStatus Base(CommStatus code) { return code % kViaPort; }
// The code as raised through a port.
constexpr CommStatus ViaPort(CommStatus base) { return base + kViaPort; }
}  // namespace status

// The text a door shows after "Error Opening Port." for a failed open, or nullptr when the code
// has none. Codes are looked up as they are, not reduced to their base.
const char* OpenFailureMessage(CommStatus code);

}  // namespace comm

#endif  // COMM_STATUS_H_
