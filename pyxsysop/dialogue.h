#ifndef PYXSYSOP_DIALOGUE_H_
#define PYXSYSOP_DIALOGUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comm/timer.h"
#include "pyxsysop/receive_buffer.h"
#include "pyxsysop/sysop_config.h"

namespace comm {
class ComPort;
}

namespace pyxsysop {

class ControlCenter;

// Up to 100 archive names of the current kind, in directory order, and the position of the
// next one to name to the board (from 1).
struct UploadList {
  static constexpr size_t kMaxNames = 100;
  std::vector<std::string> names;
  size_t position = 1;
  bool batch() const { return names.size() >= 2; }
};

// The archives waiting to be sent: "???" + code + ".ZIP".
UploadList BuildUploadList(ControlCenter& center);

// One dialing run on an open port: the modem's initialisation and dialing with busy redial,
// then the scripted dialogue with the processor's board and the upload. Every state change
// restarts the 125-second timeout.
class Dialogue {
 public:
  // The dialogue's states in the order it runs through them: waiting for the modem's answer to
  // its initialisation, for the result of dialing, then the board's prompts; kFailed once it
  // ended with an error.
  enum class State : uint8_t {
    kFailed,
    kWaitInit,
    kWaitDial,
    kGraphics,
    kFirstName,
    kMenus,
    kDescribe,
    kGoodbye,
    kTransferPrompt,
    kUpload,
    kHangUp,
    kHangingUp,
  };

  Dialogue(ControlCenter& center, comm::ComPort& port, const ModemEntry& modem, UploadList uploads);

  // Wakes the modem, sends its initialisation and runs the loop until done.
  void Run();

  // The modem's carrier-detect line, whatever the command line says.
  bool CarrierDetected();

  // Port output.
  void SendSlowly(std::string_view command);
  void SendReply(std::string_view text);
  bool ContainsText(std::string_view pattern) const { return buffer_.ContainsText(pattern); }

 private:
  // One round of the loop: carrier watch, a received character, a console key, the timeout.
  void Round();
  bool CarrierPresent();
  // Moves to state and restarts the state timeout.
  void Go(State state);
  // Ends the loop with a red message between blank lines, logged; the archives not yet
  // delivered are kept for the next run and the run ends with exit_code.
  void Fail(std::string_view text, int blank_lines, uint16_t exit_code);
  // The current state's handler.
  void Step();
  using Handler = void (Dialogue::*)();
  static const Handler kHandlers[];

  // The modem's states.
  void HandleFailed();
  void HandleWaitInit();
  void HandleWaitDial();
  void Redial();

  // The board's prompts, and the upload.
  void HandleBoardPrompt();
  void HandleUpload();
  void ShowTransferStatus(const std::string& file, uint32_t transferred, uint32_t remaining);
  // The upload's abort check: ESC, or a carrier that was there when the upload began and is
  // gone (after what the receiver sent before the drop was read, or a few seconds at most).
  bool UploadAborted();

  ControlCenter& center_;
  comm::ComPort& port_;
  ModemEntry modem_;
  UploadList uploads_;
  ReceiveBuffer buffer_;
  State state_ = State::kWaitInit;
  comm::TickTimer state_timer_;
  uint16_t redial_count_ = 0;
  bool done_ = false;
  bool upload_watches_carrier_ = false;
  bool carrier_gone_ = false;
  bool carrier_lost_in_upload_ = false;
  comm::TickTimer carrier_grace_;
};

}  // namespace pyxsysop

#endif  // PYXSYSOP_DIALOGUE_H_
