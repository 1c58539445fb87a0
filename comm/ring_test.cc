/*
 * Checks the ring's order and counts where its positions wrap, filling rings of a few bytes and
 * reading them back through Drain, which empties the ring it is given.
 */
#include "comm/ring.h"

#include <gtest/gtest.h>

#include <string>

namespace comm {
namespace {

std::string Drain(Ring& ring) {
  std::string out;
  while (!ring.empty()) out += static_cast<char>(ring.Take());
  return out;
}

TEST(RingTest, FullAndEmptyAreToldByTheCountWhenHeadMeetsTail) {
  Ring ring;
  ASSERT_TRUE(ring.Allocate(4));
  // Four stores bring the head back to index 0, where the tail still stands, so the positions
  // alone could not tell full from empty.
  for (char c : std::string("abcd")) ring.Store(c);
  EXPECT_TRUE(ring.full());  // head is back at tail
  EXPECT_EQ(ring.free(), 0);
  EXPECT_EQ(Drain(ring), "abcd");
  EXPECT_TRUE(ring.empty());  // and again head == tail
}

TEST(RingTest, StoringAndTakingWrapAtTheEnd) {
  Ring ring;
  ASSERT_TRUE(ring.Allocate(4));
  for (char c : std::string("abc")) ring.Store(c);
  EXPECT_EQ(ring.Take(), 'a');
  EXPECT_EQ(ring.Take(), 'b');
  // Head is 3 and tail 2 here: 'd' goes to index 3, 'e' and 'f' to 0 and 1.
  for (char c : std::string("def")) ring.Store(c);  // wraps past the end
  EXPECT_EQ(ring.count(), 4);
  EXPECT_EQ(ring.PeekAt(0), 'c');
  EXPECT_EQ(ring.PeekAt(3), 'f');  // peeking wraps too
  EXPECT_EQ(Drain(ring), "cdef");
}

TEST(RingTest, BlockStoreSplitsAtTheEnd) {
  Ring ring;
  ASSERT_TRUE(ring.Allocate(8));
  const uint8_t first[] = {'1', '2', '3', '4', '5', '6'};
  ring.StoreBlock(first, 6);
  // Draining leaves head and tail at 6, which is what makes the next block split.
  EXPECT_EQ(Drain(ring), "123456");
  const uint8_t second[] = {'a', 'b', 'c', 'd', 'e'};
  ring.StoreBlock(second, 5);  // 2 bytes up to the end, 3 from the start
  EXPECT_EQ(ring.count(), 5);
  ring.Store('f');
  EXPECT_EQ(Drain(ring), "abcdef");
}

TEST(RingTest, BlockTakeSplitsAtTheEnd) {
  Ring ring;
  ASSERT_TRUE(ring.Allocate(8));
  const uint8_t first[] = {'1', '2', '3', '4', '5', '6'};
  ring.StoreBlock(first, 6);
  uint8_t out[8] = {};
  ring.TakeBlock(out, 6);
  const uint8_t second[] = {'a', 'b', 'c', 'd', 'e'};
  ring.StoreBlock(second, 5);
  ring.TakeBlock(out, 4);  // 2 bytes up to the end, 2 from the start
  EXPECT_EQ(std::string(out, out + 4), "abcd");
  EXPECT_EQ(ring.count(), 1);
  // The tail is now at 2 and the head at 3, so 'f' lands right behind 'e'.
  ring.Store('f');
  EXPECT_EQ(Drain(ring), "ef");
}

TEST(RingTest, ClearDropsWhatWaitsAndKeepsWorking) {
  Ring ring;
  ASSERT_TRUE(ring.Allocate(3));
  ring.Store('x');
  ring.Store('y');
  // Both positions stay at 2, not 0, so 'z' takes the last cell and the head wraps.
  ring.Clear();
  EXPECT_TRUE(ring.empty());
  ring.Store('z');
  EXPECT_EQ(Drain(ring), "z");
}

TEST(RingTest, ASizeWithoutStorageReportsRoom) {
  Ring ring;
  ring.SetSizeWithoutStorage(0xFFFF);
  EXPECT_EQ(ring.free(), 0xFFFF);
  EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace comm
