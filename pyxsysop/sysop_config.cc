#include "pyxsysop/sysop_config.h"

#include "kit/config_rules.h"
#include "kit/text.h"

namespace pyxsysop {

namespace {

using kit::CustomKey;
using kit::Int16Key;
using kit::kConfigLineMax;
using kit::KeyRule;
using kit::Store;
using kit::TextKey;

constexpr size_t kModemCommandMax = 40;
constexpr int kModemFields = 7;

void StoreModemField(ModemEntry& entry, int field, std::string_view text) {
  switch (field) {
    case 1:
      entry.modem_port = static_cast<uint8_t>(kit::ParseInteger(text));
      break;
    case 2:
      entry.modem_speed = kit::ParseInteger(text);
      break;
    case 3:
      entry.modem_flag = !text.empty() && text[0] == 'Y';
      break;
    case 4:
      entry.modem_irq = static_cast<uint8_t>(kit::ParseInteger(text));
      break;
    case 5:
      entry.modem_base = kit::ParseInteger(text);
      break;
    case 6:
      entry.modem_init = kit::Cut(kit::UpperCase(kit::TrimLeft(text)), kModemCommandMax);
      break;
    case 7:
      entry.modem_dial = kit::Cut(kit::UpperCase(kit::TrimLeft(text)), kModemCommandMax);
      break;
  }
}

void StoreModem(SysopConfig& config, std::string_view value) {
  for (ModemEntry& entry : config.modems) {
    if (entry.modem_port == 0) {
      entry = ParseModemEntry(value);
      return;
    }
  }
}

void StoreDialName(SysopConfig& config, std::string_view value) {
  config.dial_names.push_back(kit::StoredText(Store::kAsWritten, kConfigLineMax, value));
}

const KeyRule<SysopConfig> kKeys[] = {
    TextKey("ACCOUNTNAME", Store::kUpper, kConfigLineMax, &SysopConfig::account_name),
    Int16Key("REDIALTRIES", &SysopConfig::redial_tries),
    Int16Key("REDIALDELAY", &SysopConfig::redial_delay),
    TextKey("PACKER", Store::kUpper, kConfigLineMax, &SysopConfig::packer),
    TextKey("CMDLINE", Store::kUpper, kConfigLineMax, &SysopConfig::cmd_line),
    CustomKey("MODEM", &StoreModem),
    CustomKey("DIALNAME", &StoreDialName),
    TextKey("SFTPURL", Store::kAsWritten, kConfigLineMax, &SysopConfig::sftp_url),
    TextKey("SFTPKEY", Store::kAsWritten, kConfigLineMax, &SysopConfig::sftp_key),
    TextKey("SFTPKNOWNHOSTS", Store::kAsWritten, kConfigLineMax, &SysopConfig::sftp_known_hosts),
    Int16Key("SFTPTIMEOUT", &SysopConfig::sftp_timeout),
};

}  // namespace

void ApplySetting(SysopConfig& config, std::string_view key, std::string_view value) {
  kit::ApplyRules(kKeys, config, key, value, config.merchant);
}

ModemEntry ParseModemEntry(std::string_view value) {
  ModemEntry entry;
  int field = 1;
  while (field <= kModemFields) {
    size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
      if (!value.empty()) StoreModemField(entry, field, value);
      break;
    }
    StoreModemField(entry, field++, value.substr(0, comma));
    value.remove_prefix(comma + 1);
  }
  return entry;
}

}  // namespace pyxsysop
