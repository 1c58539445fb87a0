#ifndef KIT_STATUS_LINES_H_
#define KIT_STATUS_LINES_H_

#include <string>

namespace kit {

struct Door;

std::string BuildStatusLine(Door& door, int which);
void SetStatusLines(Door& door, const std::string& line1, const std::string& line2);
void ClearStatusLines(Door& door);

}  // namespace kit

#endif  // KIT_STATUS_LINES_H_
