#ifndef PYX_INSTALLATION_CHECK_H_
#define PYX_INSTALLATION_CHECK_H_

#include <string_view>

#include "kit/config_check.h"

namespace pyx {

// The paper-check door's items of "pyx --check": its configuration, PYX.DAT, MERCHANTCODE,
// today's check table, the activity logs and the caller's lines.
void CheckInstallation(kit::ConfigCheck& check, std::string_view config_name);

}  // namespace pyx

#endif  // PYX_INSTALLATION_CHECK_H_
