#ifndef KIT_PROMPT_RECORDS_H_
#define KIT_PROMPT_RECORDS_H_

#include <cstdint>

namespace kit {

// Records of the prompt file that the kit itself shows.
namespace prompt {
constexpr int16_t kInput = 7;         // the input prompt in front of a plain-mode field
constexpr int16_t kYes = 11;          // the word for yes
constexpr int16_t kNo = 12;           // the word for no
constexpr int16_t kFiveMinutes = 41;  // the five-minute warning
constexpr int16_t kTimeIsUp = 42;     // the time-is-up notice
constexpr int16_t kForcedOff = 43;    // the SysOp threw the caller out
constexpr int16_t kMorePrompt = 46;   // the paging prompt of display files
constexpr int16_t kAlert = 47;        // the alert for a refused key and the watch's warnings

// The words the doors echo for a choice key (yes and no, and the paper-check door's choices):
// each is plain text, never control characters.
constexpr int16_t kAnswerWords[] = {2, 3, kYes, kNo, 27, 28, 29, 30};
}  // namespace prompt

}  // namespace kit

#endif  // KIT_PROMPT_RECORDS_H_
