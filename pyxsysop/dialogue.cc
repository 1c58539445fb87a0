// The dialing run: the modem's initialisation and dialing, the dialogue with the processor's
// board (its prompts and the fixed answers) and the upload.
#include "pyxsysop/dialogue.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "comm/comm_kit.h"
#include "kit/door_port.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "pyxsysop/close_out.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/uploader.h"

namespace pyxsysop {

namespace {

constexpr std::string_view kCr = "\r";
// At about 18.2 ticks a second, 2280 ticks are 125 seconds. The time applies to a state as a
// whole, not to each prompt in it.
constexpr int32_t kStateTimeoutTicks = 2280;  // about 125 seconds
constexpr uint16_t kSlowCharacterMs = 25;
constexpr uint16_t kWakeUpMs = 50;
constexpr uint16_t kConnectSettleMs = 500;
// One delay is held in 16 bits, which end at 65535, so longer waits are cut into pieces of at most
// this length.
constexpr uint16_t kMaxDelayChunkMs = 60000;
constexpr int64_t kIdleMs = 10;
constexpr uint16_t kHangUpSettleMs = 500;
constexpr int32_t kCarrierGraceTicks = 55;  // about 3 seconds

// What a prompt is answered with.
enum class Answer {
  kGraphics,           // "N Q NS", the buffer kept
  kAccountName,        // ACCOUNTNAME
  kUpload,             // "U"
  kConferenceCommand,  // "J 10" or "J 16"
  kEnter,              // CR alone
  kNo,                 // "N"
  kDescription,        // the description, then a CR ending it
  kNextFileName,       // the next archive's name, or CR alone after the last
  kGoodbyeAfterBatch,  // "G"
  kNothing,            // the buffer cleared
  kHangUpCommand,      // "H"
  kHangingUp,          // DTR dropped: the dialogue is over
};

// Looked for in two states: as the prompt for the account name, and in the menus as the sign that
// the name was refused.
constexpr std::string_view kFirstNamePrompt = "WHAT IS YOUR FIRST NAME";

// One prompt of a state; next is the state it leads to (the state itself: it stays).
struct BoardPrompt {
  Dialogue::State state;
  std::string_view prompt;
  Answer answer;
  Dialogue::State next;
};

using State = Dialogue::State;

// Rows count only while their state is current, so the same text may mean something else
// elsewhere. A state with several rows accepts its prompts in any order and any number of times;
// it is left only through a row whose next state differs, or by the file name answer once the
// names run out.
constexpr BoardPrompt kBoardPrompts[] = {
    {State::kGraphics, "DO YOU WANT GRAPHICS", Answer::kGraphics, State::kFirstName},
    {State::kFirstName, kFirstNamePrompt, Answer::kAccountName, State::kMenus},
    {State::kMenus, "CONFERENCE COMMAND", Answer::kUpload, State::kDescribe},
    {State::kMenus, "MAIN BOARD COMMAND", Answer::kConferenceCommand, State::kMenus},
    {State::kMenus, "PRESS (ENTER) TO CONTINUE", Answer::kEnter, State::kMenus},
    {State::kMenus, "(H)ELP, MORE?", Answer::kNo, State::kMenus},
    {State::kMenus, "SCAN MESSAGE BASE SINCE", Answer::kNo, State::kMenus},
    {State::kDescribe, "ENTER YOUR TEXT", Answer::kDescription, State::kDescribe},
    {State::kDescribe, "ENTER THE FILENAME TO UPLOAD", Answer::kNextFileName, State::kDescribe},
    {State::kGoodbye, "(G)OODBYE AFTER BATCH", Answer::kGoodbyeAfterBatch, State::kTransferPrompt},
    {State::kTransferPrompt, "(CTRL-X) ABORTS TRANSFER", Answer::kNothing, State::kUpload},
    {State::kHangUp, "(H)ANG UP", Answer::kHangUpCommand, State::kHangingUp},
    {State::kHangingUp, "HANGING UP NOW", Answer::kHangingUp, State::kHangingUp},
};

// The texts of the two kinds of close-out.
struct KindTexts {
  std::string_view description;
  std::string_view conference_command;
};
constexpr KindTexts kPaperTrailTexts = {"QT3316: Transaction Data.", "J 10"};
constexpr KindTexts kPaperlessTexts = {"QT6652: Transaction Data.", "J 16"};

}  // namespace

// The pattern leaves the first three characters open: for merchant code ABCDE it finds
// 3K0ABCDE.ZIP and 3K1ABCDE.ZIP. Archives beyond kMaxNames are not listed and stay on disk. An
// empty list means that there is nothing to send.
UploadList BuildUploadList(ControlCenter& center) {
  UploadList list;
  std::string pattern = "???" + center.MerchantCode() + std::string(kArchiveExtension);
  for (const platform::DirEntry& entry : FindFiles(*center.host().files, pattern)) {
    if (list.names.size() == UploadList::kMaxNames) break;
    list.names.push_back(entry.name);
  }
  return list;
}

Dialogue::Dialogue(ControlCenter& center, comm::ComPort& port, const ModemEntry& modem,
                   UploadList uploads)
    : center_(center), port_(port), modem_(modem), uploads_(std::move(uploads)) {}

// Sends a modem command at 25 ms a character and adds the carriage return itself, so the
// configured commands carry none. A command of 10 characters takes about 275 ms before the
// carriage return goes out.
void Dialogue::SendSlowly(std::string_view command) {
  comm::CommKit& comm = center_.comm();
  for (char c : command) {
    comm.WriteChar(port_, static_cast<uint8_t>(c));
    comm.DelayMs(kSlowCharacterMs);
  }
  comm.DelayMs(kSlowCharacterMs);
  comm.WriteChar(port_, static_cast<uint8_t>(kCr.front()));
}

// Unlike SendSlowly, this writes the text in one go and adds nothing: the caller supplies the
// carriage return.
void Dialogue::SendReply(std::string_view text) { center_.comm().WriteString(port_, text); }

// The dialogue's own check, which the option to ignore carrier always satisfies. The upload and
// the check before dialing use CarrierDetected, which asks the line itself.
bool Dialogue::CarrierPresent() { return center_.options().ignore_carrier || CarrierDetected(); }

bool Dialogue::CarrierDetected() {
  return kit::CarrierDetected(center_.comm(), port_, center_.options().device);
}

// Entering a state restarts its time limit. Prompts that stay in their state do not come through
// here, so all the menu prompts together share one limit.
void Dialogue::Go(State state) {
  state_ = state;
  center_.comm().StartTimer(state_timer_, kStateTimeoutTicks);
}

// Ends the dialogue with a message on screen and in the log. It does not close the port or leave
// the program; it only makes Run return, and the exit code takes effect through Record.
void Dialogue::Fail(std::string_view text, int blank_lines, uint16_t exit_code) {
  center_.Colour(colour::kLightRed);
  for (int i = 0; i < blank_lines; ++i) center_.PrintLine();
  center_.PrintLine(text);
  for (int i = 0; i < blank_lines; ++i) center_.PrintLine();
  center_.LogLine(text);
  center_.Colour(colour::kLightGrey);
  // After the upload the batch has left or failed already: the hang-up changes nothing of it.
  if (state_ < State::kHangUp) {
    center_.delivery().KeepTheRest(ExitCodeMeaning(exit_code));
    center_.Record(exit_code);
  }
  state_ = State::kFailed;
  done_ = true;
}

// Wakes the modem, sends its initialisation and then alternates two steps until done_ is set:
// Round takes in at most one event, and Step lets the current state act on the buffer. Everything
// after the first command is driven by what arrives.
void Dialogue::Run() {
  comm::CommKit& comm = center_.comm();
  for (int i = 0; i < 2; ++i) {
    comm.DelayMs(kWakeUpMs);
    comm.WriteChar(port_, static_cast<uint8_t>(kCr.front()));
  }
  comm.DelayMs(kWakeUpMs);
  // Drops whatever the wake-up characters brought back, so that it cannot pass for an answer to
  // the initialisation.
  comm.ClearInput(port_);
  comm.DelayMs(kWakeUpMs);
  SendSlowly(modem_.modem_init);
  buffer_.Clear();
  Go(State::kWaitInit);
  done_ = false;
  while (!done_) {
    Round();
    // Round may have ended the dialogue, and then no state may send anything more.
    if (!done_) Step();
  }
}

// Handles one event in a fixed order: lost carrier, a byte from the line, a key, the time limit,
// and otherwise a short wait. Because of that order the limit is looked at only when neither line
// nor keyboard has anything waiting.
void Dialogue::Round() {
  comm::CommKit& comm = center_.comm();
  // Thrown as an exception, so the stack unwinds and the port's owner still closes it.
  platform::ThrowIfTerminationRequested();
  // Carrier is not demanded while the modem is being set up and dialing, nor during the graphics
  // question right after the connection. This too relies on the order of the states.
  if (state_ >= State::kFirstName && !CarrierPresent()) {
    Fail("*** NO CARRIER ***", 1, exit_code::kCarrierLost);
    return;
  }
  if (comm.InputReady(port_)) {
    // Only one byte a round, so the prompts are checked after each character and an answer goes
    // out as soon as its prompt is complete.
    uint8_t c = comm.ReadChar(port_);
    center_.Print(std::string(1, static_cast<char>(c)));
    buffer_.Add(c);
    return;
  }
  platform::Keyboard& keyboard = *center_.host().keyboard;
  if (keyboard.KeyPressed()) {
    uint8_t key = keyboard.ReadKey();
    // A zero byte announces an extended key, whose scan code has to be fetched with a second read;
    // ordinary keys go straight to the line.
    if (key != 0) {
      comm.WriteChar(port_, key);
      return;
    }
    keyboard.ReadKey();  // F10 or any other extended key ends the dialogue
    center_.delivery().KeepTheRest("stopped at the console");
    done_ = true;
    return;
  }
  if (comm.TimerDone(state_timer_)) {
    Fail("*** TIMEOUT, Aborting ***", 2, exit_code::kTimeout);
    return;
  }
  center_.host().WaitForInput(kIdleMs);
  comm.WaitStep();
}

// The handler of each state, in the order of the states: the modem's, then the board's prompts
// and the upload.
const Dialogue::Handler Dialogue::kHandlers[] = {
    &Dialogue::HandleFailed,      &Dialogue::HandleWaitInit,    &Dialogue::HandleWaitDial,
    &Dialogue::HandleBoardPrompt, &Dialogue::HandleBoardPrompt, &Dialogue::HandleBoardPrompt,
    &Dialogue::HandleBoardPrompt, &Dialogue::HandleBoardPrompt, &Dialogue::HandleBoardPrompt,
    &Dialogue::HandleUpload,      &Dialogue::HandleBoardPrompt, &Dialogue::HandleBoardPrompt,
};

void Dialogue::Step() {
  // The table is indexed by the state's number. A state added or moved without its handler would
  // call the wrong one, and this catches a table of the wrong length.
  static_assert(std::size(kHandlers) == static_cast<size_t>(State::kHangingUp) + 1);
  const Handler handler = kHandlers[static_cast<size_t>(state_)];
  (this->*handler)();
}

// The loop has ended: nothing is left to do.
void Dialogue::HandleFailed() {}

void Dialogue::HandleWaitInit() {
  // The length test holds the dial command back until as many characters have arrived as the
  // initialisation has: for AT&F&C1&D2 that is 10, so OK alone is not enough.
  if (buffer_.count() < modem_.modem_init.size() || !ContainsText("OK")) return;
  SendSlowly(modem_.modem_dial);
  Go(State::kWaitDial);
}

void Dialogue::HandleWaitDial() {
  // The buffer is not cleared before dialing, so the answer to the initialisation already
  // satisfies this length.
  if (buffer_.count() < modem_.modem_init.size()) return;
  // The shortened text matches both NO DIALTONE and NO DIAL TONE.
  if (ContainsText("NO DIAL")) {
    Fail("*** NO DIAL TONE, Aborting ***", 2, exit_code::kNoDialTone);
    return;
  }
  if (ContainsText("BUSY")) {
    Redial();
    return;
  }
  if (ContainsText("NO CARRIER")) {
    Fail("*** NO CONNECTION, Aborting ***", 2, exit_code::kNoConnection);
    return;
  }
  if (ContainsText("CONNECT")) {
    // Gives the line half a second before the first prompt is dealt with. What arrives meanwhile
    // is read by the following rounds.
    center_.comm().DelayMs(kConnectSettleMs);
    Go(State::kGraphics);
  }
}

// A busy line: counted, then after the delay the modem is hung up and initialised again, and
// dials once it answers "OK". The initialisation is sent again so that its echo and answer
// refill the buffer after it was cleared; without it a long initialisation string would keep
// the buffer below its length and the dial command would never go out.
void Dialogue::Redial() {
  center_.PrintLine();
  center_.Report("*** GOT BUSY SIGNAL ***");
  ++redial_count_;
  uint16_t tries = static_cast<uint16_t>(center_.config().redial_tries);
  // The first dial is not counted: with 2 tries, the busy signals that make the count 1 and 2 lead
  // to another dial, and the third gives up.
  if (redial_count_ > tries) {
    Fail("*** TOO MANY REDIAL ATTEMPTS, Aborting ***", 2, exit_code::kBusy);
    return;
  }
  uint16_t delay_seconds = static_cast<uint16_t>(center_.config().redial_delay);
  center_.Report("*** REDIAL TRY: " + std::to_string(redial_count_) + " ***");
  center_.Report("*** WAITING: " + std::to_string(delay_seconds) + " seconds ***");
  center_.host().console->Flush();
  uint32_t delay_ms = static_cast<uint32_t>(delay_seconds) * 1000;
  // A delay of 90 seconds runs as 60000 ms and then 30000 ms; a delay of 0 skips the loop. The
  // keyboard is not read meanwhile.
  while (delay_ms > 0) {
    uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(delay_ms, kMaxDelayChunkMs));
    center_.comm().DelayMs(chunk);
    delay_ms -= chunk;
  }
  SendSlowly("AT");
  SendSlowly("ATH0");
  // The answers to AT and ATH0 hold an OK of their own. Both the port's input and the buffer are
  // emptied, or that OK could pass for the answer to the initialisation and the old BUSY would be
  // found again.
  center_.comm().ClearInput(port_);
  buffer_.Clear();
  SendSlowly(modem_.modem_init);
  // Restarts the time limit as well, so a long redial delay is not charged to the modem's answer.
  Go(State::kWaitInit);
}

// Runs after each received character and compares the buffer with the rows of the current state. A
// match sends the answer, clears the buffer and may change the state. The loop then goes on
// through the remaining rows, which find nothing in an empty buffer.
void Dialogue::HandleBoardPrompt() {
  const KindTexts& texts = center_.options().paperless_mode ? kPaperlessTexts : kPaperTrailTexts;
  // A board that asks for the name again did not take the account.
  if (state_ == State::kMenus && ContainsText(kFirstNamePrompt)) {
    Fail("*** LOG-ON REJECTED, Aborting ***", 2, exit_code::kLogOnRejected);
    return;
  }
  for (const BoardPrompt& row : kBoardPrompts) {
    if (row.state != state_ || !ContainsText(row.prompt)) continue;
    switch (row.answer) {
      case Answer::kGraphics:
        SendReply(std::string("N Q NS") + std::string(kCr));
        break;
      case Answer::kAccountName:
        SendReply(center_.config().account_name + std::string(kCr));
        break;
      case Answer::kUpload:
        SendReply(std::string("U") + std::string(kCr));
        break;
      case Answer::kConferenceCommand:
        SendReply(std::string(texts.conference_command) + std::string(kCr));
        break;
      case Answer::kEnter:
        SendReply(kCr);
        break;
      case Answer::kNo:
        SendReply(std::string("N") + std::string(kCr));
        break;
      case Answer::kDescription:
        // The second carriage return is an empty line, which ends the description.
        SendReply(std::string(texts.description) + std::string(kCr) + std::string(kCr));
        break;
      case Answer::kNextFileName:
        // The position counts from 1. With three names, 1 to 3 send a name, and at 4 the empty
        // answer tells the board that no more follow.
        if (uploads_.position <= uploads_.names.size()) {
          SendReply(uploads_.names[uploads_.position - 1] + std::string(kCr));
          ++uploads_.position;
        } else {
          SendReply(kCr);
          buffer_.Clear();
          Go(State::kGoodbye);
          // Returns at once because the row itself leads back to kDescribe; only running out of
          // names moves on to kGoodbye.
          return;
        }
        break;
      case Answer::kGoodbyeAfterBatch:
        SendReply(std::string("G") + std::string(kCr));
        break;
      case Answer::kNothing:
        break;
      case Answer::kHangUpCommand:
        SendReply(std::string("H") + std::string(kCr));
        break;
      case Answer::kHangingUp:
        // Dropping DTR makes the modem hang up. The pause gives it time before the caller closes
        // the port.
        center_.comm().SetDtrLine(port_, false);
        center_.comm().DelayMs(kHangUpSettleMs);
        done_ = true;
        return;
    }
    // Without this the next character received would find the same prompt again and answer it
    // twice. After the graphics question the change of state prevents that, and the kept text can
    // still serve the search for the name prompt.
    if (row.answer != Answer::kGraphics) buffer_.Clear();
    if (row.next != row.state) Go(row.next);
  }
}

// Prints to the screen without logging, so progress does not fill the log. It flushes itself
// because the dialogue's loop stands still while the uploader is sending.
void Dialogue::ShowTransferStatus(const std::string& file, uint32_t transferred,
                                  uint32_t remaining) {
  center_.Colour(colour::kLightCyan);
  center_.PrintLine(center_.uploader().ProtocolName() + ": " + file +
                    "   Bytes Transferred: " + std::to_string(transferred) +
                    "   Bytes remaining: " + std::to_string(remaining));
  center_.host().console->Flush();
}

// Runs the whole transfer within one step: the uploader is prepared, sends every name and reports
// back through the events. The delivery log settles each file as its answer comes in, and what is
// left over is marked as kept once the result is known.
void Dialogue::HandleUpload() {
  Uploader& uploader = center_.uploader();
  comm::CommStatus setup = uploader.Prepare(center_.comm(), port_);
  if (setup != comm::status::kOk) {
    center_.Report("Failed to initialize protocol: " + std::to_string(setup));
    center_.End(exit_code::kProtocolSetup);
  }
  std::string name = uploader.ProtocolName();
  UploadEvents events;
  events.starting = [this, name] {
    center_.Colour(colour::kWhite);
    center_.PrintLine();
    center_.Report("*** " + name + " started");
  };
  events.ending = [this, name] {
    center_.Colour(colour::kWhite);
    center_.Report("*** " + name + " ended");
  };
  events.progress = [this](const std::string& file, uint32_t transferred, uint32_t remaining) {
    ShowTransferStatus(file, transferred, remaining);
  };
  // Lets the uploader ask whether to stop, which replaces the checks that Round makes outside the
  // upload.
  events.abort = [this] { return UploadAborted(); };
  events.delivered = [this](const std::string& file) { center_.delivery().Delivered(file); };
  events.skipped = [this](const std::string& file) {
    center_.Colour(colour::kYellow);
    center_.delivery().Skipped(file);
  };
  // Carrier is watched only if the line shows it now. With carrier ignored on a line that never
  // signals it, the upload would otherwise be broken off as lost.
  upload_watches_carrier_ = CarrierDetected();
  carrier_gone_ = false;
  carrier_lost_in_upload_ = false;
  uploads_.position = 1;
  comm::CommStatus result = uploader.Send(uploads_.names, events);
  // Tested before the status, since breaking off for a lost carrier can also return an error and
  // the log should give the real cause.
  if (carrier_lost_in_upload_) {
    center_.Colour(colour::kLightRed);
    center_.Report("*** Transfer FAILED: carrier lost (" + std::to_string(result) + ")");
    center_.delivery().KeepTheRest("carrier lost during the upload");
    center_.Record(exit_code::kTransferFailed);
  } else if (result != comm::status::kOk) {
    center_.Colour(colour::kLightRed);
    center_.Report("*** Transfer FAILED: " + std::to_string(result));
    center_.delivery().KeepTheRest("the transfer broke off");
    center_.Record(exit_code::kTransferFailed);
  } else if (!center_.delivery().AllDelivered()) {
    center_.Colour(colour::kLightRed);
    center_.delivery().KeepTheRest("not acknowledged by the receiver");
    center_.Report("*** Transfer FAILED: " + std::to_string(center_.delivery().not_delivered()) +
                   " of " + std::to_string(uploads_.names.size()) + " files not delivered");
    center_.Record(exit_code::kTransferFailed);
  } else {
    center_.Colour(colour::kWhite);
    center_.Report("*** Transfer Successful.");
  }
  center_.Colour(colour::kLightGrey);
  buffer_.Clear();
  uploader.Release();
  if (carrier_lost_in_upload_) {
    done_ = true;  // nobody is left to ask to hang up
    return;
  }
  // Reached after failures too: as long as the line stands, the board is asked to hang up.
  Go(State::kHangUp);
}

// Asked repeatedly during the upload. The SysOp's escape stops it at once. A lost carrier stops it
// when no input is left to read, or after about 3 seconds at the latest, counted from the first
// call that saw the loss.
bool Dialogue::UploadAborted() {
  if (center_.EscapePressed()) return true;
  if (!upload_watches_carrier_ || CarrierDetected()) {
    // A carrier that returns wipes out the earlier loss, so a short dropout does not use up the
    // grace time of a later one.
    carrier_gone_ = false;
    return false;
  }
  // Only the first call after the loss starts the timer; restarting it on each call would keep it
  // from ever running out.
  if (!carrier_gone_) {
    carrier_gone_ = true;
    center_.comm().StartTimer(carrier_grace_, kCarrierGraceTicks);
  }
  // What the receiver sent before the line dropped is read first: its last answer may be there.
  if (port_.input().count() != 0 && !center_.comm().TimerDone(carrier_grace_)) return false;
  // Tells HandleUpload that the line is gone, which decides the message and skips the hang-up
  // dialogue.
  carrier_lost_in_upload_ = true;
  return true;
}

}  // namespace pyxsysop
