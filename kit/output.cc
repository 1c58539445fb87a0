#include "kit/output.h"

#include "kit/door.h"

namespace kit {

void SendText(Door& door, std::string_view text, std::string_view, LineEnd end) {
  platform::Screen& screen = door.host.console->screen();
  screen.Write(text);
  if (door.port->PortIsOpen()) door.port->Send(text);
  if (end == LineEnd::kNewLine) {
    screen.Write("\r\n");
    if (door.port->PortIsOpen()) door.port->Send("\r\n");
  } else if (end == LineEnd::kReturn) {
    screen.Write("\r");
    if (door.port->PortIsOpen()) door.port->Send("\r");
  }
}

}  // namespace kit
