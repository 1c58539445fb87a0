#ifndef KIT_CONFIG_H_
#define KIT_CONFIG_H_

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {
class FileSystem;
}

namespace kit {

// The reader every program shares for its configuration file of KEY=VALUE lines. The reader
// knows no key: each program hands it the settings records it keeps (see config_rules.h), and
// every line goes to each of them.

// The name of the configuration file taken when parameter 2 names none.
constexpr std::string_view kDefaultConfigFile = "PYX.CFG";
// Lines are read up to this length; a text value is kept up to it when its key sets no limit.
constexpr size_t kConfigLineMax = 255;

// Where the settings of a file go: each line's key, upper-cased, and its value as written.
using SettingSink = std::function<void(std::string_view key, std::string_view value)>;

// Where a program's configuration came from.
struct ConfigSource {
  std::string file_name;           // the file actually read
  bool from_command_line = false;  // its name came from parameter 2
};

// Splits a line at the first "=" found at position 2 or later: the key before, the value after.
// A line without such an "=" is all key with an empty value.
void SplitSetting(std::string_view line, std::string* key, std::string* value);

// Hands one line of a configuration file to sink: its key upper-cased, its value as written.
void ApplyLine(std::string_view line, const SettingSink& sink);

// Every line to each of the settings records, through their own ApplySetting(settings, key,
// value) (keys that are not theirs are ignored).
template <typename... Settings>
SettingSink SinkInto(Settings&... settings) {
  return [&settings...](std::string_view key, std::string_view value) {
    (ApplySetting(settings, key, value), ...);
  };
}

// One line to each of the settings records.
template <typename... Settings>
void ApplyLineTo(std::string_view line, Settings&... settings) {
  ApplyLine(line, SinkInto(settings...));
}

// A fresh settings record with the lines applied in order (a setting's text as it would stand in
// a file).
template <typename Settings>
Settings SettingsOfLines(std::initializer_list<std::string_view> lines) {
  Settings settings;
  for (std::string_view line : lines) ApplyLineTo(line, settings);
  return settings;
}

// The file parameter 2 names, or PYX.CFG when it is empty or names no file.
ConfigSource ChooseConfigFile(platform::FileSystem& files, std::string_view parameter2);

// Hands every line of the file to sink. Raises a run-time error with the file error's code
// when the file cannot be opened or read.
void ReadConfigFile(platform::FileSystem& files, std::string_view name, const SettingSink& sink);

// Reads the configuration as every program does first: parameter 2 names the file, or when it is
// empty or missing, PYX.CFG. Says "Opening Configuration File: " and the name through say, then
// hands every line to sink. Raises a run-time error with the file error's code when PYX.CFG
// cannot be read.
ConfigSource ReadConfig(platform::FileSystem& files, std::string_view parameter2,
                        const SettingSink& sink,
                        const std::function<void(const std::string&)>& say);

}  // namespace kit

#endif  // KIT_CONFIG_H_
