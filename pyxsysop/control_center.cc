#include "pyxsysop/control_center.h"

#include "comm/comm_kit.h"
#include "kit/activity_log.h"
#include "kit/config.h"
#include "kit/error_exit.h"
#include "kit/text.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line_modem.h"
#include "platform/run_time_error.h"
#include "pyxsysop/close_out.h"

namespace sysop {

namespace {

constexpr std::string_view kTitle = "Chexmere(tm) SysOp Control Center";
constexpr char kDoubleLine = static_cast<char>(205);
constexpr size_t kTitleRuleLength = 50;
constexpr std::string_view kEndingLine = "\xFE PYXSYSOP 1.08";
constexpr uint32_t kErrorReportPauseMs = 1000;
constexpr int64_t kKeyWaitMs = 100;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;
constexpr std::string_view kNoConsoleForMenu =
    "No keyboard for the menu: an unattended close-out takes /P<modem entry>.";

enum MenuChoice { kPaperTrail = 1, kPaperless = 2, kExit = 3 };

void ShowTitle(ControlCenter& center) {
  center.Colour(colour::kWhite);
  center.host.console->screen().ClearWindow();
  center.PrintLine(kTitle);
  center.Colour(colour::kLightGrey);
  center.PrintLine(std::string(kTitleRuleLength, kDoubleLine));
}

void SelectDevice(ControlCenter& center) {
  kit::InstallDeviceLayer(center.comm, center.options.device);
  std::string_view announcement = kit::DeviceAnnouncement(center.options.device);
  center.PrintLine(announcement);
  // The UART is the usual choice; only another layer is worth a line in the log.
  if (center.options.device != Device::kUart) center.LogLine(announcement);
}

void ShowMenu(ControlCenter& center) {
  ShowTitle(center);
  center.Colour(colour::kCyan);
  center.PrintLine("PYX Vidov Ureve ID: " + center.config.merchant.merchant_code +
                   "  PYX Paperless ID: " + center.config.merchant.pl_merchant_code);
  center.PrintLine();
  static constexpr std::string_view kChoices[] = {"Close out pending Vidov Ureve transactions.",
                                                  "Close out pending Paperless transactions.",
                                                  "Exit Program."};
  for (size_t i = 0; i < std::size(kChoices); ++i) {
    center.Colour(colour::kYellow);
    center.Print("[" + std::to_string(i + 1) + "] ");
    center.Colour(colour::kWhite);
    center.PrintLine(kChoices[i]);
  }
  center.PrintLine();
  center.Print("Select one and press enter: ");
}

void RunMenu(ControlCenter& center) {
  for (;;) {
    ShowMenu(center);
    switch (kit::ParseInteger(center.ReadLine(colour::kYellow))) {
      case kPaperTrail:
        center.options.paperless_mode = false;
        CloseOut(center);
        break;
      case kPaperless:
        center.options.paperless_mode = true;
        CloseOut(center);
        break;
      case kExit:
        return;
      default:
        break;
    }
  }
}

// DIALNAME=NAME,HOST:PORT lines: where the modem: line dials NAME.
void AddDialNames(ControlCenter& center) {
  if (!center.host.dial_directory) return;
  for (const std::string& value : center.config.dial_names) {
    size_t comma = value.find(',');
    if (comma == std::string::npos) continue;
    center.host.dial_directory->Add(kit::TrimRight(value.substr(0, comma)),
                                    kit::TrimLeft(value.substr(comma + 1)));
  }
}

void StartUp(ControlCenter& center, const std::vector<std::string>& parameters) {
  center.config = SysopConfig{};
  kit::ReadConfig(*center.host.files, parameters.size() > 1 ? parameters[1] : "",
                  kit::SinkInto(center.config),
                  [&center](const std::string& text) { center.PrintLine(text); });
  try {
    center.log.Open();
  } catch (const platform::RunTimeError& error) {
    if (error.code() == platform::dos::kLinkRefused) {
      std::string text = std::string(kLogFileName) +
                         " is a symbolic link: the control center writes no file through a link. "
                         "Remove it (the control center makes the file itself).";
      center.PrintLine(text);
      if (center.host.report_failure) center.host.report_failure(text);
    }
    throw;
  }
  AddDialNames(center);
  center.options = ScanCommandLine(parameters);
  if (center.options.automatic_mode) ShowTitle(center);
  SelectDevice(center);
  PurgeSent(center);
}

void Ending(ControlCenter& center) {
  center.Colour(colour::kLightGrey);
  center.PrintLine();
  center.PrintLine(kEndingLine);
  center.LogLine("Exiting.");
  center.log.Close();
}

}  // namespace

Options ScanCommandLine(const std::vector<std::string>& parameters) {
  Options options;
  for (const std::string& parameter : parameters) {
    std::string word = kit::UpperCase(parameter);
    if (!word.empty() && (word[0] == '/' || word[0] == '-')) word.erase(0, 1);
    if (word.empty()) continue;
    switch (word[0]) {
      case 'I':
        options.ignore_carrier = true;
        break;
      case 'D':
        options.device = Device::kDigiBoard;
        break;
      case 'F':
        options.device = Device::kFossil;
        break;
      case 'L':
        options.paperless_mode = true;
        break;
      case 'P': {
        int32_t entry = kit::ParseInteger(word.substr(1));
        if (entry > 0) {
          options.automatic_mode = true;
          options.modem_entry = entry;
        }
        break;
      }
      default:
        break;
    }
  }
  return options;
}

SysopLog::SysopLog(platform::FileSystem& files, platform::Clock& clock)
    : files_(files), clock_(clock) {}

SysopLog::~SysopLog() = default;

void SysopLog::Open() {
  uint16_t error = files_.OpenAppend(kLogFileName, platform::Privacy::kPrivate, &file_);
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

void SysopLog::LogLine(std::string_view text) {
  if (!file_) return;
  std::string line = kit::FormatLogLine(clock_.Now(), text) + std::string(platform::kDosLineEnd);
  uint16_t error = file_->Write(line.data(), line.size());
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

void SysopLog::Close() { file_.reset(); }

ControlCenter::ControlCenter(platform::Platform& host, comm::CommKit& comm, Uploader& uploader)
    : host(host), comm(comm), uploader(uploader), log(*host.files, *host.clock) {}

const std::string& ControlCenter::MerchantCode() const {
  return options.paperless_mode ? config.merchant.pl_merchant_code : config.merchant.merchant_code;
}

std::string_view ControlCenter::DataExtension() const {
  return options.paperless_mode ? ".CLV" : ".DBF";
}

void ControlCenter::Colour(uint8_t foreground) {
  host.console->screen().SetAttribute(foreground & 0x0F);
}

void ControlCenter::Print(std::string_view text) { host.console->screen().Write(text); }

void ControlCenter::PrintLine(std::string_view text) {
  Print(text);
  Print(platform::kDosLineEnd);
}

void ControlCenter::Report(std::string_view text) {
  PrintLine(text);
  LogLine(text);
}

std::string ControlCenter::ReadLine(uint8_t echo_colour) {
  Colour(echo_colour);
  std::string line;
  for (;;) {
    platform::ThrowIfTerminationRequested();
    if (!host.keyboard->KeyPressed()) {
      host.WaitForInput(kKeyWaitMs);
      continue;
    }
    uint8_t key = host.keyboard->ReadKey();
    if (key == 0) {
      host.keyboard->ReadKey();  // an extended key's scan code: ignored
    } else if (key == kEnter) {
      PrintLine();
      return line;
    } else if (key == kBackspace) {
      if (line.empty()) continue;
      line.pop_back();
      Print("\b \b");
    } else if (key >= ' ') {
      line.push_back(static_cast<char>(key));
      Print(std::string(1, static_cast<char>(key)));
    }
  }
}

void ControlCenter::End(uint16_t code) {
  Record(code);
  throw SysopHalt{code};
}

int RunControlCenter(ControlCenter& center, const std::vector<std::string>& parameters) {
  platform::ExitChain exits;
  exits.Install([&center](platform::ExitState&) { center.log.Close(); });
  center.comm.InstallExitCleanup(exits);
  // A run-time error is shown on the console only and ends the program with code 1.
  exits.Install([&center](platform::ExitState& state) {
    if (!state.pending) return;
    center.PrintLine(kit::ErrorReportText(*state.pending));
    state.pending.reset();
    center.host.console->Flush();
    center.host.clock->DelayMs(kErrorReportPauseMs);
    state.exit_code = exit_code::kRunTimeError;
  });
  platform::ExitState state;
  try {
    StartUp(center, parameters);
    if (center.options.automatic_mode) {
      CloseOut(center);
    } else if (!center.host.keyboard->Present()) {
      center.Report(kNoConsoleForMenu);
    } else {
      RunMenu(center);
    }
    Ending(center);
    state.exit_code = center.run_exit_code;
  } catch (const SysopHalt& halt) {
    state.exit_code = halt.exit_code;
  } catch (const platform::RunTimeError& error) {
    state.pending = error;
  }
  int code = exits.Run(state);
  center.host.console->Flush();
  return code;
}

}  // namespace sysop
