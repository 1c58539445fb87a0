#include "kit/door_port.h"

#include "kit/caller_terminal.h"
#include "kit/door.h"
#include "kit/error_exit.h"
#include "kit/text.h"

namespace kit {

namespace {

struct DeviceText {
  char choice;
  std::string_view announcement;
};

constexpr DeviceText kDevices[] = {
    {'U', "Using UART driven communications."},
    {'D', "Using DigiBoard driven communications."},
    {'F', "Using FOSSIL driven communications."},
};

}  // namespace

char DeviceFromParameters(const DoorArguments& arguments) {
  char choice = 'U';
  for (const std::string& parameter : arguments.parameters) {
    std::string p = UpperCase(parameter);
    if (p.empty() || (p[0] != '/' && p[0] != '-')) continue;
    p.erase(0, 1);
    if (!p.empty() && (p[0] == 'D' || p[0] == 'F')) choice = p[0];
  }
  return choice;
}

void ChoosePort(Door& door) {
  InstallPortExit(door);
  PortChoice choice;
  choice.DeviceChoice = DeviceFromParameters(door.arguments);
  for (const DeviceText& d : kDevices) {
    if (d.choice == choice.DeviceChoice) door.Say(d.announcement);
  }
  const std::string& line1 = door.session.Line(1);
  if (UpperCase(line1.substr(0, 3)) != "COM") {
    std::string message = "Illegal Com Port: " + line1;
    door.LogLine(message);
    door.Say(message);
    Halt(door.SessionExitCode);
  }
  char digit = line1.size() > 3 ? line1[3] : '0';
  choice.PortNumber = digit >= '0' && digit <= '9' ? static_cast<uint8_t>(digit - '0') : 0;
  choice.LockedRate = ParseInteger(door.session.Line(5));
  choice.IrqOverride = static_cast<uint8_t>(ParseInteger(door.host.env->GetOr("IRQID", "")));
  choice.BaseOverride = static_cast<uint16_t>(ParseInteger(door.host.env->GetOr("BASEID", "")));
  choice.seven_data_bits = door.session.Line(3) == "7";
  door.port_choice = choice;
  if (door.make_port) {
    door.port = std::make_unique<CallerTerminal>(
        door.make_port(door), door.host, ChosenCharset(door.config, door.session.NodeNumber),
        door.session.AnsiCaller);
  }
}

}  // namespace kit
