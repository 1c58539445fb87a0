/*
 * Checks the parts of a file send that protocols share: choosing files by mask, reading blocks,
 * counting progress, nesting status calls, CRCs and file times. The session tests drive a
 * TransferSession on the fixture's emulated machine, and read outcomes from return values and from
 * the kit's status word. That word is shared by kit, session and test, so a check must stay right
 * behind the call it judges. No protocol loop runs here, so the tests advance file_position
 * themselves. The CRC and file-time tests call plain functions and need no session.
 */
#include "comm/transfer_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/crc.h"
#include "comm/transfer_test_fixture.h"

namespace comm {
namespace {

class TransferSessionTest : public testing::TransferTest {
 protected:
  TransferSessionTest() {
    InitTransfer(session_, *kit_, host_.files(), *port_, 0);
    // With plain status an operating-system error arrives as its bare number, so tests can compare
    // the status word with the platform's DOS codes.
    port_->set_plain_status(true);
  }

  // Opens a file of the test directory for reading blocks.
  void OpenForSend(const std::string& name, const std::string& bytes) {
    WriteFile(name, bytes);
    session_->set_path_name(name);
    session_->OpenFileForSend();
    // A failed ASSERT leaves only this helper; the calling test would still run on.
    ASSERT_EQ(kit_->status(), 0);
    ASSERT_TRUE(session_->file_open());
  }

  // Destroyed before the base fixture closes the port and frees the kit, which keeps the rule that
  // both outlive the session.
  std::unique_ptr<TransferSession> session_;
};

TEST_F(TransferSessionTest, DefaultsOfANewSession) {
  EXPECT_EQ(session_->handshake_wait(), 182);
  EXPECT_EQ(session_->handshake_retry_limit(), 10);
  EXPECT_EQ(session_->block_length(), 128);
  EXPECT_EQ(session_->transmit_timeout(), 1092);
  EXPECT_EQ(session_->status_interval(), 91);
  // The fixture's default layer opens the port at 115200 baud, and 115200 / 10 = 11520.
  EXPECT_EQ(session_->chars_per_second(), 11520);
  EXPECT_EQ(session_->check_kind(), check_kind::kNone);
  EXPECT_EQ(ProtocolName(ProtocolKind::kXmodem1KG), "Xmodem1KG");
  EXPECT_EQ(ProtocolName(ProtocolKind::kUserProt3), "UserProt3");
}

TEST_F(TransferSessionTest, TheMaskYieldsItsFilesWithTheirDirectory) {
  // B is created before A, so the expected list shows name order and not creation order.
  WriteFile("OUT/B.TXT", "b");
  WriteFile("OUT/A.TXT", "a");
  WriteFile("OUT/C.DAT", "c");
  session_->SetFileMask("OUT\\*.TXT");
  std::vector<std::string> names;
  std::string name;
  while (session_->NextFile(name)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"OUT\\A.TXT", "OUT\\B.TXT"}));
  EXPECT_EQ(kit_->status(), 0);  // the end of the matches has no code
}

TEST_F(TransferSessionTest, MaskFailuresHaveTheirCodes) {
  struct Case {
    const char* mask;
    CommStatus status;
  } cases[] = {
      {"", status::kNoFileMask},
      {"NOTHING.*", status::kNoFileSent},
      {"NODIR\\*.*", status::kNoMaskDirectory},
  };
  for (const Case& c : cases) {
    session_->SetFileMask(c.mask);
    // Sets the first-search flag again, so each mask begins a new search instead of continuing the
    // previous one.
    session_->RestartSearch();
    std::string name;
    EXPECT_FALSE(session_->NextFile(name)) << c.mask;
    EXPECT_EQ(kit_->status(), c.status) << c.mask;
  }
}

TEST_F(TransferSessionTest, GetFileNameDropsTheDirectory) {
  session_->set_path_name("C:\\PYX\\OUT\\RECEIPT.1");
  EXPECT_EQ(session_->GetFileName(), "RECEIPT.1");
  session_->set_path_name("/srv/bbs/RECEIPT.2");
  EXPECT_EQ(session_->GetFileName(), "RECEIPT.2");
}

TEST_F(TransferSessionTest, AMissingFileIsReportedWithItsOwnNumber) {
  session_->set_path_name("ABSENT.TXT");
  session_->OpenFileForSend();
  EXPECT_EQ(kit_->status(), platform::dos::kFileNotFound);
  EXPECT_FALSE(session_->file_open());
  session_->set_path_name("");
  session_->OpenFileForSend();
  EXPECT_EQ(kit_->status(), status::kNoFileName);
}

TEST_F(TransferSessionTest, AnEmptyFileEndsAtTheFirstRead) {
  OpenForSend("EMPTY", "");
  uint8_t block[128];
  uint16_t length = 128;
  // With no data the read cuts length from 128 to 0 and fills the block with padding.
  EXPECT_TRUE(session_->ReadFileBlock(block, length));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(block[0], kPadByte);
}

TEST_F(TransferSessionTest, AFileOfWholeBlocksEndsOnItsLastBlock) {
  std::string data(2048, 'x');
  data[1024] = 'y';
  OpenForSend("TWO.K", data);
  EXPECT_EQ(session_->file_size(), 2048);
  uint8_t block[1024];
  uint16_t length = 1024;
  EXPECT_FALSE(session_->ReadFileBlock(block, length));
  EXPECT_EQ(length, 1024);
  // The reader leaves the position alone; without this step the second read would return the first
  // block again.
  session_->set_file_position(session_->file_position() + length);
  // Bytes 1024 to 2047 reach the end exactly, so the end comes with a full block and not with an
  // extra empty read.
  EXPECT_TRUE(session_->ReadFileBlock(block, length));
  EXPECT_EQ(length, 1024);
  EXPECT_EQ(block[0], 'y');
}

TEST_F(TransferSessionTest, ReadsCrossTheReadAheadBufferAndPadTheLastBlock) {
  std::string data;
  // A buffer filled from offset 0 ends at 8192, inside the ninth 1000-byte block (8000 to 8999),
  // so that block needs bytes from two fills.
  for (int i = 0; i < 20000; ++i) data += static_cast<char>(i * 7);
  OpenForSend("BIG", data);
  std::string read;
  uint8_t block[1000];
  bool end = false;
  while (!end) {
    // Length is both request and result, so it is set afresh for each read.
    uint16_t length = sizeof block;
    end = session_->ReadFileBlock(block, length);
    read.append(reinterpret_cast<char*>(block), length);
    if (end) {
      for (size_t i = length; i < sizeof block; ++i) ASSERT_EQ(block[i], kPadByte);
    }
    session_->set_file_position(session_->file_position() + length);
  }
  EXPECT_EQ(read, data);
  // Going back (a receiver's repositioning) reads the earlier bytes again.
  session_->set_file_position(100);
  uint16_t length = 10;
  // Reaching the end earlier does not stick: 100 + 10 is short of 20000, so this read returns
  // false.
  EXPECT_FALSE(session_->ReadFileBlock(block, length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 10), data.substr(100, 10));
}

TEST_F(TransferSessionTest, StatusNestsAndHidesTheHeaderReceiversCodes) {
  std::vector<std::string> calls;
  std::vector<CommStatus> seen;
  session_->SetStatusProc([&](TransferSession&, bool starting, bool ending) {
    calls.push_back(std::string(starting ? "S" : "-") + (ending ? "E" : "-"));
    seen.push_back(kit_->status());
  });
  kit_->set_status(status::kHeaderArrived);
  session_->BeginStatus();
  session_->BeginStatus();
  kit_->set_status(status::kNoHeaderYet);
  session_->ShowStatus(false, false);
  EXPECT_EQ(kit_->status(), status::kNoHeaderYet);  // put back afterwards
  kit_->set_status(status::kFileSkipped);
  session_->ShowStatus(false, false);
  session_->EndStatus();
  session_->EndStatus();
  session_->EndStatus();  // once more at 0: nothing
  // Only the outermost begin and end carry a flag; the inner pair and the two direct calls show as
  // "--". The first three calls see 0 in place of the header receiver's codes, while kFileSkipped
  // is shown unchanged until the end.
  EXPECT_EQ(calls, (std::vector<std::string>{"S-", "--", "--", "--", "--", "-E"}));
  EXPECT_EQ(seen, (std::vector<CommStatus>{0, 0, 0, status::kFileSkipped, status::kFileSkipped,
                                           status::kFileSkipped}));
}

TEST_F(TransferSessionTest, ProgressDiscountsWhatWaitsInTheOutputRing) {
  session_->set_block_length(128);
  session_->set_block_overhead(5);
  session_->set_file_size(200);
  // Two whole 128-byte blocks make 256, more than the 200-byte file, so the remainder must be held
  // at 0.
  session_->SetProgress(256, 0);
  EXPECT_EQ(session_->BytesTransferred(), 256);
  EXPECT_EQ(session_->BytesRemaining(), 0);  // never below 0
  // Each block is 128 data bytes plus 5 of framing, 133 in the ring.
  std::string blocks(3 * 133, 'z');
  kit_->WriteBlockFast(*port_, reinterpret_cast<const uint8_t*>(blocks.data()), blocks.size());
  int32_t waiting = kit_->OutputCount(*port_);
  ASSERT_GE(waiting, 128);
  // Framing is discounted once per whole 128 bytes waiting. With 133 waiting, 133 - 5 = 128 data
  // bytes are unsent and 128 count as transferred; with all 399 waiting, 399 - 15 = 384 exceeds
  // 256 and the result is held at 0.
  int32_t expected = 256 - (waiting - (waiting / 128) * 5);
  EXPECT_EQ(session_->BytesTransferred(), expected > 0 ? expected : 0);
  EXPECT_EQ(session_->BytesRemaining(), 200 - session_->BytesTransferred());
}

TEST_F(TransferSessionTest, ResetProgressKeepsTheSizeInsideARunningSend) {
  session_->set_file_size(500);
  session_->SetProgress(100, 400);
  session_->set_block_number(3);
  session_->BeginStatus();
  // At nesting level 1 the reset clears the counters but keeps the size; after EndStatus returns
  // to level 0, the same call clears the size too.
  session_->ResetProgress();
  EXPECT_EQ(session_->file_size(), 500);
  EXPECT_EQ(session_->bytes_written(), 0);
  EXPECT_EQ(session_->block_number(), 0);
  session_->EndStatus();
  session_->ResetProgress();
  EXPECT_EQ(session_->file_size(), 0);
  EXPECT_EQ(session_->bytes_left(), 0);
}

TEST_F(TransferSessionTest, FileCrc32IsTheRegisterWithoutItsFinalInversion) {
  WriteFile("CHECK", "123456789");
  EXPECT_EQ(session_->FileCrc32("CHECK", 0), ~0xCBF43926u);
  // A limit of 3 takes only "123" into the register.
  EXPECT_EQ(session_->FileCrc32("CHECK", 3), Crc32(reinterpret_cast<const uint8_t*>("123"), 3));
  session_->FileCrc32("ABSENT", 0);
  EXPECT_EQ(kit_->status(), platform::dos::kFileNotFound);  // plain: 10002 reduced
}

TEST(CrcTest, KnownCheckValues) {
  const uint8_t* check = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(Crc16(check, 9), 0x31C3);
  EXPECT_EQ(~Crc32(check, 9), 0xCBF43926u);
  uint8_t with_crc[11] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x31, 0xC3};
  // Appending the CRC high byte first brings the register to 0, which is how the fixture's
  // BlockReceiver checks a block.
  EXPECT_EQ(Crc16(with_crc, 11), 0);
  uint32_t sent = ~Crc32(check, 9);
  uint8_t with_crc32[13] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // CRC-32 goes low byte first and inverted, here 26 39 F4 CB; the register then ends at a fixed
  // residue, not 0.
  for (int i = 0; i < 4; ++i) with_crc32[9 + i] = static_cast<uint8_t>(sent >> (8 * i));
  EXPECT_EQ(Crc32(with_crc32, 13), kCrc32Residue);
}

// A block is taken eight bytes at a time: every length and start must give the byte-wise CRC.
TEST(CrcTest, BlockCrc32MatchesByteWise) {
  uint8_t data[80];
  for (size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  // Starts 0 to 7 cover each alignment of an eight-byte step.
  for (size_t start = 0; start < 8; ++start) {
    uint32_t byte_wise = 0x12345678;
    for (size_t length = 0; start + length <= sizeof(data); ++length) {
      // Here byte_wise covers exactly length bytes; at length 0 it is the starting register, which
      // must come back unchanged.
      EXPECT_EQ(Crc32(data + start, length, 0x12345678), byte_wise) << start << " " << length;
      // The guard stops the read at data[80], one past the end, on the last round.
      if (start + length < sizeof(data)) byte_wise = UpdateCrc32(byte_wise, data[start + length]);
    }
  }
}

TEST(FileTimeTest, UnixTimeAndOctalDigits) {
  // 1996-01-03 09:05:06 local.
  uint32_t dos = ((16u << 9 | 1u << 5 | 3u) << 16) | (9u << 11 | 5u << 5 | 3u);
  // DOS years count from 1980 and seconds in twos, so 16 is 1996 and 3 is second 6. The result is
  // 9498 days of 86400 seconds plus 32706 seconds.
  EXPECT_EQ(UnixFileTime(dos), 820659906u);
  EXPECT_EQ(UnixFileTime(dos, 2), 820659906u - 7200);
  EXPECT_EQ(OctalDigits(820659906u), "006072443302");
  EXPECT_EQ(OctalDigits(0), "000000000000");
  // 32 bits fill at most 11 octal digits, so even the largest value keeps a leading zero.
  EXPECT_EQ(OctalDigits(0xFFFFFFFF), "037777777777");
}

}  // namespace
}  // namespace comm
