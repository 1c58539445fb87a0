#ifndef KIT_ERROR_EXIT_H_
#define KIT_ERROR_EXIT_H_

#include <string>

#include "platform/exit_chain.h"

namespace kit {

struct Door;

// "Error Type <code> at <place>", as the caller and the console see it.
std::string ErrorReportText(const platform::RunTimeError& error);
// "Error Type <code> at: ", the log entry's text before the place.
std::string ErrorLogText(const platform::RunTimeError& error);

// The exit handlers of the kit's units and of the door, each installed by its unit at start-up.
// On a pending error the first that runs reports it (where its unit can) and clears it.
void InstallUtilitiesExit(Door& door);
void InstallLogExit(Door& door);
void InstallPortExit(Door& door);
void InstallPromptFileExit(Door& door);
void InstallDoorExit(Door& door);

}  // namespace kit

#endif  // KIT_ERROR_EXIT_H_
