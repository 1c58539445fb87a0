// DOOR.SYS as a BBS (or anyone who can write the node directory) leaves it: read from the test
// host's files, then every session field derived from its lines.

#include "fuzz/fuzz_host.h"
#include "kit/dropfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::TestHost& host = fuzz::SharedHost();
  host.WriteFile("NODE/DOOR.SYS", std::string(fuzz::Bytes(data, size)));
  fuzz::Tolerating([&] {
    kit::DoorSession session;
    session.DropLines = kit::ReadDropLines(host.files(), kit::DropFilePath("NODE"));
    for (const std::string& line : session.DropLines) {
      fuzz::Require(line.size() <= 255, "a drop-file line is cut at 255");
    }
    kit::FillSessionFromLines(session, kit::Timestamp{100, 1000});
    fuzz::Require(session.UserName.size() <= session.Line(10).size(), "the name only shrinks");
  });
  return 0;
}
