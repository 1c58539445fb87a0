// The dialogue with the processor's board: its prompts and the fixed answers, and the upload.
#include <functional>

#include "comm/comm_kit.h"
#include "platform/files.h"
#include "pyxsysop/close_out.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/dialogue.h"
#include "pyxsysop/uploader.h"

namespace sysop {

namespace {

constexpr std::string_view kCr = "\r";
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

constexpr std::string_view kFirstNamePrompt = "WHAT IS YOUR FIRST NAME";

// One prompt of a state; next is the state it leads to (0: stays).
struct BoardPrompt {
  int state;
  std::string_view prompt;
  Answer answer;
  int next;
};

constexpr BoardPrompt kBoardPrompts[] = {
    {Dialogue::kGraphics, "DO YOU WANT GRAPHICS", Answer::kGraphics, Dialogue::kFirstName},
    {Dialogue::kFirstName, kFirstNamePrompt, Answer::kAccountName, Dialogue::kMenus},
    {Dialogue::kMenus, "CONFERENCE COMMAND", Answer::kUpload, Dialogue::kDescribe},
    {Dialogue::kMenus, "MAIN BOARD COMMAND", Answer::kConferenceCommand, 0},
    {Dialogue::kMenus, "PRESS (ENTER) TO CONTINUE", Answer::kEnter, 0},
    {Dialogue::kMenus, "(H)ELP, MORE?", Answer::kNo, 0},
    {Dialogue::kMenus, "SCAN MESSAGE BASE SINCE", Answer::kNo, 0},
    {Dialogue::kDescribe, "ENTER YOUR TEXT", Answer::kDescription, 0},
    {Dialogue::kDescribe, "ENTER THE FILENAME TO UPLOAD", Answer::kNextFileName, 0},
    {Dialogue::kGoodbye, "(G)OODBYE AFTER BATCH", Answer::kGoodbyeAfterBatch,
     Dialogue::kTransferPrompt},
    {Dialogue::kTransferPrompt, "(CTRL-X) ABORTS TRANSFER", Answer::kNothing, Dialogue::kUpload},
    {Dialogue::kHangUp, "(H)ANG UP", Answer::kHangUpCommand, Dialogue::kHangingUp},
    {Dialogue::kHangingUp, "HANGING UP NOW", Answer::kHangingUp, 0},
};

// The texts of the two kinds of close-out.
struct KindTexts {
  std::string_view description;
  std::string_view conference_command;
};
constexpr KindTexts kPaperTrailTexts = {"QT3316: Transaction Data.", "J 10"};
constexpr KindTexts kPaperlessTexts = {"QT6652: Transaction Data.", "J 16"};

}  // namespace

UploadList BuildUploadList(ControlCenter& center) {
  UploadList list;
  std::string pattern = "???" + center.MerchantCode() + std::string(kArchiveExtension);
  for (const platform::DirEntry& entry : FindFiles(*center.host.files, pattern)) {
    if (list.names.size() == UploadList::kMaxNames) break;
    list.names.push_back(entry.name);
  }
  return list;
}

void Dialogue::AnswerBoard() {
  const KindTexts& texts = center_.options.paperless_mode ? kPaperlessTexts : kPaperTrailTexts;
  // A board that asks for the name again did not take the account.
  if (state_ == kMenus && ContainsText(kFirstNamePrompt)) {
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
        SendReply(center_.config.account_name + std::string(kCr));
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
        SendReply(std::string(texts.description) + std::string(kCr) + std::string(kCr));
        break;
      case Answer::kNextFileName:
        if (uploads_.position <= uploads_.names.size()) {
          SendReply(uploads_.names[uploads_.position - 1] + std::string(kCr));
          ++uploads_.position;
        } else {
          SendReply(kCr);
          buffer_.Clear();
          Enter(kGoodbye);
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
        center_.comm.SetDtrLine(port_, false);
        center_.comm.DelayMs(kHangUpSettleMs);
        done_ = true;
        return;
    }
    if (row.answer != Answer::kGraphics) buffer_.Clear();
    if (row.next != 0) Enter(row.next);
  }
}

void Dialogue::ShowTransferStatus(const std::string& file, uint32_t transferred,
                                  uint32_t remaining) {
  center_.Colour(colour::kLightCyan);
  center_.PrintLine(center_.uploader.ProtocolName() + ": " + file +
                    "   Bytes Transferred: " + std::to_string(transferred) +
                    "   Bytes remaining: " + std::to_string(remaining));
  center_.host.console->Flush();
}

void Dialogue::RunUpload() {
  Uploader& uploader = center_.uploader;
  comm::CommStatus setup = uploader.Prepare(center_.comm, port_);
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
  events.abort = [this] { return UploadAborted(); };
  events.delivered = [this](const std::string& file) { center_.delivery.Delivered(file); };
  events.skipped = [this](const std::string& file) {
    center_.Colour(colour::kYellow);
    center_.delivery.Skipped(file);
  };
  upload_watches_carrier_ = CarrierDetected();
  carrier_gone_ = false;
  carrier_lost_in_upload_ = false;
  uploads_.position = 1;
  comm::CommStatus result = uploader.Send(uploads_.names, events);
  if (carrier_lost_in_upload_) {
    center_.Colour(colour::kLightRed);
    center_.Report("*** Transfer FAILED: carrier lost (" + std::to_string(result) + ")");
    center_.delivery.KeepTheRest("carrier lost during the upload");
    center_.Record(exit_code::kTransferFailed);
  } else if (result != comm::status::kOk) {
    center_.Colour(colour::kLightRed);
    center_.Report("*** Transfer FAILED: " + std::to_string(result));
    center_.delivery.KeepTheRest("the transfer broke off");
    center_.Record(exit_code::kTransferFailed);
  } else if (!center_.delivery.AllDelivered()) {
    center_.Colour(colour::kLightRed);
    center_.delivery.KeepTheRest("not acknowledged by the receiver");
    center_.Report("*** Transfer FAILED: " + std::to_string(center_.delivery.not_delivered()) +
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
  Enter(kHangUp);
}

bool Dialogue::UploadAborted() {
  if (center_.EscapePressed()) return true;
  if (!upload_watches_carrier_ || CarrierDetected()) {
    carrier_gone_ = false;
    return false;
  }
  if (!carrier_gone_) {
    carrier_gone_ = true;
    center_.comm.StartTimer(carrier_grace_, kCarrierGraceTicks);
  }
  // What the receiver sent before the line dropped is read first: its last answer may be there.
  if (port_.input.count() != 0 && !center_.comm.TimerDone(carrier_grace_)) return false;
  carrier_lost_in_upload_ = true;
  return true;
}

}  // namespace sysop
