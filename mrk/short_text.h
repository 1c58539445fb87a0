#ifndef MRK_SHORT_TEXT_H_
#define MRK_SHORT_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace mrk {

// A text of at most N characters held in place: a length byte and room for N characters, as a
// text field is stored. A catalog holds tens of thousands of them; in place, loading one is a
// copy instead of a heap allocation. A longer text assigned to it is cut to N characters.
template <size_t N>
class ShortText {
  static_assert(N <= 255, "the length is one byte");

 public:
  ShortText() = default;
  ShortText(std::string_view text) { assign(text); }  // NOLINT: reads like a std::string
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}  // NOLINT
  ShortText(const char* text) : ShortText(std::string_view(text)) {}         // NOLINT

  ShortText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ShortText& operator=(const std::string& text) { return *this = std::string_view(text); }
  ShortText& operator=(const char* text) { return *this = std::string_view(text); }

  void assign(std::string_view text) {
    length_ = static_cast<uint8_t>(std::min(text.size(), N));
    std::copy_n(text.data(), length_, chars_);
  }

  static constexpr size_t max_size() { return N; }
  size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return chars_; }
  std::string_view view() const { return {chars_, length_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT: used where text is taken

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.view() == b; }
  friend std::string operator+(std::string a, const ShortText& b) { return a.append(b.view()); }
  friend std::ostream& operator<<(std::ostream& out, const ShortText& text) {
    return out << text.view();
  }

 private:
  uint8_t length_ = 0;
  char chars_[N] = {};
};

}  // namespace mrk

#endif  // MRK_SHORT_TEXT_H_
