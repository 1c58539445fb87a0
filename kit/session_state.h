#ifndef KIT_SESSION_STATE_H_
#define KIT_SESSION_STATE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// How a field takes characters (see EditKey).
enum class FieldKind {
  kTextField,         // 32..126 except "@"; upper-cased under ALLCAPS
  kCityField,         // letters and the space; upper-cased under ALLCAPS
  kStateField,        // letters, always upper-cased
  kDigitField,        // digits
  kAmountField,       // digits and "."
  kPhoneField,        // digits, shown with "-" after the third and sixth
  kLicenceField,      // letters and digits, upper-cased
  kPrintableField,    // 32..126, as typed
  kNoDigitField,      // 32..126 except digits, as typed
  kDashedPhoneField,  // digits, with the "-" stored after the third and the sixth (555-123-4567)
  kKeyField,          // the keys FieldOptions::keys lists, upper-cased
};

// What ESC does in a field.
enum class EscapeRule {
  kClearOrBack,   // empties a field that holds text; leaves an empty one (EditResult::kBack)
  kClearOrAlert,  // empties a field that holds text; sounds the alert in an empty one
  kBack,          // leaves the field whatever it holds
  kIgnore,        // does nothing
};

// The longest answer the field editor holds.
constexpr uint8_t kLongestAnswer = 255;

// A place on the screen: column and row, 1-based.
struct ScreenPosition {
  uint8_t x = 1;
  uint8_t y = 1;
};

// What the flow allows for the field being edited.
struct FieldOptions {
  bool may_submit_empty = false;  // ENTER on an empty buffer submits instead of alerting
  EscapeRule escape = EscapeRule::kClearOrBack;
  std::string_view keys = {};  // what a kKeyField takes (capitals, digits, signs); must outlive it
};

// The state of a running session that the watch, the status lines, the main loop and the field
// editor share.
struct SessionState {
  // Session watch.
  uint32_t last_poll = 0;      // tick count when the poll last said the watch is due
  uint32_t last_activity = 0;  // tick count of the last key from the caller or the SysOp
  bool inactivity_warned = false;
  bool time_warned = false;

  // Status lines on rows 24 and 25 of the console.
  bool status_enabled = false;
  std::string status_line1;
  std::string status_line2;

  // Field editor: one field at a time.
  std::string edit_buffer;
  uint8_t edit_max = 0;
  ScreenPosition field_pos;
  FieldKind field_kind = FieldKind::kTextField;
  FieldOptions field_options;

  // One-key prompt: the key chosen so far (0 = none) and the length of the word shown for it.
  char choice = 0;
  size_t choice_word_length = 0;
};

}  // namespace kit

#endif  // KIT_SESSION_STATE_H_
