/*
 * Runs the program's own close-out on a fake host against a fake SFTP server. Archives are laid
 * out first and the server is told how to fail; then Run starts an unattended close-out, and the
 * tests compare the exit code, the log, the server's files and the archives still here. The
 * fixture's center and server live through a whole test, so tests with several runs carry their
 * state along.
 */
#include "pyxsysop/sftp_delivery.h"

#include <gtest/gtest.h>

#include "platform/fake_sftp.h"
#include "pyxsysop/sysop_test_support.h"

namespace pyxsysop {
namespace {

using platform::SftpError;

// Run adds its extra lines after these, and the tests of bad settings count on the later line
// winning for the same key.
constexpr std::string_view kConfig =
    "MERCHANTCODE=DEMO1\r\nSFTPURL=sftp://batch@drop.example:2222/in/\r\n"
    "SFTPKEY=id_batch\r\nSFTPKNOWNHOSTS=known_hosts\r\n";

class SftpDeliveryTest : public SysopFixture, public ::testing::Test {
 protected:
  // The key file has to exist or the settings are refused; known_hosts is not written, as only its
  // path is checked.
  SftpDeliveryTest() {
    center_->set_sftp(&server_);
    server_.directories.insert("/in/");
    host_.WriteFile("id_batch", "key");
  }
  // Archives a failed close-out left, each of its own bytes.
  void Archives(int count, size_t size) {
    // The fill letter follows the number, b for 1 and c for 2, so archives with swapped contents
    // would show.
    for (int i = 1; i <= count; ++i)
      host_.WriteFile(Name(i), std::string(size, static_cast<char>('a' + i)));
  }
  static std::string Name(int i) { return "C" + std::to_string(i) + "0DEMO1.ZIP"; }
  int Run(const std::string& extra = "") { return RunSysop({"/P1"}, std::string(kConfig) + extra); }

  platform::FakeSftpServer server_;
};

TEST_F(SftpDeliveryTest, EachArchiveGoesUpUnderATemporaryNameAndIsDeletedOnceRenamed) {
  // Enough for three blocks each, so the part is put together from several writes.
  Archives(2, 70000);
  EXPECT_EQ(Run(), exit_code::kNone);
  ASSERT_EQ(server_.connections.size(), 1u);
  const platform::SftpTarget& target = server_.connections[0];
  EXPECT_EQ(target.user, "batch");
  EXPECT_EQ(target.host, "drop.example");
  EXPECT_EQ(target.port, 2222);
  EXPECT_EQ(target.timeout_seconds, kDefaultSftpTimeoutSeconds);
  EXPECT_EQ(target.key_file, host_.files().HostPath("id_batch"));
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(server_.files["/in/" + Name(i)], std::string(70000, 'a' + i));
    EXPECT_FALSE(host_.FileExists(Name(i)));
    EXPECT_NE(Log().find("Sent " + Name(i) + ": 70000 bytes, CRC-32 "), std::string::npos);
  }
  EXPECT_EQ(server_.files.size(), 2u);  // no .part left
  EXPECT_NE(Screen().find("SFTP: C20DEMO1.ZIP   Bytes Transferred: 70000   Bytes remaining: 0"),
            std::string::npos);
}

TEST_F(SftpDeliveryTest, AFailedWriteKeepsThatArchiveAndTheRestAndRemovesItsPart) {
  Archives(3, 40000);
  server_.fail_after_bytes = 40000;  // every file fails at its last block...
  server_.write_failure = {SftpError::kWriteFailed, "the server could not store the data", {}};
  host_.WriteFile(Name(1), std::string(100, 'x'));  // ...but the first is small enough
  EXPECT_EQ(Run(), exit_code::kTransferFailed);
  EXPECT_FALSE(host_.FileExists(Name(1)));
  EXPECT_TRUE(host_.FileExists(Name(2)));
  EXPECT_TRUE(host_.FileExists(Name(3)));
  EXPECT_EQ(server_.files.count("/in/" + Name(2) + ".part"), 0u);
  EXPECT_EQ(server_.files.size(), 1u);
  // The third archive was never tried but carries the second one's cause, because the run gives a
  // single reason for all it leaves.
  EXPECT_NE(Log().find("Not delivered: " + Name(3) + " (the server could not store the data)"),
            std::string::npos);
}

TEST_F(SftpDeliveryTest, ASizeTheServerShowsShortIsNotDelivered) {
  Archives(1, 5000);
  // The upload itself succeeds; only the comparison before the rename can notice the missing byte.
  server_.size_shown_less = 1;
  EXPECT_EQ(Run(), exit_code::kTransferFailed);
  EXPECT_TRUE(host_.FileExists(Name(1)));
  EXPECT_TRUE(server_.files.empty());
  EXPECT_NE(Log().find("the server holds 4999 of its 5000 bytes"), std::string::npos);
}

TEST_F(SftpDeliveryTest, EscStopsTheDeliveryAndKeepsTheArchive) {
  Archives(1, 200000);
  // The key is waiting before the run starts, and 200000 bytes take seven blocks, each followed by
  // an ESC check.
  host_.keyboard().Type("\x1b");
  EXPECT_EQ(Run(), exit_code::kTransferFailed);
  EXPECT_TRUE(host_.FileExists(Name(1)));
  EXPECT_TRUE(server_.files.empty());
  EXPECT_NE(Log().find("stopped with ESC"), std::string::npos);
}

TEST_F(SftpDeliveryTest, EachRefusedConnectionEndsWithTheCodeOfItsCause) {
  struct Case {
    SftpError error;
    uint16_t code;
  } cases[] = {
      {SftpError::kNoConnection, exit_code::kNoConnection},
      {SftpError::kTimeout, exit_code::kTimeout},
      {SftpError::kLogOnRejected, exit_code::kLogOnRejected},
      {SftpError::kHostKeyUnknown, exit_code::kHostKeyNotTrusted},
      {SftpError::kHostKeyChanged, exit_code::kHostKeyNotTrusted},
      {SftpError::kBadSettings, exit_code::kConfiguration},
  };
  for (const Case& c : cases) {
    Archives(1, 100);
    // The fingerprint is shown only in the two host key cases; the others report just the detail.
    server_.connect_outcome = {c.error, "refused here", "SHA256:abc (ED25519)"};
    EXPECT_EQ(Run(), c.code) << static_cast<int>(c.error);
    EXPECT_TRUE(host_.FileExists(Name(1)));
    EXPECT_TRUE(server_.files.empty());
  }
}

TEST_F(SftpDeliveryTest, UnusableSettingsRefuseBeforeConnecting) {
  // Each line spoils one setting of kConfig. The last one's URL has neither user nor port.
  const std::string_view cases[] = {"SFTPTIMEOUT=-1\r\n", "SFTPKEY=\r\n", "SFTPKNOWNHOSTS=\r\n",
                                    "SFTPKEY=missing_key\r\n", "SFTPURL=sftp://host/in/\r\n"};
  for (std::string_view extra : cases) {
    Archives(1, 100);
    EXPECT_EQ(Run(std::string(extra)), exit_code::kConfiguration) << extra;
    // No connection on record shows that the refusal came from the settings and not from the
    // server.
    EXPECT_TRUE(server_.connections.empty()) << extra;
  }
  // A fresh center: the failed runs' recorded exit code stays with the old one.
  center_ = std::make_unique<ControlCenter>(host_.platform(), *comm_, uploader_);
  center_->set_sftp(&server_);
  EXPECT_EQ(Run("SFTPTIMEOUT=5\r\n"), exit_code::kNone) << Log();
  EXPECT_EQ(server_.connections.at(0).timeout_seconds, 5);
}

TEST_F(SftpDeliveryTest, TheMenuCloseOutDeliversWithoutChoosingAModem) {
  Archives(1, 100);
  host_.keyboard().Type("1\r");
  // Keys typed during the upload are read by its ESC check; these come after it.
  server_.renamed = [this](const std::string&) { host_.keyboard().Type("\r3\r"); };
  // A usable MODEM entry is given on purpose: the empty dialed list then shows that SFTP was
  // preferred, not that there was no line.
  EXPECT_EQ(RunSysop({}, std::string(kConfig) + "MODEM=1,2400,N,0,0,ATZ,ATDT1\r\n"),
            exit_code::kNone);
  EXPECT_EQ(server_.files.count("/in/" + Name(1)), 1u);
  EXPECT_TRUE(network_->dialed.empty());
}

}  // namespace
}  // namespace pyxsysop
