#include "kit/config.h"

#include <memory>

#include "kit/text.h"
#include "platform/files.h"
#include "platform/run_time_error.h"

namespace kit {

namespace {

constexpr size_t kLineMax = 255;
constexpr size_t kModemCommandMax = 40;
constexpr int kModemFields = 7;

// How a key's value is stored.
enum class Store { kAsWritten, kUpper, kInt16, kReal };

struct KeyRule {
  std::string_view key;
  Store store;
  size_t max;  // for strings
  std::string DoorConfig::*text = nullptr;
  int16_t DoorConfig::*number = nullptr;
  double DoorConfig::*real = nullptr;
};

constexpr KeyRule Text(std::string_view key, Store store, size_t max,
                       std::string DoorConfig::*field) {
  return {key, store, max, field, nullptr, nullptr};
}
constexpr KeyRule Int16(std::string_view key, int16_t DoorConfig::*field) {
  return {key, Store::kInt16, 0, nullptr, field, nullptr};
}
constexpr KeyRule Real(std::string_view key, double DoorConfig::*field) {
  return {key, Store::kReal, 0, nullptr, nullptr, field};
}

const KeyRule kKeys[] = {
    Text("PAYTO", Store::kAsWritten, 40, &DoorConfig::pay_to),
    Text("CK_VERIFY", Store::kUpper, kLineMax, &DoorConfig::ck_verify),
    Text("CK_GUAR", Store::kUpper, kLineMax, &DoorConfig::ck_guar),
    Text("SUB_ID", Store::kUpper, 5, &DoorConfig::sub_id),
    Text("FORCEAMOUNT", Store::kUpper, 7, &DoorConfig::force_amount),
    Text("FORCEDISP", Store::kUpper, 8, &DoorConfig::force_disp),
    Text("ALLCAPS", Store::kUpper, kLineMax, &DoorConfig::all_caps),
    Int16("REJECTNUM", &DoorConfig::reject_num),
    Int16("REJECTCHECK", &DoorConfig::reject_check),
    Int16("REJECTROUTE", &DoorConfig::reject_route),
    Int16("REJECTACCT", &DoorConfig::reject_acct),
    Text("ACCOUNTNAME", Store::kUpper, kLineMax, &DoorConfig::account_name),
    Int16("REDIALTRIES", &DoorConfig::redial_tries),
    Int16("REDIALDELAY", &DoorConfig::redial_delay),
    Text("PACKER", Store::kUpper, kLineMax, &DoorConfig::packer),
    Text("CMDLINE", Store::kUpper, kLineMax, &DoorConfig::cmd_line),
    Text("MRKTITLE", Store::kAsWritten, 50, &DoorConfig::mrk_title),
    Text("MRKTAXSTATE", Store::kAsWritten, kLineMax, &DoorConfig::mrk_tax_state),
    Real("MRKTAXRATE", &DoorConfig::mrk_tax_rate),
    Real("MRKSHIPFLAT", &DoorConfig::mrk_ship_flat),
    Real("MRKSHIPPOUND", &DoorConfig::mrk_ship_pound),
    Text("MRKPROGRAM", Store::kUpper, kLineMax, &DoorConfig::mrk_program),
    Text("TEMPNAME", Store::kAsWritten, kLineMax, &DoorConfig::temp_name),
    Text("TEMPADDR1", Store::kAsWritten, kLineMax, &DoorConfig::temp_addr1),
    Text("TEMPADDR2", Store::kAsWritten, kLineMax, &DoorConfig::temp_addr2),
    Text("TEMPCITY", Store::kAsWritten, kLineMax, &DoorConfig::temp_city),
    Text("TEMPSTATE", Store::kAsWritten, kLineMax, &DoorConfig::temp_state),
    Text("TEMPZIP", Store::kAsWritten, kLineMax, &DoorConfig::temp_zip),
    Text("TEMPPHONE", Store::kAsWritten, kLineMax, &DoorConfig::temp_phone),
    Text("TEMPCOUNTRY", Store::kAsWritten, kLineMax, &DoorConfig::temp_country),
    // Kept whole, so that the start-up check sees a code that is too long.
    Text("MERCHANTCODE", Store::kUpper, kLineMax, &DoorConfig::merchant_code),
    Text("PLMERCHANTCODE", Store::kUpper, kLineMax, &DoorConfig::pl_merchant_code),
    Text("PROCESSORADDRESS", Store::kAsWritten, kLineMax, &DoorConfig::processor_address),
    Text("PROCESSORPHONE", Store::kAsWritten, kLineMax, &DoorConfig::processor_phone),
    Text("CHARSET", Store::kUpper, kLineMax, &DoorConfig::charset),
};

constexpr std::string_view kAddressKeys[] = {"MRKADDRESS1", "MRKADDRESS2", "MRKADDRESS3",
                                             "MRKADDRESS4"};
constexpr std::string_view kModemKey = "MODEM";
constexpr std::string_view kCharsetKey = "CHARSET";

// CHARSET followed by a node number: that node's character set.
void StoreNodeCharset(DoorConfig& config, std::string_view key, std::string_view value) {
  if (key.size() <= kCharsetKey.size() || !key.starts_with(kCharsetKey)) return;
  std::string_view node = key.substr(kCharsetKey.size());
  if (node.size() > 3 || node.find_first_not_of("0123456789") != std::string_view::npos) return;
  config.node_charsets[ParseInteger(node)] = UpperCase(Cut(value, kLineMax));
}
constexpr std::string_view kDialNameKey = "DIALNAME";

void StoreValue(DoorConfig& config, const KeyRule& rule, std::string_view value) {
  switch (rule.store) {
    case Store::kAsWritten:
      config.*rule.text = Cut(value, rule.max);
      break;
    case Store::kUpper:
      config.*rule.text = Cut(UpperCase(value), rule.max);
      break;
    case Store::kInt16:
      config.*rule.number = static_cast<int16_t>(ParseInteger(value));
      break;
    case Store::kReal:
      config.*rule.real = ParseReal(value);
      break;
  }
}

void StoreModemField(ModemEntry& entry, int field, std::string_view text) {
  switch (field) {
    case 1:
      entry.modem_port = static_cast<uint8_t>(ParseInteger(text));
      break;
    case 2:
      entry.modem_speed = ParseInteger(text);
      break;
    case 3:
      entry.modem_flag = !text.empty() && text[0] == 'Y';
      break;
    case 4:
      entry.modem_irq = static_cast<uint8_t>(ParseInteger(text));
      break;
    case 5:
      entry.modem_base = ParseInteger(text);
      break;
    case 6:
      entry.modem_init = Cut(UpperCase(TrimLeft(text)), kModemCommandMax);
      break;
    case 7:
      entry.modem_dial = Cut(UpperCase(TrimLeft(text)), kModemCommandMax);
      break;
  }
}

void StoreModem(DoorConfig& config, std::string_view value) {
  for (ModemEntry& entry : config.modems) {
    if (entry.modem_port == 0) {
      entry = ParseModemEntry(value);
      return;
    }
  }
}

}  // namespace

void SplitSetting(std::string_view line, std::string* key, std::string* value) {
  size_t eq = line.size() > 1 ? line.find('=', 1) : std::string_view::npos;
  if (eq == std::string_view::npos) {
    *key = std::string(line);
    value->clear();
    return;
  }
  *key = std::string(line.substr(0, eq));
  *value = std::string(line.substr(eq + 1));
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

void ApplySetting(DoorConfig& config, std::string_view line) {
  std::string key, value;
  SplitSetting(line, &key, &value);
  key = UpperCase(key);
  for (const KeyRule& rule : kKeys) {
    if (key == rule.key) StoreValue(config, rule, value);
  }
  for (size_t i = 0; i < std::size(kAddressKeys); ++i) {
    if (key == kAddressKeys[i]) config.mrk_address[i] = Cut(value, kLineMax);
  }
  if (key == kModemKey) StoreModem(config, value);
  StoreNodeCharset(config, key, value);
  if (key == kDialNameKey) config.dial_names.push_back(Cut(value, kLineMax));
}

std::string ChooseConfigFile(platform::FileSystem& files, std::string_view parameter2,
                             bool* from_command_line) {
  *from_command_line = !parameter2.empty() && files.Exists(parameter2);
  return *from_command_line ? std::string(parameter2) : std::string(kDefaultConfigFile);
}

void ReadConfigFile(platform::FileSystem& files, DoorConfig& config) {
  std::unique_ptr<platform::File> file;
  uint16_t error = files.Open(config.config_file_name, platform::Access::kRead,
                              platform::Share::kDenyNone, &file);
  if (error != 0) throw platform::RunTimeError(error);
  platform::TextReader reader(*file, kLineMax);
  std::string line;
  while (reader.ReadLine(&line, &error)) ApplySetting(config, line);
  if (error != 0) throw platform::RunTimeError(error);
}

}  // namespace kit
