#ifndef PYXPL_INSTALLATION_CHECK_H_
#define PYXPL_INSTALLATION_CHECK_H_

#include <string_view>

#include "kit/config_check.h"

namespace pyxpl {

// The paperless door's items of "pyxpl --check": its configuration, PYX.DAT, PLMERCHANTCODE,
// today's paperless file, the activity logs and the caller's lines.
void CheckInstallation(kit::ConfigCheck& check, std::string_view config_name);

}  // namespace pyxpl

#endif  // PYXPL_INSTALLATION_CHECK_H_
