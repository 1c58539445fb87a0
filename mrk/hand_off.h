#ifndef MRK_HAND_OFF_H_
#define MRK_HAND_OFF_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/dropfile.h"
#include "mrk/customer_account.h"
#include "platform/process.h"

namespace mrk {

// The files that hand a checkout to the payment door, all named by the node.
std::string HandOffConfigName(uint8_t node);  // MRKCFG.<node>
std::string AmountDisplayName(uint8_t node);  // MRK<node>.BBS
std::string BatchFileName(uint8_t node);      // PYX!<node>.BAT

// An answer as it may go into a configuration line: control characters (CR and LF among them)
// are dropped, so no answer can end its line and start another key.
std::string ConfigSafe(std::string_view answer);

// The lines appended to the copied configuration: the amount, the display file and the
// customer's details, each ending in CR LF.
std::string HandOffSettings(double total, uint8_t node, const CustomerAccount& account);
// The whole hand-off configuration: the configuration MRK was started with, unchanged up to the
// end of its text (a 1Ah byte; a line end added when its last line has none), then
// HandOffSettings.
std::string HandOffConfig(std::string_view copied_config, double total, uint8_t node,
                          const CustomerAccount& account);
// The amount display file: the total and an empty line.
std::string AmountDisplay(std::string_view title, double total);
// The payment door's command tail: MRK's parameter 1, the hand-off file, then MRK's parameters
// from the third on (from the second when parameter 2 did not name the configuration).
std::string PaymentCommandTail(const kit::DoorArguments& arguments, bool config_from_command_line,
                               uint8_t node);
// "@ECHO OFF" and the payment door's command line.
std::string BatchFile(std::string_view program, std::string_view command_tail);
// What the command interpreter is given: "/C PYX!<node>.BAT".
std::string InterpreterCommand(uint8_t node);

// The payment door took the money: it was started and ended normally with exit code 1.
bool PaymentSucceeded(bool started, const platform::RunResult& result);

// Does the payment door take payers outside the United States? The two doors of this suite
// do not: for them the country question is not asked.
bool PaymentDoorAsksCountry(std::string_view mrk_program);

}  // namespace mrk

#endif  // MRK_HAND_OFF_H_
