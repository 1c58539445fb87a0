/*
 * Runs display files through a test door and compares the exact text sent to the caller.
 */
#include "pyxpl/display_blocks.h"

#include <gtest/gtest.h>

#include "kit/door_test_support.h"

namespace pyxpl {
namespace {

TEST(DisplayBlocks, PiecesEndAtCarriageReturnsAndDropLineFeeds) {
  kit::testing::TestDoor t;
  t.PlainCaller();
  t.host.WriteFile("DISP/SHOW.BBS", "one\r\n\ntwo\rlast");
  ShowDisplayFileInBlocks(t.door, "SHOW");
  EXPECT_EQ(t.Sent(), "one\r\ntwo\r\nlast");
}

TEST(DisplayBlocks, ABlockWithoutACarriageReturnHasNoLineEndAndPiecesAreCut) {
  kit::testing::TestDoor t;
  t.PlainCaller();
  t.host.WriteFile("LONG.BBS", std::string(1030, 'x') + "\r\n");
  ShowDisplayFileInBlocks(t.door, "LONG");
  // The first block sends 255 of its 1024 characters without a line end; the second starts at 1024
  // with the last 6.
  EXPECT_EQ(t.Sent(), std::string(255, 'x') + std::string(6, 'x') + "\r\n");
  ShowDisplayFileInBlocks(t.door, "MISSING");
  EXPECT_EQ(t.Sent(), "");
}

}  // namespace
}  // namespace pyxpl
