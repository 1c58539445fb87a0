/*
 * Runs one session of the program, from start-up to the process exit code. RunControlCenter
 * installs the exit handlers, calls StartUp, then goes straight to a close-out or loops in the
 * menu, and finishes with Ending. The routines share one ControlCenter, which carries the
 * settings, options, log, delivery record and recorded exit code. SysopHalt and run-time errors
 * leave this path early and are turned into an exit code by RunControlCenter. Settings must be
 * read before the dial names are added, and options scanned before the device is selected.
 */
#include "pyxsysop/control_center.h"

#include "comm/comm_kit.h"
#include "kit/activity_log.h"
#include "kit/config.h"
#include "kit/day_file_name.h"
#include "kit/error_exit.h"
#include "kit/text.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/line_modem.h"
#include "platform/run_time_error.h"
#include "pyxsysop/close_out.h"
#include "table/dbf_format.h"

namespace pyxsysop {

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

struct ExitCodeRow {
  uint16_t code;
  std::string_view meaning;
};
// ExitCodeMeaning searches these rows and ExitCodeTable prints them in this order. There is no row
// for 6, so its meaning comes back empty.
constexpr ExitCodeRow kExitCodes[] = {
    {exit_code::kNone, "every file delivered (or nothing asked of the close-out)"},
    {exit_code::kRunTimeError, "run-time error"},
    {exit_code::kPortOpen, "the port could not be opened"},
    {exit_code::kNoModemChosen, "no modem entry for /P<n>"},
    {exit_code::kCarrierBeforeDialing, "carrier on the line before dialing"},
    {exit_code::kProtocolSetup, "the transfer protocol could not be set up"},
    {exit_code::kTransferFailed,
     "an upload failed: a file skipped or refused, the transfer broke off or the carrier was "
     "lost during it; on an SFTP server: the connection dropped, no such directory, permission "
     "denied, the server could not store the file, or its name already exists there"},
    {exit_code::kNothingToSend, "nothing to send (unattended run)"},
    {exit_code::kArchiver, "the archiver failed"},
    {exit_code::kAnotherCloseOut, "another close-out is running in this directory"},
    {exit_code::kBusy, "the board was busy on every try"},
    {exit_code::kNoDialTone, "no dial tone"},
    {exit_code::kNoConnection, "no connection (the server refused it or is unreachable)"},
    {exit_code::kTimeout, "timeout: the board or the server did not answer in time"},
    {exit_code::kCarrierLost, "carrier lost before the upload"},
    {exit_code::kLogOnRejected, "the board rejected the log-on, or the server the key"},
    {exit_code::kHostKeyNotTrusted, "the SFTP server's host key is unknown or changed"},
    {exit_code::kConfiguration,
     "a setting the close-out needs is unusable (merchant code, SFTP settings)"},
};

// The values must match the numbers ShowMenu prints, which are the positions in kChoices plus one.
enum MenuChoice { kPaperTrail = 1, kPaperless = 2, kExit = 3 };

void ShowTitle(ControlCenter& center) {
  center.Colour(colour::kWhite);
  center.host().console->screen().ClearWindow();
  center.PrintLine(kTitle);
  center.Colour(colour::kLightGrey);
  center.PrintLine(std::string(kTitleRuleLength, kDoubleLine));
}

// Needs the scanned options and an open log: LogLine drops its text without notice while the log
// is closed.
void SelectDevice(ControlCenter& center) {
  kit::InstallDeviceLayer(center.comm(), center.options().device);
  std::string_view announcement = kit::DeviceAnnouncement(center.options().device);
  center.PrintLine(announcement);
  // The UART is the usual choice; only another layer is worth a line in the log.
  if (center.options().device != Device::kUart) center.LogLine(announcement);
}

void ShowMenu(ControlCenter& center) {
  ShowTitle(center);
  center.Colour(colour::kCyan);
  center.PrintLine("PYX Vidov Ureve ID: " + center.config().merchant.merchant_code +
                   "  PYX Paperless ID: " + center.config().merchant.pl_merchant_code);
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

// A choice sets the kind before CloseOut runs, replacing whatever /L selected. Any entry other
// than 1, 2 or 3 just redraws the menu.
void RunMenu(ControlCenter& center) {
  for (;;) {
    ShowMenu(center);
    switch (kit::ParseInteger(center.ReadLine(colour::kYellow))) {
      case kPaperTrail:
        center.SetPaperlessMode(false);
        CloseOut(center);
        break;
      case kPaperless:
        center.SetPaperlessMode(true);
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
  // Without a dial directory on this host the DIALNAME settings have no effect.
  if (!center.host().dial_directory) return;
  for (const std::string& value : center.config().dial_names) {
    // The first comma splits the value: "BOARD , host:23" becomes the name "BOARD" and the address
    // "host:23". A value without a comma is passed over.
    size_t comma = value.find(',');
    if (comma == std::string::npos) continue;
    center.host().dial_directory->Add(kit::TrimRight(value.substr(0, comma)),
                                      kit::TrimLeft(value.substr(comma + 1)));
  }
}

// The order matters: the log opens before anything is logged, and the options are set before
// ShowTitle and SelectDevice look at them.
void StartUp(ControlCenter& center, const std::vector<std::string>& parameters) {
  center.ReadConfig(parameters.size() > 1 ? parameters[1] : "");
  try {
    center.OpenLog();
  } catch (const platform::RunTimeError& error) {
    // The refused link gets its own explanation here because the options are not scanned yet:
    // automatic_mode is still false, so RunControlCenter will not print its closing outcome line
    // for this failure.
    if (error.code() == platform::dos::kLinkRefused) {
      std::string text = std::string(kLogFileName) +
                         " is a symbolic link: the control center writes no file through a link. "
                         "Remove it (the control center makes the file itself).";
      center.PrintLine(text);
      if (center.host().report_failure) center.host().report_failure(text);
    }
    // Rethrown for every file error, so RunControlCenter ends the run with code 1.
    throw;
  }
  AddDialNames(center);
  center.set_options(ScanCommandLine(parameters));
  // In menu mode ShowMenu draws the title itself.
  if (center.options().automatic_mode) ShowTitle(center);
  SelectDevice(center);
  PurgeSent(center);
}

// Reached only when the run returns normally; after a SysopHalt or a run-time error the exit
// handler closes the log instead.
void Ending(ControlCenter& center) {
  center.Colour(colour::kLightGrey);
  center.PrintLine();
  center.PrintLine(kEndingLine);
  center.LogLine("Exiting.");
  center.CloseLog();
}

}  // namespace

std::string_view ExitCodeMeaning(uint16_t code) {
  for (const ExitCodeRow& row : kExitCodes) {
    if (row.code == code) return row.meaning;
  }
  return {};
}

std::string ExitCodeTable() {
  std::string table;
  for (const ExitCodeRow& row : kExitCodes) {
    std::string number = std::to_string(row.code);
    // Right-aligns the number in four columns: 7 gets three spaces before it, 12 gets two. A code
    // of five digits would make the unsigned subtraction wrap, so codes must stay below 10000.
    table += std::string(4 - number.size(), ' ') + number + "  " + std::string(row.meaning) + "\n";
  }
  return table;
}

// Later parameters override earlier ones, and unknown letters are ignored. "/p3" becomes "P3",
// which selects automatic mode with modem entry 3.
Options ScanCommandLine(const std::vector<std::string>& parameters) {
  Options options;
  for (const std::string& parameter : parameters) {
    std::string word = kit::UpperCase(parameter);
    // Only one leading character is dropped, so "--help" becomes "-HELP" and matches no option. A
    // lone "/" becomes empty and must be skipped before word[0] is read.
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
        // A number of zero or less changes nothing, so an earlier valid /P stays in force.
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

// Defined here because the header only forward-declares platform::File, and unique_ptr needs the
// complete type to destroy it.
SysopLog::~SysopLog() = default;

void SysopLog::Open() {
  uint16_t error = files_.OpenAppend(kLogFileName, platform::Privacy::kPrivate, &file_);
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

// A failed write throws, so any routine that logs can end the run with a run-time error.
void SysopLog::LogLine(std::string_view text) {
  if (!file_) return;
  std::string line = kit::FormatLogLine(clock_.Now(), text) + std::string(platform::kDosLineEnd);
  uint16_t error = file_->Write(line.data(), line.size());
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

void SysopLog::Close() { file_.reset(); }

// The host's files and clock must be set already, since both are dereferenced here. The delivery
// callback holds this pointer, so its lines reach the console and the log through Report.
ControlCenter::ControlCenter(platform::Platform& host, comm::CommKit& comm, Uploader& uploader)
    : host_(host),
      comm_(comm),
      uploader_(uploader),
      log_(*host.files, *host.clock),
      delivery_(*host.files, [this](std::string_view text) { Report(text); }) {}

void ControlCenter::ReadConfig(const std::string& path) {
  // Starts from the defaults so that no setting of an earlier read survives.
  config_ = SysopConfig{};
  kit::ReadConfig(*host_.files, path, kit::SinkInto(config_),
                  [this](const std::string& text) { PrintLine(text); });
}

// Follows the current mode, which the menu can change between close-outs, so callers should ask
// again for each one.
const std::string& ControlCenter::MerchantCode() const {
  return options_.paperless_mode ? config_.merchant.pl_merchant_code
                                 : config_.merchant.merchant_code;
}

std::string_view ControlCenter::DataExtension() const {
  return options_.paperless_mode ? kit::kDebitFileExtension : table::kTableExtension;
}

void ControlCenter::Colour(uint8_t foreground) {
  // Keeping the low four bits leaves the background half of the attribute at zero, which is black.
  host_.console->screen().SetAttribute(foreground & 0x0F);
}

void ControlCenter::Print(std::string_view text) { host_.console->screen().Write(text); }

void ControlCenter::PrintLine(std::string_view text) {
  Print(text);
  Print(platform::kDosLineEnd);
}

// The console comes first, so the line is still shown when writing the log throws.
void ControlCenter::Report(std::string_view text) {
  PrintLine(text);
  LogLine(text);
}

void ControlCenter::ReportFailure(std::string_view text) {
  Report(text);
  if (host_.report_failure) host_.report_failure(text);
}

// Does not wait when no key is there. Keys typed after ESC stay in the keyboard for the next
// reader.
bool ControlCenter::EscapePressed() {
  constexpr uint8_t kEsc = 27;
  platform::Keyboard& keyboard = *host_.keyboard;
  while (keyboard.KeyPressed()) {
    uint8_t key = keyboard.ReadKey();
    // An extended key arrives as zero and then a scan code; both are read, or a scan code of 27
    // would pass for ESC.
    if (key == 0) {
      keyboard.ReadKey();  // the scan code of an extended key
    } else if (key == kEsc) {
      return true;
    }
  }
  return false;
}

// Typing 1, 2, backspace, Enter returns "1". Control keys other than Enter and backspace are
// dropped.
std::string ControlCenter::ReadLine(uint8_t echo_colour) {
  Colour(echo_colour);
  std::string line;
  for (;;) {
    platform::ThrowIfTerminationRequested();
    // Polling in short waits brings the loop back to the termination check while the SysOp types
    // nothing.
    if (!host_.keyboard->KeyPressed()) {
      host_.WaitForInput(kKeyWaitMs);
      continue;
    }
    uint8_t key = host_.keyboard->ReadKey();
    if (key == 0) {
      host_.keyboard->ReadKey();  // an extended key's scan code: ignored
    } else if (key == kEnter) {
      PrintLine();
      return line;
    } else if (key == kBackspace) {
      // Nothing is left to erase, and moving back would eat into the prompt.
      if (line.empty()) continue;
      line.pop_back();
      // Steps back, overwrites the character with a space and steps back again.
      Print("\b \b");
    } else if (key >= ' ') {
      line.push_back(static_cast<char>(key));
      Print(std::string(1, static_cast<char>(key)));
    }
  }
}

// The exception carries the code to RunControlCenter, which skips Ending and uses it as the exit
// state.
void ControlCenter::End(uint16_t code) {
  Record(code);
  throw SysopHalt{code};
}

int RunControlCenter(ControlCenter& center, const std::vector<std::string>& parameters) {
  platform::ExitChain exits;
  // Covers the paths that skip Ending; closing an already closed log does nothing.
  exits.Install([&center](platform::ExitState&) { center.CloseLog(); });
  center.comm().InstallExitCleanup(exits);
  // A run-time error is shown on the console only and ends the program with code 1.
  exits.Install([&center](platform::ExitState& state) {
    // Normal ends and SysopHalt leave nothing pending and keep their own exit code.
    if (!state.pending) return;
    center.PrintLine(kit::ErrorReportText(*state.pending));
    state.pending.reset();
    // Flushed before the pause so the message is visible while it lasts.
    center.host().console->Flush();
    center.host().clock->DelayMs(kErrorReportPauseMs);
    state.exit_code = exit_code::kRunTimeError;
  });
  platform::ExitState state;
  try {
    StartUp(center, parameters);
    if (center.options().automatic_mode) {
      CloseOut(center);
    } else if (!center.host().keyboard->Present()) {
      center.Report(kNoConsoleForMenu);
    } else {
      RunMenu(center);
    }
    Ending(center);
    // Read after Ending, whose log write may still throw and turn the result into code 1.
    state.exit_code = center.run_exit_code();
  } catch (const SysopHalt& halt) {
    state.exit_code = halt.exit_code;
  } catch (const platform::RunTimeError& error) {
    state.pending = error;
  }
  int code = exits.Run(state);
  center.host().console->Flush();
  // Nobody watches an unattended run without a terminal: its outcome in one line (cron mails
  // standard error).
  if (center.options().automatic_mode && center.host().console->headless() &&
      center.host().report_failure) {
    std::string meaning(ExitCodeMeaning(static_cast<uint16_t>(code)));
    // Successful runs are reported here too. A busy board might give "close-out: 2 packed, 0 sent,
    // 0 skipped, 2 kept for the next run; exit code 11 (the board was busy on every try)".
    center.host().report_failure("close-out: " + center.delivery().Summary() + "; exit code " +
                                 std::to_string(code) +
                                 (meaning.empty() ? "" : " (" + meaning + ")"));
  }
  return code;
}

}  // namespace pyxsysop
