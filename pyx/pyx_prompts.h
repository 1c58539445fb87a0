#ifndef PYX_PYX_PROMPTS_H_
#define PYX_PYX_PROMPTS_H_

#include <cstdint>

namespace pyx {

// Records of the prompt file PYX.DAT that the check door shows (the kit's own are in
// kit/prompt_records.h).
namespace prompt {
constexpr int16_t kAccountType = 1;        // personal or business check?
constexpr int16_t kPersonalWord = 2;       // the word for "P"
constexpr int16_t kBusinessWord = 3;       // the word for "B"
constexpr int16_t kGoOn = 9;               // yes/no after the welcome
constexpr int16_t kDeclined = 14;          // after answering no to kGoOn
constexpr int16_t kQuit = 18;              // whether to quit
constexpr int16_t kFixedAmount = 20;       // under a fixed amount
constexpr int16_t kErrorLine = 22;         // holds "@SUB@" where the message goes
constexpr int16_t kEditMenu = 24;          // the edit menu's prompt
constexpr int16_t kIdentification = 26;    // licence or Social Security number?
constexpr int16_t kQuitWord = 27;          // the word for "A"
constexpr int16_t kSsnWord = 28;           // the word for "S"
constexpr int16_t kLicenceWord = 29;       // the word for "D"
constexpr int16_t kEditIdentityWord = 30;  // the word for "D" in the edit menu
constexpr int16_t kLicence = 32;           // licence prompt and label
constexpr int16_t kSsn = 33;               // Social Security number prompt and label
constexpr int16_t kReview = 37;            // is everything correct?
constexpr int16_t kFarewell = 39;          // the last line
constexpr int16_t kPressEnter = 45;        // asks for ENTER
}  // namespace prompt

}  // namespace pyx

#endif  // PYX_PYX_PROMPTS_H_
