#ifndef KIT_DOOR_CONFIG_H_
#define KIT_DOOR_CONFIG_H_

#include <map>
#include <string>
#include <string_view>

namespace kit {

// The settings every door shares, read by the kit at start-up. Each door reads its own keys
// into a record of its own beside this one. Strings start empty; an absent key keeps that value.
struct DoorConfig {
  std::string all_caps;  // ALLCAPS: "Y" turns typed letters of names and addresses into capitals

  // The caller's character set: CP437 (the default), UTF8, or AUTO (the terminal is asked at
  // start-up); CHARSET<node> (CHARSET2=UTF8) chooses for one node.
  std::string charset;                       // CHARSET
  std::map<int, std::string> node_charsets;  // CHARSET1, CHARSET2, ...

  std::string config_file_name;           // the file actually read
  bool config_from_command_line = false;  // its name came from parameter 2
};

// Stores one setting (key upper-cased) when it is one of the doors' shared keys.
void ApplySetting(DoorConfig& config, std::string_view key, std::string_view value);

}  // namespace kit

#endif  // KIT_DOOR_CONFIG_H_
