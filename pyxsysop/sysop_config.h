#ifndef PYXSYSOP_SYSOP_CONFIG_H_
#define PYXSYSOP_SYSOP_CONFIG_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/merchant_identity.h"

namespace pyxsysop {

// One modem the control center can dial with (a MODEM= line).
struct ModemEntry {
  uint8_t modem_port = 0;  // 1 = COM1; 0 = the entry is free
  int32_t modem_speed = 0;
  bool modem_flag = false;
  uint8_t modem_irq = 0;
  int32_t modem_base = 0;
  std::string modem_init;
  std::string modem_dial;
};

constexpr int kModemEntries = 32;

// The control center's own settings of the configuration file. Strings start empty and
// numbers 0; an absent key keeps that value.
struct SysopConfig {
  std::string account_name;                      // ACCOUNTNAME: the answer to the processor's board
  int16_t redial_tries = 0;                      // REDIALTRIES
  int16_t redial_delay = 0;                      // REDIALDELAY: seconds between redials
  std::string packer;                            // PACKER: the archiver program
  std::string cmd_line;                          // CMDLINE: the archiver's command line
  std::array<ModemEntry, kModemEntries> modems;  // MODEM, in the order of the lines
  // Where the modem: line dials a name or number: each DIALNAME=NAME,HOST:PORT value as
  // written, in the order of the lines.
  std::vector<std::string> dial_names;  // DIALNAME
  kit::MerchantIdentity merchant;       // the two doors' codes, shown and closed out
  // Delivery to the processor's SFTP server instead of its board, when sftp_url is set.
  std::string sftp_url;          // SFTPURL: sftp://user@host[:port]/directory/
  std::string sftp_key;          // SFTPKEY: the private key file
  std::string sftp_known_hosts;  // SFTPKNOWNHOSTS: the known_hosts file with the server's key
  int16_t sftp_timeout = 0;      // SFTPTIMEOUT: seconds for connecting and each operation
};

// Stores one setting (key upper-cased) when it is one of the control center's keys. A MODEM
// line fills the first free entry; when none is free it is ignored.
void ApplySetting(SysopConfig& config, std::string_view key, std::string_view value);

// Parses the value of a MODEM line into its entry.
ModemEntry ParseModemEntry(std::string_view value);

}  // namespace pyxsysop

#endif  // PYXSYSOP_SYSOP_CONFIG_H_
