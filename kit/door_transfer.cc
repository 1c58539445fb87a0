/*
 * Binds a door's port, files, keyboard, console and log into one transfer front end, giving
 * nothing when the port lacks either its kit or its transfer port.
 */
#include "kit/door_transfer.h"

#include "kit/door.h"

namespace kit {

std::optional<comm::TransferFrontEnd> DoorTransferFrontEnd(Door& door) {
  comm::CommKit* kit = door.port->transfer_kit();
  comm::ComPort* port = door.port->transfer_port();
  if (kit == nullptr || port == nullptr) return std::nullopt;
  // The callbacks copy this pointer and follow it at each call.
  Door* d = &door;
  return comm::TransferFrontEnd{
      *kit,
      *door.host.files,
      *port,
      *door.host.keyboard,
      [d](std::string_view line) {
        d->Say(line);
        d->host.console->Flush();  // the console is shown live while the send runs
      },
      [d](std::string_view line) { d->LogLine(line); },
      [d] { return d->port->CarrierPresent(); },
      door.port->TextAsUtf8(),
  };
}

}  // namespace kit
