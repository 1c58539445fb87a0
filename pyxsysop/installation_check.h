#ifndef PYXSYSOP_INSTALLATION_CHECK_H_
#define PYXSYSOP_INSTALLATION_CHECK_H_

#include <string_view>

#include "kit/config_check.h"

namespace pyxsysop {

// The control center's items of "pyxsysop --check": its configuration, both merchant codes, the
// door directory and PYXSYSOP.LOG writable, the archiver found and runnable, and the line of
// each MODEM entry.
void CheckInstallation(kit::ConfigCheck& check, std::string_view config_name);

}  // namespace pyxsysop

#endif  // PYXSYSOP_INSTALLATION_CHECK_H_
