/*
 * Sends a text file to the caller piece by piece. Each round seeks to a position kept here, reads
 * a block and moves on only past the piece it used, so the text behind a carriage return is read
 * again as the start of the next block. A file error leaves as a run-time error.
 */
#include "pyxpl/display_blocks.h"

#include <memory>
#include <string>

#include "kit/display_file.h"
#include "kit/door.h"
#include "kit/output.h"
#include "kit/text.h"
#include "platform/files.h"
#include "platform/run_time_error.h"

namespace pyxpl {

namespace {
constexpr size_t kPieceMax = 255;
constexpr char kCr = '\r';
constexpr char kLf = '\n';

void Check(uint16_t error) {
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}
}  // namespace

void ShowDisplayFileInBlocks(kit::Door& door, std::string_view name) {
  std::string path = kit::FindDisplayFile(door, name);
  if (path.empty()) return;
  std::unique_ptr<platform::File> file;
  Check(door.host.files->Open(path, platform::Access::kRead, platform::Share::kDenyNone, &file));
  int64_t position = 0;
  std::string block(kDisplayBlockSize, '\0');
  for (;;) {
    Check(file->Seek(position));
    size_t got = 0;
    Check(file->Read(block.data(), block.size(), &got));
    if (got == 0) return;
    std::string_view read(block.data(), got);
    size_t cr = read.find(kCr);
    bool line_end = cr != std::string_view::npos;
    std::string_view piece = line_end ? read.substr(0, cr) : read;
    position += static_cast<int64_t>(line_end ? cr + 1 : got);
    std::string shown;
    for (char c : piece) {
      if (c != kLf) shown += c;
    }
    // Characters past 255 are lost, not carried over, since position has already passed the whole
    // piece.
    kit::SendText(door, kit::Cut(shown, kPieceMax), {},
                  line_end ? kit::LineEnd::kNewLine : kit::LineEnd::kNone);
  }
}

}  // namespace pyxpl
