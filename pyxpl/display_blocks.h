#ifndef PYXPL_DISPLAY_BLOCKS_H_
#define PYXPL_DISPLAY_BLOCKS_H_

#include <string_view>

namespace kit {
class Door;
}

namespace pyxpl {

// Bytes read at a time from a display file.
constexpr size_t kDisplayBlockSize = 1024;

// Shows the display file for the name (found as the kit finds it) piece by piece: from each
// block of 1024 bytes the text up to the first carriage return is one line, line feeds dropped;
// a block without a carriage return, and the end of the file, are written without a line end.
// Nothing happens when no file exists.
void ShowDisplayFileInBlocks(kit::Door& door, std::string_view name);

}  // namespace pyxpl

#endif  // PYXPL_DISPLAY_BLOCKS_H_
