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

  // Pacing: a pause after each character and after each end of line. Off (no setting).
  uint16_t char_delay_ms() const { return char_delay_ms_; }
  uint16_t line_delay_ms() const { return line_delay_ms_; }
  uint8_t end_of_line() const { return end_of_line_; }
  // A Ctrl-Z in the file ended the text (when the session's option asks for that).
  bool ctrl_z_seen() const { return ctrl_z_seen_; }
  void set_ctrl_z_seen(bool seen) { ctrl_z_seen_ = seen; }
  // Bytes 80h-FFh are sent as the UTF-8 of their glyph; the file itself is not changed.
  bool text_as_utf8() const { return text_as_utf8_; }
  void set_text_as_utf8(bool utf8) { text_as_utf8_ = utf8; }

 private:
  std::unique_ptr<TransferSession> session_;
  uint16_t char_delay_ms_ = 0;
  uint16_t line_delay_ms_ = 0;
  uint8_t end_of_line_ = 0x0D;
  bool ctrl_z_seen_ = false;
  bool text_as_utf8_ = false;
};

void InitAscii(std::unique_ptr<AsciiSender>& a, CommKit& kit, platform::FileSystem& files,
               ComPort& port);
// Sends the first file the session's next-file function yields.
void AsciiSend(AsciiSender& a);
void DoneAscii(std::unique_ptr<AsciiSender>& a);

}  // namespace comm

#endif  // COMM_ASCII_SENDER_H_
