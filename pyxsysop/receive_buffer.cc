/*
 * Stores and searches received text in upper case.
 */
#include "pyxsysop/receive_buffer.h"

#include "kit/text.h"
#include "platform/letter_case.h"

namespace pyxsysop {

void ReceiveBuffer::Add(uint8_t c) {
  // At 16384 characters, 4096 go first, leaving 12289 after the push.
  if (text_.size() >= kCapacity) text_.erase(0, kCapacity / 4);
  text_.push_back(platform::Upper(static_cast<char>(c)));
}

bool ReceiveBuffer::ContainsText(std::string_view pattern) const {
  return text_.find(kit::UpperCase(pattern)) != std::string::npos;
}

}  // namespace pyxsysop
