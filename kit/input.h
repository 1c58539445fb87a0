#ifndef KIT_INPUT_H_
#define KIT_INPUT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/session_state.h"

namespace kit {

class Door;

// What one key did to the field being edited.
enum class EditResult {
  kNone,    // edited, refused or ignored: the caller stays in the field
  kSubmit,  // ENTER: the flow validates the edit buffer
  kBack,    // ESC on an empty field that may be left
};

// Key codes the editor and the one-key prompts act on.
namespace key {
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEscape = 27;
}  // namespace key

// The character a field kind stores for a typed character (after its transformation), or
// nothing when the kind refuses it. all_caps is the ALLCAPS setting being "Y".
std::optional<char> FieldCharacter(FieldKind kind, uint8_t c, bool all_caps);

// A telephone number's digits as shown: "-" after the third and the sixth digit when more follow.
std::string PhoneShown(std::string_view digits);

// Starts editing a question: the edit buffer takes the answer (cut to max), then shows the field
// (picture mode: a highlighted box of max characters, two more for a telephone number, at position;
// plain mode: the input prompt) and the current answer in it.
void StartField(Door& door, std::string_view answer, uint8_t max, ScreenPosition position,
                FieldKind kind = FieldKind::kTextField, FieldOptions options = {});
// Makes the field the one being edited as StartField does, but shows nothing: the flow has
// shown its own prompt (and the answer, when it is not empty).
void TakeField(Door& door, std::string_view answer, uint8_t max, ScreenPosition position = {},
               FieldKind kind = FieldKind::kTextField, FieldOptions options = {});

// Applies one key to the field: backspace, ESC, ENTER or a character the field takes (echoed on
// both screens). ESC and ENTER where the field options forbid them sound the alert.
EditResult EditKey(Door& door, uint8_t key);

// One entry of a one-key menu: the key (a capital letter or a digit) and the word shown when it
// is chosen (a digit's word is the digit itself).
struct ChoiceOption {
  char key;
  std::string word;
};

// Starts a one-key prompt: nothing is chosen.
void StartChoice(Door& door);
// Applies one key to a one-key menu: a listed letter (either case) or digit replaces the word of
// the previous choice by its own; ENTER confirms the choice and returns its key (ignored while
// nothing is chosen). Other keys are ignored.
std::optional<char> AskChoice(Door& door, std::span<const ChoiceOption> options, uint8_t key);
// The yes/no prompt: Y and N show the prompt file's words for yes and no; ENTER returns the
// answer once one is chosen.
std::optional<bool> AskYesNo(Door& door, uint8_t key);

}  // namespace kit

#endif  // KIT_INPUT_H_
