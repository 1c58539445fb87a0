/*
 * Edits one answer at a time, key by key, and runs the one-key menus. StartField or TakeField puts
 * the answer, limit, place, kind and options into the door's SessionState; each EditKey call then
 * works on that buffer, echoes what changed, and tells the caller whether to stay, submit or go
 * back. Menus work alike: StartChoice clears the choice, AskChoice remembers it between keys and
 * returns it on ENTER. Since all of this lives in SessionState, a field or menu has to be started
 * before its first key.
 */
#include "kit/input.h"

#include <array>

#include "kit/door.h"
#include "kit/output.h"
#include "kit/prompt_records.h"
#include "kit/text.h"
#include "platform/letter_case.h"

namespace kit {

namespace {

constexpr std::string_view kFieldBoxColour = "@1F@";
constexpr char kPhoneDash = '-';
// A telephone number's field box holds the two dashes besides the digits.
constexpr uint8_t kPhoneDashes = 2;

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
using platform::IsDigit;
bool IsTextCharacter(uint8_t c) { return c >= 32 && c <= 126 && c != '@'; }
bool IsCityCharacter(uint8_t c) { return IsLetter(c) || c == ' '; }
bool IsAmountCharacter(uint8_t c) { return IsDigit(c) || c == '.'; }
bool IsLetterOrDigit(uint8_t c) { return IsLetter(c) || IsDigit(c); }
bool IsPrintable(uint8_t c) { return c >= 32 && c <= 126; }
bool IsPrintableNoDigit(uint8_t c) { return IsPrintable(c) && !IsDigit(c); }
// A kKeyField's keys are checked against the field's list (see Type).
bool AnyKey(uint8_t) { return true; }

enum class LetterCase { kKeep, kUpperUnderAllCaps, kUpper };

// The takes function tests the typed character before any change of case, and letter_case says how
// an accepted one is stored.
struct KindRule {
  FieldKind kind;
  bool (*takes)(uint8_t);
  LetterCase letter_case;
};
constexpr std::array<KindRule, 11> kKindRules = {{
    {FieldKind::kTextField, &IsTextCharacter, LetterCase::kUpperUnderAllCaps},
    {FieldKind::kCityField, &IsCityCharacter, LetterCase::kUpperUnderAllCaps},
    {FieldKind::kStateField, &IsLetter, LetterCase::kUpper},
    {FieldKind::kDigitField, &IsDigit, LetterCase::kKeep},
    {FieldKind::kAmountField, &IsAmountCharacter, LetterCase::kKeep},
    {FieldKind::kPhoneField, &IsDigit, LetterCase::kKeep},
    {FieldKind::kLicenceField, &IsLetterOrDigit, LetterCase::kUpper},
    {FieldKind::kPrintableField, &IsPrintable, LetterCase::kKeep},
    {FieldKind::kNoDigitField, &IsPrintableNoDigit, LetterCase::kKeep},
    {FieldKind::kDashedPhoneField, &IsDigit, LetterCase::kKeep},
    {FieldKind::kKeyField, &AnyKey, LetterCase::kUpper},
}};

const KindRule& RuleFor(FieldKind kind) {
  for (const KindRule& rule : kKindRules) {
    if (rule.kind == kind) return rule;
  }
  // A kind without a row would follow the text field's rule.
  return kKindRules[0];
}

using platform::Upper;

bool AllCaps(const Door& door) { return door.config.all_caps == "Y"; }

// There are two kinds of telephone number: this one stores digits only and adds the dashes on the
// screen, the dashed kind keeps them in the buffer.
bool IsPhone(const SessionState& state) { return state.field_kind == FieldKind::kPhoneField; }
bool IsDashedPhone(const SessionState& state) {
  return state.field_kind == FieldKind::kDashedPhoneField;
}

// A dash is shown in front of the fourth and the seventh digit.
bool DashBefore(size_t digits_so_far) { return digits_so_far == 3 || digits_so_far == 6; }
// A dashed telephone number stores its dashes: one goes in after "555" and after "555-123".
bool StoredDashBefore(size_t characters_so_far) {
  // The second position is 7, not 6, because the stored first dash counts: "555-123" has seven
  // characters.
  return characters_so_far == 3 || characters_so_far == 7;
}

std::string Shown(const SessionState& state) {
  return IsPhone(state) ? PhoneShown(state.edit_buffer) : state.edit_buffer;
}

// The empty field: the highlighted box at the field's place, or the input prompt.
void ShowEmptyField(Door& door) {
  SessionState& state = door.state;
  if (!door.picture_mode()) {
    SendText(door, door.PromptText(prompt::kInput));
    return;
  }
  size_t width = state.edit_max + (IsPhone(state) ? kPhoneDashes : 0);
  MoveCursor(door, state.field_pos.x, state.field_pos.y);
  SendText(door, std::string(kFieldBoxColour) + std::string(width, ' '));
  MoveCursor(door, state.field_pos.x, state.field_pos.y);
}

void Backspace(Door& door) {
  std::string& buffer = door.state.edit_buffer;
  if (buffer.empty()) return;
  // In the stored form a dash goes together with the digit before it: "555-" becomes "55", so the
  // dash is put in again when the fourth digit is next typed.
  if (IsDashedPhone(door.state) && buffer.size() >= 2 && buffer.back() == kPhoneDash) {
    buffer.resize(buffer.size() - 2);  // the dash and the digit before it
    EraseBack(door, 2);
    return;
  }
  // Here the dash is on the screen only: from "5551" one digit leaves the buffer, but "-1" takes
  // two places on the screen.
  bool with_dash = IsPhone(door.state) && DashBefore(buffer.size() - 1);
  buffer.pop_back();
  EraseBack(door, with_dash ? 2 : 1);
}

// kBack leaves at once and keeps the buffer. The rules after it first empty a filled field; on an
// empty one kClearOrBack leaves and the remaining case sounds the alert.
EditResult Escape(Door& door) {
  SessionState& state = door.state;
  EscapeRule rule = state.field_options.escape;
  if (rule == EscapeRule::kIgnore) return EditResult::kNone;
  if (rule == EscapeRule::kBack) return EditResult::kBack;
  if (!state.edit_buffer.empty()) {
    state.edit_buffer.clear();
    // Plain mode prints the prompt again, so the line is cleared first; picture mode paints the
    // box over the old text.
    if (!door.picture_mode()) ClearLine(door);
    ShowEmptyField(door);
    return EditResult::kNone;
  }
  if (rule == EscapeRule::kClearOrBack) return EditResult::kBack;
  SendAlert(door);
  return EditResult::kNone;
}

EditResult Enter(Door& door) {
  if (!door.state.edit_buffer.empty() || door.state.field_options.may_submit_empty) {
    return EditResult::kSubmit;
  }
  SendAlert(door);
  return EditResult::kNone;
}

void Type(Door& door, uint8_t key) {
  SessionState& state = door.state;
  // A full field drops the key silently. The refusals come before the echo is built, so a refused
  // key changes neither the buffer nor the screen.
  if (state.edit_buffer.size() >= state.edit_max) return;
  std::optional<char> c = FieldCharacter(state.field_kind, key, AllCaps(door));
  if (!c) return;
  // The character is in capitals by now, so a letter in the field's list must be a capital to
  // match.
  if (state.field_kind == FieldKind::kKeyField &&
      (*c == '\0' || state.field_options.keys.find(*c) == std::string_view::npos)) {
    return;
  }
  std::string echo;
  if (IsPhone(state) && DashBefore(state.edit_buffer.size())) echo.push_back(kPhoneDash);
  if (IsDashedPhone(state) && StoredDashBefore(state.edit_buffer.size())) {
    echo.push_back(kPhoneDash);
    state.edit_buffer.push_back(kPhoneDash);
  }
  echo.push_back(*c);
  state.edit_buffer.push_back(*c);
  SendText(door, echo);
}

}  // namespace

std::optional<char> FieldCharacter(FieldKind kind, uint8_t c, bool all_caps) {
  const KindRule& rule = RuleFor(kind);
  if (!rule.takes(c)) return std::nullopt;
  char stored = static_cast<char>(c);
  bool upper = rule.letter_case == LetterCase::kUpper ||
               (rule.letter_case == LetterCase::kUpperUnderAllCaps && all_caps);
  return upper ? Upper(stored) : stored;
}

std::string PhoneShown(std::string_view digits) {
  std::string shown;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (DashBefore(i)) shown.push_back(kPhoneDash);
    shown.push_back(digits[i]);
  }
  return shown;
}

void StartField(Door& door, std::string_view answer, uint8_t max, ScreenPosition position,
                FieldKind kind, FieldOptions options) {
  TakeField(door, answer, max, position, kind, options);
  // The box or prompt has to come first, because it leaves the cursor where the answer is then
  // written.
  ShowEmptyField(door);
  SendText(door, Shown(door.state));
}

void TakeField(Door& door, std::string_view answer, uint8_t max, ScreenPosition position,
               FieldKind kind, FieldOptions options) {
  SessionState& state = door.state;
  state.edit_buffer = Cut(answer, max);
  state.edit_max = max;
  state.field_pos = position;
  state.field_kind = kind;
  state.field_options = options;
}

EditResult EditKey(Door& door, uint8_t key) {
  switch (key) {
    case key::kBackspace:
      Backspace(door);
      return EditResult::kNone;
    case key::kEscape:
      return Escape(door);
    case key::kEnter:
      return Enter(door);
    default:
      Type(door, key);
      return EditResult::kNone;
  }
}

void StartChoice(Door& door) {
  door.state.choice = 0;
  door.state.choice_word_length = 0;
}

std::optional<char> AskChoice(Door& door, std::span<const ChoiceOption> options, uint8_t key) {
  SessionState& state = door.state;
  if (key == key::kEnter) {
    if (state.choice == 0) return std::nullopt;
    return state.choice;
  }
  // Only the key is raised to capitals, so an option with a small letter would never match.
  char wanted = Upper(static_cast<char>(key));
  for (const ChoiceOption& option : options) {
    if (option.key != wanted) continue;
    // Erases the old word by its own remembered width, before the new word's width replaces it
    // below.
    if (state.choice != 0) EraseBack(door, static_cast<int>(state.choice_word_length));
    SendText(door, option.word);
    state.choice = option.key;
    state.choice_word_length = ShownLength(option.word);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<bool> AskYesNo(Door& door, uint8_t key) {
  const std::array<ChoiceOption, 2> options = {{
      {'Y', door.PromptText(prompt::kYes)},
      {'N', door.PromptText(prompt::kNo)},
  }};
  std::optional<char> answer = AskChoice(door, options, key);
  // No answer yet is kept apart from an answer of no, which is false.
  if (!answer) return std::nullopt;
  return *answer == 'Y';
}

}  // namespace kit
