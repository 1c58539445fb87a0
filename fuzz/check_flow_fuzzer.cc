// Caller keys into the paper-check door's questions, menus and review, from the welcome on, on
// the test host with the sample prompt texts and display files.

#include "fuzz/door_fixture.h"
#include "pyx/check_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets up the session (bit 2: a fixed amount).
  const uint8_t setup = data[0];
  kit::Door& door = fuzz::SharedDoor().NextSession(setup);
  pyx::CheckConfig config;
  config.pay_to = "Demo Board";
  config.hand_off.force_amount = (setup & 4) ? "25" : "";
  config.hand_off.force_disp = (setup & 4) ? "EDIT3" : "";

  int stored = 0;
  pyx::CheckFlow flow(door, config, [&](const pyx::CheckTransaction&) { ++stored; });
  fuzz::RunSession(
      [&] {
        flow.ResetTransaction();
        flow.Start();
      },
      flow, fuzz::Bytes(data + 1, size - 1), [&] { return flow.Finished(); });
  fuzz::Require(stored <= 1, "one check at most per session");
  return 0;
}
