#ifndef PYXSYSOP_RECEIVE_BUFFER_H_
#define PYXSYSOP_RECEIVE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pyxsysop {

// What the modem and the remote board sent since the buffer was last cleared, upper-cased, for
// matching their prompts. Bounded: once full, the oldest quarter is dropped, so the newest text
// (where a prompt just arrived) always stays.
class ReceiveBuffer {
 public:
  static constexpr size_t kCapacity = 16384;

  void Add(uint8_t c);
  void Clear() { text_.clear(); }
  size_t count() const { return text_.size(); }
  // True when the pattern, upper-cased, occurs anywhere in the buffer.
  bool ContainsText(std::string_view pattern) const;

 private:
  std::string text_;
};

}  // namespace pyxsysop

#endif  // PYXSYSOP_RECEIVE_BUFFER_H_
