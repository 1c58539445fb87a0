/*
 * Reads the configuration into a local SysopConfig first, because the checks after it take their
 * codes, archiver and ports from there. Findings go to the caller's ConfigCheck, and nothing is
 * kept between calls.
 */
#include "pyxsysop/installation_check.h"

#include <set>
#include <string>

#include "kit/day_file_name.h"
#include "pyxsysop/close_out.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/sysop_config.h"
#include "table/dbf_format.h"

namespace pyxsysop {

void CheckInstallation(kit::ConfigCheck& check, std::string_view config_name) {
  SysopConfig config;
  check.CheckConfigFile(config_name, kit::SinkInto(config));
  check.CheckMerchantCode(kit::kMerchantCodeKey, config.merchant.merchant_code);
  check.CheckMerchantCode(kit::kPlMerchantCodeKey, config.merchant.pl_merchant_code);
  // The close-out packs into the door directory and marks what it packed there.
  check.CheckDayFile("check table", config.merchant.merchant_code, table::kTableExtension);
  check.CheckDayFile("paperless file", config.merchant.pl_merchant_code, kit::kDebitFileExtension);
  check.CheckExistingFiles(kLogFileName, {std::string(kLogFileName)});
  check.CheckProgram("archiver (PACKER)",
                     config.packer.empty() ? std::string(kDefaultArchiver) : config.packer);
  std::set<int> ports;  // each port once, however many entries dial on it
  // Port 0 is left out, so a configuration whose entries all have port 0 gets the same problem as
  // one without entries. Ports 2, 1, 2, 0 give two checks, 1 and then 2.
  for (const ModemEntry& modem : config.modems) {
    if (modem.modem_port != 0) ports.insert(modem.modem_port);
  }
  for (int port : ports) check.CheckLine(port);
  if (ports.empty()) check.Problem("MODEM", "no MODEM entry: the close-out has no line to dial on");
}

}  // namespace pyxsysop
