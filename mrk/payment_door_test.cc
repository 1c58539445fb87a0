/*
 * Runs RequirePaymentDoor through a table of settings and look-up results, each on a fresh
 * TestDoor. A case with no expected text must start; the others must throw kit::ProgramHalt, give
 * the start-up exit code and put the expected text in the log.
 */
#include "mrk/payment_door.h"

#include <gtest/gtest.h>

#include "kit/door.h"
#include "kit/door_test_support.h"
#include "platform/files.h"

namespace mrk {
namespace {

// A payment door that cannot be run is found at start-up, before the caller fills a cart that
// could never be paid.
TEST(RequirePaymentDoorTest, RefusesToStartWithoutARunnablePaymentDoor) {
  struct Case {
    std::string program;
    std::string comspec;
    uint16_t locate_error;
    std::string said;  // empty: the door starts
  } cases[] = {
      {"PYX", "", platform::dos::kOk, ""},
      {"PYX", "", platform::dos::kFileNotFound,
       "MRKPROGRAM=PYX in PYX.CFG: PYX is not found in the door directory or along PATH"},
      {"/OPT/PYX/BIN/PYX /F", "", platform::dos::kFileNotFound,
       "MRKPROGRAM=/OPT/PYX/BIN/PYX /F in PYX.CFG: /OPT/PYX/BIN/PYX is not found."},
      {"PYX", "", platform::dos::kAccessDenied, "PYX cannot be run: "},
      {"", "", platform::dos::kOk, "no payment door is named"},
      {"PYX", "/bin/mycmd", platform::dos::kFileNotFound, "COMSPEC=/bin/mycmd: /bin/mycmd is"},
  };
  for (const Case& c : cases) {
    kit::testing::TestDoor t;
    t.OpenLog();
    t.door.config.config_file_name = "PYX.CFG";
    // The fake is given one look-up result per case. The empty-program case has kOk here and must
    // still be refused, which shows that a missing name is caught by itself.
    t.host.processes().locate_error = c.locate_error;
    // An empty comspec leaves the variable unset, so that MRKPROGRAM decides what is looked up.
    if (!c.comspec.empty()) t.host.env().Set("COMSPEC", c.comspec);
    OrderConfig config;
    config.mrk_program = c.program;
    if (c.said.empty()) {
      EXPECT_NO_THROW(RequirePaymentDoor(t.door, config)) << c.program;
      EXPECT_FALSE(t.door.start_up_failed());
      continue;
    }
    EXPECT_THROW(RequirePaymentDoor(t.door, config), kit::ProgramHalt) << c.program;
    EXPECT_EQ(t.door.ExitCode(), kit::kStartUpFailedExitCode);
    EXPECT_NE(t.Log().find(c.said), std::string::npos) << t.Log();
  }
}

}  // namespace
}  // namespace mrk
