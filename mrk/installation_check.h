#ifndef MRK_INSTALLATION_CHECK_H_
#define MRK_INSTALLATION_CHECK_H_

#include <string_view>

#include "kit/config_check.h"

namespace mrk {

// The order entry door's items of "mrk --check": its configuration, PYX.DAT, CATALOG.MRK, the
// payment door MRKPROGRAM names (found and runnable) and that door's merchant code and day
// file, the activity and sales logs and receipts, and the caller's lines.
void CheckInstallation(kit::ConfigCheck& check, std::string_view config_name);

}  // namespace mrk

#endif  // MRK_INSTALLATION_CHECK_H_
