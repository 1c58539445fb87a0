#ifndef KIT_DOOR_RUN_H_
#define KIT_DOOR_RUN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kit {

class Door;

// What a door adds to the kit's start-up and main loop: its own start-up, the first screen,
// and the handling of each key.
class DoorFlow {
 public:
  virtual ~DoorFlow() = default;
  // A setting of the configuration file (key upper-cased) for the door's own keys; the kit
  // takes the keys all doors share.
  virtual void TakeSetting(std::string_view key, std::string_view value) {
    (void)key;
    (void)value;
  }
  // The door's own start-up, after the kit's (configuration, DOOR.SYS, log, port, prompt file).
  virtual void StartUp() {}
  // The door's part of its main program before the status lines are drawn.
  virtual void PrepareSession() {}
  virtual void ShowFirstScreen() {}
  // A key from the caller, or a character key of the local keyboard.
  virtual void HandleKey(uint8_t key) { (void)key; }
  // The flow has ended (its goodbye was shown); the loop takes the normal way out.
  virtual bool Finished() const { return true; }
  // The normal way out, after the "exiting" log line and before the port is closed.
  virtual void SessionEnding() {}
};

// The start-up of every door, its main loop and every way it ends. Returns the process exit
// code after the exit chain ran.
int RunDoor(Door& door, DoorFlow& flow);

// The kit's start-up: utilities, configuration, DOOR.SYS, log, port choice, prompt file.
void StartKit(Door& door, DoorFlow& flow);
// Fills the session from the command line and DOOR.SYS.
void ReadDropFile(Door& door);
// Opens PYX.DAT; a missing one, or one too short for the records the doors use, ends the program.
void OpenPromptFile(Door& door);
// Reads the configuration file named by parameter 2 (PYX.CFG when it names none) into the kit's
// settings and the flow's own; a named file that is missing is said on the console and
// standard error before PYX.CFG is read instead.
void ReadConfiguration(Door& door, DoorFlow& flow);
// A payment door's merchant code (the value of key) must be 5 letters or digits: it names the
// day's files and goes into every record. Otherwise the program ends with the reason.
void RequireMerchantCode(Door& door, std::string_view key, const std::string& code);
// Runs make_ready, which makes the day's transaction file ready for this session (creates or
// opens it for writing). A file error ends the door before the caller is asked anything: the
// file and the cause are said in plain words and the error goes on to the error exit.
void RequireWritableDayFile(Door& door, std::string_view file_name,
                            const std::function<void()>& make_ready);
// The door's main program: opens the port, shows the first screen and runs the loop; never
// returns.
[[noreturn]] void RunMainProgram(Door& door, DoorFlow& flow);
[[noreturn]] void RunDoorLoop(Door& door, DoorFlow& flow);

}  // namespace kit

#endif  // KIT_DOOR_RUN_H_
