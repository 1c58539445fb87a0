#ifndef COMM_ASCII_SENDER_H_
#define COMM_ASCII_SENDER_H_

// The plain-text sender: the file goes to the port as it is (or, for a UTF-8 terminal, with
// each code page 437 glyph as its UTF-8), in blocks of 60 bytes (the last one padded with 1Ah),
// with optional pauses after each character and each line.
//
//   std::unique_ptr<AsciiSender> a;
//   InitAscii(a, kit, files, *port);
//   a->session().SetFileMask("RECEIPT.1");
//   AsciiSend(*a);
//   DoneAscii(a);

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/comm_kit.h"
#include "comm/transfer_session.h"
#include "platform/files.h"

namespace comm {

class AsciiSender {
 public:
  AsciiSender(CommKit& kit, platform::FileSystem& files, ComPort& port);

  TransferSession& session() { return *session_; }

  uint16_t char_delay_ms = 0;
  uint16_t line_delay_ms = 0;
  uint8_t end_of_line = 0x0D;
  bool ctrl_z_seen = false;
  // Bytes 80h-FFh are sent as the UTF-8 of their glyph; the file itself is not changed.
  bool utf8 = false;

 private:
  std::unique_ptr<TransferSession> session_;
};

void InitAscii(std::unique_ptr<AsciiSender>& a, CommKit& kit, platform::FileSystem& files,
               ComPort& port);
// Sends the first file the session's next-file function yields.
void AsciiSend(AsciiSender& a);
void DoneAscii(std::unique_ptr<AsciiSender>& a);

}  // namespace comm

#endif  // COMM_ASCII_SENDER_H_
