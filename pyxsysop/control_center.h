#ifndef PYXSYSOP_CONTROL_CENTER_H_
#define PYXSYSOP_CONTROL_CENTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/port_layer.h"
#include "platform/platform.h"
#include "pyxsysop/delivery_log.h"
#include "pyxsysop/sysop_config.h"

namespace comm {
class CommKit;
}
namespace platform {
class File;
class SftpConnector;
}  // namespace platform

namespace pyxsysop {

class Uploader;

// The device layer the modem's port is driven through.
using kit::Device;

// What the command line asks for.
struct Options {
  bool paperless_mode = false;
  bool automatic_mode = false;
  int modem_entry = 0;  // 1..32 in automatic_mode
  bool ignore_carrier = false;
  Device device = Device::kUart;
  bool operator==(const Options&) const = default;
};

// Every parameter upper-cased, a leading "/" or "-" dropped; the first character decides:
// I ignore carrier, D DigiBoard, F FOSSIL, L paperless, P<n> automatic with modem entry n > 0.
Options ScanCommandLine(const std::vector<std::string>& parameters);

// The program's exit codes.
namespace exit_code {
constexpr uint16_t kNone = 0;
constexpr uint16_t kRunTimeError = 1;
constexpr uint16_t kPortOpen = 2;
constexpr uint16_t kNoModemChosen = 3;
constexpr uint16_t kCarrierBeforeDialing = 4;
constexpr uint16_t kProtocolSetup = 5;
constexpr uint16_t kTransferFailed = 7;
constexpr uint16_t kNothingToSend = 8;
constexpr uint16_t kArchiver = 9;
constexpr uint16_t kAnotherCloseOut = 10;  // another close-out runs in this directory
constexpr uint16_t kBusy = 11;             // the board was busy on every try
constexpr uint16_t kNoDialTone = 12;
constexpr uint16_t kNoConnection = 13;       // no carrier, no answer, connection refused
constexpr uint16_t kTimeout = 14;            // the board or server did not answer in time
constexpr uint16_t kCarrierLost = 15;        // the line dropped before the upload
constexpr uint16_t kLogOnRejected = 16;      // the board or server refused the account
constexpr uint16_t kHostKeyNotTrusted = 17;  // the server's host key is unknown or changed
constexpr uint16_t kConfiguration = 18;      // a setting the close-out needs is unusable
}  // namespace exit_code

// What an exit code means, in a few words ("" for a code the program does not use).
std::string_view ExitCodeMeaning(uint16_t code);
// Every exit code with its meaning, one "  N  meaning" line each, for --help.
std::string ExitCodeTable();

// Thrown to end the program at once with an exit code already recorded.
struct SysopHalt {
  uint16_t exit_code;
};

// Foreground colours of the PC palette the control center uses (on black).
namespace colour {
constexpr uint8_t kCyan = 3;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kLightCyan = 11;
constexpr uint8_t kLightRed = 12;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;
}  // namespace colour

// PYXSYSOP.LOG in the current directory, open for appending during the run.
class SysopLog {
 public:
  SysopLog(platform::FileSystem& files, platform::Clock& clock);
  ~SysopLog();
  // Opens the log, creating it when missing. A file error is a run-time error.
  void Open();
  // "MM/DD/YYYY HH:MM:SS: text"; nothing while the log is closed.
  void LogLine(std::string_view text);
  void Close();

 private:
  platform::FileSystem& files_;
  platform::Clock& clock_;
  std::unique_ptr<platform::File> file_;
};

constexpr std::string_view kLogFileName = "PYXSYSOP.LOG";

// One run of the control center: the host, the settings, the command line's choices, the log,
// the communications kit and the exit code recorded so far. Every routine works on it.
class ControlCenter {
 public:
  ControlCenter(platform::Platform& host, comm::CommKit& comm, Uploader& uploader);

  platform::Platform& host() { return host_; }
  comm::CommKit& comm() { return comm_; }
  Uploader& uploader() { return uploader_; }
  // Opens sessions on the processor's SFTP server (SFTPURL); unset, that delivery is refused.
  platform::SftpConnector* sftp() const { return sftp_; }
  void set_sftp(platform::SftpConnector* sftp) { sftp_ = sftp; }
  const SysopConfig& config() const { return config_; }
  const Options& options() const { return options_; }
  void set_options(const Options& options) { options_ = options; }
  // The menu's choice of kind: paper trail or paperless.
  void SetPaperlessMode(bool paperless) { options_.paperless_mode = paperless; }
  DeliveryLog& delivery() { return delivery_; }  // what became of each file of this run
  uint16_t run_exit_code() const { return run_exit_code_; }

  // Reads the configuration file (the default one for an empty path) afresh; its complaints go
  // to the console.
  void ReadConfig(const std::string& path);
  // The SysOp's log: opened at start-up (a file error is a run-time error), closed at the end.
  void OpenLog() { log_.Open(); }
  void CloseLog() { log_.Close(); }

  // The merchant code and the data file extension of the current kind.
  const std::string& MerchantCode() const;
  std::string_view DataExtension() const;

  // Console output in the PC colours, foreground on black.
  void Colour(uint8_t foreground);
  void Print(std::string_view text);
  void PrintLine(std::string_view text = {});
  // A line on the console and the same text in the log.
  void Report(std::string_view text);
  void LogLine(std::string_view text) { log_.LogLine(text); }
  // A line the SysOp types, echoed in the given colour; Enter ends it.
  std::string ReadLine(uint8_t echo_colour);
  // True when the SysOp pressed ESC to stop a transfer; other waiting keys are read and dropped.
  bool EscapePressed();

  // Records a failure's exit code (never cleared by a later success).
  void Record(uint16_t code) { run_exit_code_ = code; }
  // A failure the SysOp who is not watching must hear of: on the console, in the log and on
  // the host's standard error.
  void ReportFailure(std::string_view text);
  // Records the code and ends the program at once.
  [[noreturn]] void End(uint16_t code);

 private:
  platform::Platform& host_;
  comm::CommKit& comm_;
  Uploader& uploader_;
  platform::SftpConnector* sftp_ = nullptr;
  SysopConfig config_;
  Options options_;
  SysopLog log_;
  DeliveryLog delivery_;
  uint16_t run_exit_code_ = exit_code::kNone;
};

// The whole program after the host is set up: start-up, menu or automatic close-out, ending.
// Returns the process exit code.
int RunControlCenter(ControlCenter& center, const std::vector<std::string>& parameters);

}  // namespace pyxsysop

#endif  // PYXSYSOP_CONTROL_CENTER_H_
