// Caller keys into the paperless door: the questions, the edit menu and the signature window,
// from the first screen on, on the test host with the sample prompt texts and display files. An
// agreed debit is written to the day's file in the test host's directory.

#include "fuzz/door_fixture.h"
#include "pyxpl/debit_door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kit::Door& door = fuzz::SharedDoor().NextSession(data[0]);
  pyxpl::DebitDoor flow(door);
  flow.config().merchant.pl_merchant_code = "PL123";
  flow.config().processor_address = "P.O. Box 1000, Springfield, IL 62701";
  flow.config().processor_phone = "1-800-555-0100";
  fuzz::RunSession(
      [&] {
        flow.StartUp();
        flow.PrepareSession();
        flow.ShowFirstScreen();
      },
      flow, fuzz::Bytes(data + 1, size - 1), [&] { return flow.Finished(); });
  return 0;
}
