#ifndef PLATFORM_LINE_MODEM_TCP_H_
#define PLATFORM_LINE_MODEM_TCP_H_

// The modem of a modem: line, placing its calls over TCP.

#include <memory>

#include "platform/line.h"

namespace platform {

class Clock;
class DialDirectory;

// The modem (see MakeModemLine) with calls over TCP: a name is resolved and connected without
// blocking, and the outcome becomes the modem's result code. "clock" and "directory" (which may
// be null) must outlive the line.
std::unique_ptr<Line> OpenModemLine(Clock& clock, const DialDirectory* directory);

}  // namespace platform

#endif  // PLATFORM_LINE_MODEM_TCP_H_
