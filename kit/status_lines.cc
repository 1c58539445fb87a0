#include "kit/status_lines.h"

#include "kit/door.h"

namespace kit {

std::string BuildStatusLine(Door&, int) { return std::string(79, ' '); }

void SetStatusLines(Door& door, const std::string& line1, const std::string& line2) {
  door.state.status_line1 = line1;
  door.state.status_line2 = line2;
  door.state.status_enabled = true;
}

void ClearStatusLines(Door& door) { door.state.status_enabled = false; }

}  // namespace kit
