// Several processes appending to one table at once, and a process killed while appending. The
// children run on the host's clock: the lock retries must take real time for the others to
// finish their appends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fake_host.h"
#include "platform/files_posix.h"
#include "table/table_store.h"
#include "table/table_test_support.h"

namespace table {
namespace {

using testing::HeaderCount;

constexpr const char* kTable = "SHARED";
constexpr const char* kTableFile = "SHARED.DBF";
constexpr int kProcesses = 8;
constexpr int kRecordsEach = 200;
constexpr size_t kCheckWidth = 40;

// Exit codes of a child beyond 0.
constexpr int kChildRunTimeError = 1;
constexpr int kChildUnknownFailure = 2;

// What a record of node n, sequence s holds in CHECK: recognisable in every byte, so a record
// torn by a concurrent write shows.
std::string CheckText(int node, int seq) {
  char head[16];
  std::snprintf(head, sizeof head, "%02d-%04d-", node, seq);
  std::string text(head);
  text.resize(kCheckWidth, static_cast<char>('A' + node));
  return text;
}

TableCreator SharedTableCreator(platform::FileSystem& files, platform::Clock& clock) {
  TableCreator creator(files, clock, kTable);
  creator.AddField("TRANS_ID", 'N', 6, 0);
  creator.AddField("NODE", 'N', 2, 0);
  creator.AddField("SEQ", 'N', 4, 0);
  creator.AddField("CHECK", 'C', kCheckWidth, 0);
  return creator;
}

void CreateSharedTable(platform::FakeHost& host) {
  SharedTableCreator(host.files(), host.clock()).FinishTable();
}

// Stores one record the door's way: open, number under the append lock, close.
void StoreOne(TableStore& store, int node, int seq) {
  store.UseTable(kTable);
  store.AppendRecordWith([&] {
    store.GoBottom();
    double id = store.GetNumber("TRANS_ID") + 1;
    store.BlankRecord();
    store.PutNumber("TRANS_ID", id);
    store.PutNumber("NODE", node);
    store.PutNumber("SEQ", seq);
    store.PutField("CHECK", CheckText(node, seq));
  });
  store.CloseTables();
}

// The body of a child process: appends count records, writing a byte to ready_fd (when not
// -1) after the first ready_after. With ensure, each store first makes the table whole, as a
// door does that may be the first of the day. Returns the child's exit code.
int AppendInChild(const std::string& dir, int node, int count, int ready_fd = -1,
                  int ready_after = 0, bool ensure = false) {
  platform::PosixFileSystem files(dir);
  platform::HostClock clock;
  TableStore store(files, clock);
  try {
    for (int seq = 0; seq < count; ++seq) {
      if (ensure) SharedTableCreator(files, clock).EnsureTable();
      StoreOne(store, node, seq);
      if (ready_fd >= 0 && seq + 1 == ready_after) {
        char ready = 1;
        if (write(ready_fd, &ready, 1) != 1) return kChildUnknownFailure;
      }
    }
  } catch (const platform::RunTimeError& error) {
    std::fprintf(stderr, "node %d: %s\n", node, error.what());
    return kChildRunTimeError;
  }
  return 0;
}

pid_t ForkChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

struct StoredRecord {
  int id;
  int node;
  int seq;
};

// Reads every record and checks that each is whole; the header count must equal the number of
// records in the file.
std::vector<StoredRecord> ReadWholeTable(platform::FakeHost& host) {
  std::string bytes = host.ReadFile(kTableFile);
  std::vector<StoredRecord> records;
  auto table = DbfTable::Open(host.files(), host.clock(), kTable);
  size_t expected_size =
      table->header_length() + size_t{table->record_count()} * table->record_length() + 1;
  EXPECT_EQ(bytes.size(), expected_size);
  EXPECT_EQ(static_cast<uint8_t>(bytes.back()), kEndOfFile);
  EXPECT_EQ(HeaderCount(bytes), table->record_count());
  for (uint32_t n = 1; n <= table->record_count(); ++n) {
    table->ReadRecord(n);
    StoredRecord record{static_cast<int>(table->GetNumber("TRANS_ID")),
                        static_cast<int>(table->GetNumber("NODE")),
                        static_cast<int>(table->GetNumber("SEQ"))};
    EXPECT_EQ(table->record()[0], ' ') << "record " << n;
    EXPECT_EQ(table->FieldText("CHECK"), CheckText(record.node, record.seq)) << "record " << n;
    records.push_back(record);
  }
  return records;
}

TEST(TableConcurrencyTest, ParallelAppendsKeepEveryRecordWholeAndNumbersUnique) {
  platform::FakeHost host;
  CreateSharedTable(host);
  std::vector<pid_t> children;
  children.reserve(kProcesses);
  for (int node = 0; node < kProcesses; ++node) {
    children.push_back(
        ForkChild([&, node] { return AppendInChild(host.dir(), node, kRecordsEach); }));
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  std::vector<StoredRecord> records = ReadWholeTable(host);
  ASSERT_EQ(records.size(), size_t{kProcesses * kRecordsEach});
  std::set<std::pair<int, int>> stored;
  std::vector<int> last_seq(kProcesses, -1);
  for (size_t i = 0; i < records.size(); ++i) {
    const StoredRecord& r = records[i];
    // Numbered under the lock: record n holds number n, so every number is unique.
    EXPECT_EQ(r.id, static_cast<int>(i + 1));
    ASSERT_GE(r.node, 0);
    ASSERT_LT(r.node, kProcesses);
    EXPECT_GT(r.seq, last_seq[r.node]) << "node " << r.node;
    last_seq[r.node] = r.seq;
    stored.insert({r.node, r.seq});
  }
  EXPECT_EQ(stored.size(), size_t{kProcesses * kRecordsEach});
}

TEST(TableConcurrencyTest, ProcessesThatAllFindNoTableNeverWipeAnotherOnesRecords) {
  constexpr int kRounds = 20;
  constexpr int kStoresEach = 5;
  for (int round = 0; round < kRounds; ++round) {
    platform::FakeHost host;
    std::vector<pid_t> children;
    children.reserve(kProcesses);
    for (int node = 0; node < kProcesses; ++node) {
      children.push_back(ForkChild([&, node] {
        return AppendInChild(host.dir(), node, kStoresEach, -1, 0, /*ensure=*/true);
      }));
    }
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::vector<StoredRecord> records = ReadWholeTable(host);
    ASSERT_EQ(records.size(), size_t{kProcesses * kStoresEach}) << "round " << round;
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].id, static_cast<int>(i + 1));
  }
}

TEST(TableConcurrencyTest, AProcessKilledWhileAppendingLeavesATableTheNextAppendPutsRight) {
  platform::FakeHost host;
  CreateSharedTable(host);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  constexpr int kBeforeKill = 50;
  pid_t child = ForkChild([&] {
    close(ready[0]);
    return AppendInChild(host.dir(), 1, 1000000, ready[1], kBeforeKill);
  });
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  // The table opens and counts its whole records, whatever the header says.
  TableStore store(host.files(), host.clock());
  store.UseTable(kTable);
  uint32_t whole = store.CurrentTable()->record_count();
  EXPECT_GE(whole, uint32_t{kBeforeKill});
  store.CloseTables();

  StoreOne(store, 2, 0);
  std::vector<StoredRecord> records = ReadWholeTable(host);
  ASSERT_EQ(records.size(), whole + 1);
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].id, static_cast<int>(i + 1));
  EXPECT_EQ(records.back().node, 2);
}

}  // namespace
}  // namespace table
