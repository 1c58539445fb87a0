// A display file shown to the caller: its lines with colour, @CLS@, @PAUSE@ and @NOPAUSE@
// markers, paged by the caller's page length and answered by the caller's keys at each paging
// prompt. The file lies in the test host's files; time passes on the virtual clock.

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/door_fixture.h"
#include "kit/display_file.h"

namespace {

constexpr size_t kKeysMax = 16;
constexpr std::string_view kGraphics[] = {"GR", "NG", "RIP"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DoorFixture& fixture = fuzz::SharedDoor();
  kit::testing::TestDoor& t = fixture.t();
  FuzzedDataProvider input(data, size);
  fixture.NextSession(0);
  t.door.session.drop_lines[20 - 1] =
      std::string(kGraphics[input.ConsumeIntegralInRange<size_t>(0, std::size(kGraphics) - 1)]);
  t.door.session.drop_lines[21 - 1] = std::to_string(input.ConsumeIntegral<uint8_t>());
  t.Restart();
  t.caller->Type(input.ConsumeRandomLengthString(kKeysMax));
  t.host.WriteFile("SHOW.BBS", input.ConsumeRemainingBytesAsString());
  fuzz::Tolerating([&] { kit::ShowDisplayFile(t.door, "SHOW"); });
  return 0;
}
