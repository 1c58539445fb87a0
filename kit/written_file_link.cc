#include "kit/written_file_link.h"

#include <memory>

#include "kit/door.h"
#include "platform/files.h"

namespace kit {

std::string LinkProblem(Door& door, std::string_view name) {
  // An open for writing is refused at a link; any other outcome is for the writer to meet.
  std::unique_ptr<platform::File> file;
  uint16_t error =
      door.host.files->Open(name, platform::Access::kReadWrite, platform::Share::kDenyNone, &file);
  if (error != platform::dos::kLinkRefused) return {};
  return std::string(name) +
         " is a symbolic link: the door writes no file through a link. Remove it (the door "
         "makes the file itself).";
}

void RefuseLinkAt(Door& door, std::string_view name) {
  std::string problem = LinkProblem(door, name);
  if (problem.empty()) return;
  door.ReportFailure(problem);
  Halt(door.session_exit_code());
}

}  // namespace kit
