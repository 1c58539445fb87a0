// DOOR.SYS and DOOR32.SYS as a BBS (or anyone who can write the node directory) leaves them:
// found and read from the test host's files, taken as the session's lines, then every session
// field derived from them. The first input byte picks the file's name, the rest is the file.

#include "fuzz/fuzz_host.h"
#include "kit/door32_sys.h"
#include "kit/dropfile.h"

namespace {

constexpr size_t kLineMax = 255;
constexpr int32_t kMonthSeconds = 31 * 24 * 60 * 60;

// The session's lines of a readable drop file; false when the door would stop on it.
bool SessionLines(const kit::DropFileLocation& drop, const kit::DropFileText& text,
                  kit::DoorSession* session) {
  if (drop.kind == kit::DropFileKind::kDoorSys) {
    session->drop_lines = kit::DoorSysLines(text.lines);
    return true;
  }
  kit::Door32Reading door32 = kit::Door32SysLines(text.lines);
  session->drop_lines = door32.lines;
  return door32.problem.empty();
}

void CheckSession(const kit::DoorSession& session) {
  for (const std::string& line : session.drop_lines) {
    fuzz::Require(line.size() <= kLineMax, "a drop-file line is cut at 255");
  }
  fuzz::Require(session.user_name.size() <= session.Line(10).size(), "the name only shrinks");
  fuzz::Require(session.page_length >= 2, "a page holds two lines at least");
  fuzz::Require(session.seconds_left >= 0 && session.seconds_left <= kMonthSeconds,
                "seconds left lie between none and a month");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  platform::FakeHost& host = fuzz::SharedHost();
  const std::string_view name = (data[0] & 1) ? kit::kDoor32SysName : kit::kDoorSysName;
  host.WriteFile("NODE/" + std::string(name), std::string(fuzz::Bytes(data + 1, size - 1)));
  fuzz::Tolerating([&] {
    kit::DropFileLocation drop = kit::FindDropFile(host.files(), "NODE");
    fuzz::Require(drop.found, "the drop file is found");
    kit::DropFileText text = kit::ReadDropFileText(host.files(), drop.path);
    if (!text.problem.empty()) return;
    kit::DoorSession session;
    if (!SessionLines(drop, text, &session)) return;
    kit::FillSessionFromLines(session, kit::Timestamp{100, 1000});
    CheckSession(session);
  });
  // The next input brings its own file; a DOOR.SYS left behind would be found first.
  fuzz::Require(host.files().Delete("NODE\\" + std::string(name)) == platform::dos::kOk,
                "the drop file is removed");
  return 0;
}
