#ifndef COMM_YMODEM_H_
#define COMM_YMODEM_H_

// The YMODEM batch sender: for every file of the session's next-file function a block 0 with
// its name, size and date, then the file by the XMODEM block engine in 1024-byte blocks; an
// all-zero block 0 ends the batch. The streaming variant is YMODEM-G.
//
//   std::unique_ptr<YmodemSender> y;
//   InitYmodem(y, kit, files, *port, /*one_k=*/false, /*streaming=*/true);
//   y->session().SetFileMask("RECEIPT.1");
//   YmodemSend(*y);
//   DoneYmodem(y);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_kit.h"
#include "comm/xmodem.h"
#include "platform/files.h"

namespace comm {

class YmodemSender {
 public:
  // The batch states, one handler each.
  enum class State : uint8_t {
    kHandshake,
    kAwaitStart,
    kNextFile,
    kSendHeader,
    kAwaitHeaderDrained,
    kAwaitHeaderAnswer,
    kStartFile,
    kSendFile,
    kEndBatch,
    kFinished,
  };

  YmodemSender(CommKit& kit, platform::FileSystem& files, ComPort& port, bool one_k,
               bool streaming);

  TransferSession& session() { return engine_.session(); }
  StepResult Step();
  // Readies a batch: the first step starts with the handshake.
  void Restart();

 private:
  StepResult HandleHandshake();
  StepResult HandleAwaitStart();
  StepResult HandleNextFile();
  StepResult HandleSendHeader();
  StepResult HandleAwaitHeaderDrained();
  StepResult HandleAwaitHeaderAnswer();
  StepResult HandleStartFile();
  StepResult HandleSendFile();
  StepResult HandleEndBatch();
  StepResult HandleFinished();
  using Handler = StepResult (YmodemSender::*)();
  static const Handler kHandlers[];
  // Builds block 0 of the file just opened; returns its length (128 or 1024).
  uint16_t BuildHeader(const std::string& name);
  StepResult HeaderRefused(CommStatus code);
  // Moves to state; the step loop goes on with it at once.
  StepResult Go(State state) {
    state_ = state;
    return StepResult::kCallAgain;
  }

  XmodemSender engine_;          // the block engine, whose session is the batch's
  std::vector<uint8_t> header_;  // block 0
  std::string file_name_;        // the current file, upper-cased
  int32_t file_size_ = 0;
  bool batch_started_ = false;
  CommKit& kit_;
  ComPort& port_;
  State state_ = State::kHandshake;
  CommStatus code_ = status::kOk;
  CommStatus open_failure_ = status::kOk;  // the last file that could not be opened
  uint16_t attempts_ = 0;
  uint16_t header_length_ = 0;
  TickTimer wait_;
};

void InitYmodem(std::unique_ptr<YmodemSender>& y, CommKit& kit, platform::FileSystem& files,
                ComPort& port, bool one_k, bool streaming);
// Sends every file the session's next-file function yields.
void YmodemSend(YmodemSender& y);
void DoneYmodem(std::unique_ptr<YmodemSender>& y);

}  // namespace comm

#endif  // COMM_YMODEM_H_
