#ifndef KIT_ERROR_EXIT_H_
#define KIT_ERROR_EXIT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exit_chain.h"

namespace kit {

class Door;

// "Error Type <code> at <place>", as the caller and the console see it.
std::string ErrorReportText(const platform::RunTimeError& error);
// "Error Type <code> at: ", the log entry's text before the place.
std::string ErrorLogText(const platform::RunTimeError& error);

// An orderly stop's cause in words ("carrier lost", "inactivity", "ended by a signal"); empty
// for any other code.
std::string_view StopCause(uint16_t code);
// The log entry of a session's end with its cause, "Session ended: carrier lost", to which the
// code (if any) and the full stop are added.
std::string SessionEndText(std::string_view cause);
// The cause logged when the caller's time ran out.
constexpr std::string_view kTimeLimitCause = "time limit reached";

// The exit handlers of the kit's units and of the door, each installed by its unit at start-up.
// On a pending error the first that runs reports it (where its unit can) and clears it.
void InstallUtilitiesExit(Door& door);
void InstallLogExit(Door& door);
void InstallPortExit(Door& door);
void InstallPromptFileExit(Door& door);
void InstallDoorExit(Door& door);

}  // namespace kit

#endif  // KIT_ERROR_EXIT_H_
