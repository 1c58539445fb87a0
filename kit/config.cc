/*
 * Turns a configuration file into calls of a sink. ReadConfig chooses the name, announces it and
 * only then reads, so the name has been said even when the open throws. Each line goes through
 * ApplyLine and SplitSetting to the sink, and no state is kept here between calls.
 */
#include "kit/config.h"

#include <memory>

#include "kit/text.h"
#include "platform/files.h"
#include "platform/run_time_error.h"

namespace kit {

void SplitSetting(std::string_view line, std::string* key, std::string* value) {
  // The search starts at index 1, so a leading "=" stays in the key: "=A=B" gives "=A" and "B",
  // while "A=B=C" gives "A" and "B=C".
  size_t eq = line.size() > 1 ? line.find('=', 1) : std::string_view::npos;
  if (eq == std::string_view::npos) {
    *key = std::string(line);
    value->clear();
    return;
  }
  *key = std::string(line.substr(0, eq));
  *value = std::string(line.substr(eq + 1));
}

void ApplyLine(std::string_view line, const SettingSink& sink) {
  std::string key, value;
  SplitSetting(line, &key, &value);
  sink(UpperCase(key), value);
}

ConfigSource ChooseConfigFile(platform::FileSystem& files, std::string_view parameter2) {
  ConfigSource source;
  source.from_command_line = !parameter2.empty() && files.Exists(parameter2);
  source.file_name =
      source.from_command_line ? std::string(parameter2) : std::string(kDefaultConfigFile);
  return source;
}

void ReadConfigFile(platform::FileSystem& files, std::string_view name, const SettingSink& sink) {
  std::unique_ptr<platform::File> file;
  uint16_t error = files.Open(name, platform::Access::kRead, platform::Share::kDenyNone, &file);
  if (error != 0) throw platform::RunTimeError(error);
  platform::TextReader reader(*file, kConfigLineMax);
  std::string line;
  while (reader.ReadLine(&line, &error)) ApplyLine(line, sink);
  // The loop ends alike at the end of the file and on a failed read; error tells them apart. Lines
  // read before a failure have already reached sink.
  if (error != 0) throw platform::RunTimeError(error);
}

ConfigSource ReadConfig(platform::FileSystem& files, std::string_view parameter2,
                        const SettingSink& sink,
                        const std::function<void(const std::string&)>& say) {
  ConfigSource source = ChooseConfigFile(files, parameter2);
  say("Opening Configuration File: " + source.file_name);
  ReadConfigFile(files, source.file_name, sink);
  return source;
}

}  // namespace kit
