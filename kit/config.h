#ifndef KIT_CONFIG_H_
#define KIT_CONFIG_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class FileSystem;
}

namespace kit {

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

// Every setting of the configuration file, one record for all four programs. Strings start
// empty and numbers 0; an absent key keeps that value.
struct DoorConfig {
  std::string pay_to;                            // PAYTO
  std::string ck_verify;                         // CK_VERIFY
  std::string ck_guar;                           // CK_GUAR
  std::string sub_id;                            // SUB_ID
  std::string force_amount;                      // FORCEAMOUNT
  std::string force_disp;                        // FORCEDISP
  std::string all_caps;                          // ALLCAPS
  int16_t reject_num = 0;                        // REJECTNUM
  int16_t reject_check = 0;                      // REJECTCHECK
  int16_t reject_route = 0;                      // REJECTROUTE
  int16_t reject_acct = 0;                       // REJECTACCT
  std::string account_name;                      // ACCOUNTNAME
  int16_t redial_tries = 0;                      // REDIALTRIES
  int16_t redial_delay = 0;                      // REDIALDELAY
  std::string packer;                            // PACKER
  std::string cmd_line;                          // CMDLINE
  std::string mrk_title;                         // MRKTITLE
  std::string mrk_tax_state;                     // MRKTAXSTATE
  double mrk_tax_rate = 0;                       // MRKTAXRATE
  double mrk_ship_flat = 0;                      // MRKSHIPFLAT
  double mrk_ship_pound = 0;                     // MRKSHIPPOUND
  std::array<std::string, 4> mrk_address;        // MRKADDRESS1..4
  std::string mrk_program;                       // MRKPROGRAM
  std::string temp_name;                         // TEMPNAME
  std::string temp_addr1;                        // TEMPADDR1
  std::string temp_addr2;                        // TEMPADDR2
  std::string temp_city;                         // TEMPCITY
  std::string temp_state;                        // TEMPSTATE
  std::string temp_zip;                          // TEMPZIP
  std::string temp_phone;                        // TEMPPHONE
  std::string temp_country;                      // TEMPCOUNTRY
  std::array<ModemEntry, kModemEntries> modems;  // MODEM, in the order of the lines

  // The installation's merchant identity: the 5-character codes of the two payment doors.
  std::string merchant_code;     // MERCHANTCODE (paper checks)
  std::string pl_merchant_code;  // PLMERCHANTCODE (paperless debits)
  // The processor's mailing address and information telephone number, shown by the
  // paperless door's authorization text.
  std::string processor_address;  // PROCESSORADDRESS
  std::string processor_phone;    // PROCESSORPHONE
  // Where the modem: line dials a name or number: each DIALNAME=NAME,HOST:PORT value as
  // written, in the order of the lines.
  std::vector<std::string> dial_names;  // DIALNAME

  // The caller's character set: CP437 (the default), UTF8, or AUTO (the terminal is asked at
  // start-up); CHARSET<node> (CHARSET2=UTF8) chooses for one node.
  std::string charset;                       // CHARSET
  std::map<int, std::string> node_charsets;  // CHARSET1, CHARSET2, ...

  std::string config_file_name;           // the file actually read
  bool config_from_command_line = false;  // its name came from parameter 2
};

// The name of the configuration file taken when parameter 2 names none.
constexpr std::string_view kDefaultConfigFile = "PYX.CFG";

// Splits a line at the first "=" found at position 2 or later: the key before, the value after.
// A line without such an "=" is all key with an empty value.
void SplitSetting(std::string_view line, std::string* key, std::string* value);

// Applies one line of a configuration file to config (unknown keys are ignored).
void ApplySetting(DoorConfig& config, std::string_view line);

// Parses the value of a MODEM line into its entry.
ModemEntry ParseModemEntry(std::string_view value);

// Reads the configuration as every program does first: parameter 2 names the file, or when it is
// empty or missing, PYX.CFG. Says "Opening Configuration File: " and the name through say.
// Raises a run-time error with the file error's code when PYX.CFG cannot be read.
template <typename Say>
DoorConfig ReadConfig(platform::FileSystem& files, std::string_view parameter2, Say&& say);

// The non-template part of ReadConfig: picks the name and reads the file.
std::string ChooseConfigFile(platform::FileSystem& files, std::string_view parameter2,
                             bool* from_command_line);
void ReadConfigFile(platform::FileSystem& files, DoorConfig& config);

template <typename Say>
DoorConfig ReadConfig(platform::FileSystem& files, std::string_view parameter2, Say&& say) {
  DoorConfig config;
  config.config_file_name = ChooseConfigFile(files, parameter2, &config.config_from_command_line);
  say("Opening Configuration File: " + config.config_file_name);
  ReadConfigFile(files, config);
  return config;
}

}  // namespace kit

#endif  // KIT_CONFIG_H_
