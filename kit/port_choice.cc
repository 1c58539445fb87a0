#include "kit/port_choice.h"

#include "kit/caller_terminal.h"
#include "kit/door.h"
#include "kit/error_exit.h"
#include "kit/text.h"

namespace kit {

Device DeviceSwitch(std::string_view parameter) {
  // A host path ("/data/bbs/node1") has more separators; a switch is one word.
  if (parameter.size() < 2 || (parameter[0] != '/' && parameter[0] != '-') ||
      parameter.find_first_of("/\\", 1) != std::string_view::npos) {
    return Device::kNone;
  }
  // The enumerators are the letters themselves, so the second character converts directly: "/d"
  // and "-DIGI" both give kDigiBoard.
  auto letter = static_cast<Device>(UpperCase(parameter.substr(1, 1))[0]);
  return letter == Device::kDigiBoard || letter == Device::kFossil ? letter : Device::kNone;
}

Device DeviceFromParameters(const DoorArguments& arguments) {
  // "/U" counts as no switch, so the UART is chosen only by the absence of others: "/D /U" still
  // gives DigiBoard.
  Device choice = Device::kUart;
  for (const std::string& parameter : arguments.parameters) {
    Device device = DeviceSwitch(parameter);
    if (device != Device::kNone) choice = device;
  }
  return choice;
}

void ChoosePort(Door& door) {
  InstallPortExit(door);
  PortChoice choice;
  choice.device_choice = DeviceFromParameters(door.arguments);
  door.Say(DeviceAnnouncement(choice.device_choice));
  const std::string& line1 = door.session.Line(1);
  // "COM" and the port's digit; "COMX:" names no port (and is no local mode either).
  char digit = line1.size() > 3 ? line1[3] : '\0';
  if (UpperCase(line1.substr(0, 3)) != "COM" || digit < '0' || digit > '9') {
    door.ReportFailure("Illegal Com Port: " + line1);
    Halt(door.session_exit_code());
  }
  // "COM2:" gives 2 and "COM0:" gives 0, the local mode.
  choice.port_number = static_cast<uint8_t>(digit - '0');
  choice.locked_rate = door.session.Number(5);
  choice.irq_override = static_cast<uint8_t>(ParseInteger(door.host.env->GetOr("IRQID", "")));
  choice.base_override = static_cast<uint16_t>(ParseInteger(door.host.env->GetOr("BASEID", "")));
  choice.seven_data_bits = door.session.Value(3) == "7";
  // Stored before make_port runs, which is handed the door and can read the choice from it.
  door.port_choice = choice;
  if (door.make_port) {
    auto terminal = std::make_unique<CallerTerminal>(
        door.make_port(door), door.host, ChosenCharset(door.config, door.session.node_number),
        door.session.ansi_caller);
    // The log callback keeps this plain pointer, so the door must stay at its address while the
    // terminal can log.
    Door* d = &door;
    terminal->set_log([d](std::string_view text) { d->LogLine(text); });
    door.port = std::move(terminal);
  }
}

}  // namespace kit
