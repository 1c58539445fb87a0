#ifndef KIT_DOOR_H_
#define KIT_DOOR_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/activity_log.h"
#include "kit/caller_port.h"
#include "kit/door_config.h"
#include "kit/dropfile.h"
#include "kit/port_choice.h"
#include "kit/prompt_file.h"
#include "kit/session_state.h"
#include "platform/exit_chain.h"
#include "platform/platform.h"

namespace kit {

// Everything one run of a door keeps: the host it runs on, its settings, the caller and session,
// the log, the prompt file, the caller's port, the exit chain and the session's exit code. Every
// routine of the kit and the door flows works on this one record; what ends the session and the
// exit code change only through its verbs.
class Door {
 public:
  Door(platform::Platform& host, DoorArguments arguments);

  platform::Platform& host;
  DoorArguments arguments;
  DoorConfig config;  // the settings all doors share; each flow takes its own (TakeSetting)
  DoorSession session;
  ActivityLog log;
  PromptFile prompts;
  std::unique_ptr<CallerPort> port;  // the local port until the front end chooses another
  PortChoice port_choice;
  // Makes the caller's port for the choice of the front end; unset, the port given stays.
  std::function<std::unique_ptr<CallerPort>(Door&)> make_port;
  platform::ExitChain exits;
  SessionState state;  // watch, status lines and field editor of the session

  // Put before the session's own log lines (online, exiting, watch, error report): "MRK: " for
  // the order entry door, empty for the others.
  void TagSessionLog(std::string_view tag) { log_tag_ = tag; }
  const std::string& log_tag() const { return log_tag_; }

  // A new run: the exit code 0 and no way out of the session taken yet.
  void ResetSession();

  // 0 at start-up, 1 once a transaction was stored in this run.
  uint16_t session_exit_code() const { return session_exit_code_; }
  // The caller's transaction is on disk: the run ends with exit code 1, whatever ends it.
  void MarkTransactionStored() { session_exit_code_ = 1; }

  // The ways out of the session; the main loop takes the normal way out after the key or watch
  // that chose one.
  // The door's goodbye was shown, or the caller's time ran out.
  void EndSession() { session_over_ = true; }
  // The SysOp threw the caller out.
  void ForceOff() { forced_off_ = true; }
  // The caller made too many invalid entries.
  void GiveUp() { gave_up_ = true; }
  bool session_over() const { return session_over_; }
  bool forced_off() const { return forced_off_; }
  bool gave_up() const { return gave_up_; }
  bool SessionEnded() const { return session_over_ || forced_off_ || gave_up_; }

  // Fields are shown in highlighted boxes at their places on a picture the flow drew (on an ANSI
  // caller's screen), or, when off, after the input prompt.
  void UsePictureMode(bool on) { picture_mode_ = on; }
  bool picture_mode() const { return picture_mode_; }

  // A line of text on the local console only.
  void Say(std::string_view text);
  // A failure that stops the door before its session: on the console, on the host's standard
  // error and, once it is open, in the log. The process then ends with kStartUpFailedExitCode.
  void ReportFailure(std::string_view text);
  // A notice the SysOp must see even without a console: on the console and standard error.
  void Warn(std::string_view text);
  // A failure stopped the door before its session began (see ReportFailure).
  bool start_up_failed() const { return start_up_failed_; }
  // The process exit code: session_exit_code(), or kStartUpFailedExitCode for a run that stored
  // nothing and failed at start-up.
  int ExitCode() const;
  std::string PromptText(int16_t n) { return prompts.PromptText(n); }
  void LogLine(std::string_view text) { log.LogLine(text); }

 private:
  uint16_t session_exit_code_ = 0;
  bool session_over_ = false;
  bool forced_off_ = false;
  bool gave_up_ = false;
  bool picture_mode_ = false;
  std::string log_tag_;
  // A failure stopped the door before its session began (see ReportFailure).
  bool start_up_failed_ = false;
};

// The exit code of a door that could not start (a missing or damaged drop file, configuration
// or prompt file, a port that cannot be opened). Never 1, which means a stored transaction.
constexpr int kStartUpFailedExitCode = 2;

// Ends the program through the exit chain with the given exit code (a door's normal way out).
struct ProgramHalt {
  int exit_code;
};
[[noreturn]] void Halt(int exit_code);

// Ends the session through the error exit with an orderly-stop code (253 inactivity, 254 lost
// carrier).
[[noreturn]] void AbortSession(uint16_t code,
                               platform::SourcePlace where = platform::SourcePlace::current());

}  // namespace kit

#endif  // KIT_DOOR_H_
