/*
 * Drives PosixFileSystem against a temporary host directory that is made fresh for a test and
 * deleted after it, and checks the DOS error codes, file contents, modes and directory entries
 * that come back. Test files are mostly planted and inspected with plain C++ streams and
 * std::filesystem, so a fault in the code under test cannot hide itself. Lock and share tests open
 * one file twice or fork a child that holds a range, and tests that need a file-size limit set it
 * in a forked child. The later tests go through the text reader, the pattern matcher, the DOS date
 * packing and the fault-injecting wrapper, which sits on top of the same file system.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/fake_faulty_files.h"
#include "platform/files_posix.h"
#include "platform/test_case_name.h"

namespace platform {
namespace {

using test_case::CaseName;

namespace fs = std::filesystem;

// A fresh host directory with a PosixFileSystem rooted in it.
class FilesTest : public ::testing::Test {
 protected:
  // mkdtemp overwrites the six X characters in place, so it is given the string's own writable
  // buffer. dir_ has to be set before files_ is built, because it is the root of all driveless
  // paths in the tests.
  FilesTest() {
    std::string pattern = (fs::temp_directory_path() / "filestest.XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    files_ = std::make_unique<PosixFileSystem>(dir_);
  }
  // The members of a derived fixture, such as the open files of LockTest, are already destroyed
  // here, while files_ still exists. POSIX lets a file be removed even while it is open.
  ~FilesTest() override { fs::remove_all(dir_); }

  // rel is the exact host spelling with "/" separators, and missing parent directories are made on
  // the way. An existing file is replaced. The stream is a temporary, so it is closed and the
  // bytes are visible to other opens when the statement ends.
  void Put(const std::string& rel, const std::string& bytes) {
    fs::path full = fs::path(dir_) / rel;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
  }
  // A missing file and an empty one both give "", so tests that care about the difference ask
  // fs::exists as well.
  std::string Get(const std::string& rel) const {
    std::ifstream in(fs::path(dir_) / rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Uses EXPECT because the ASSERT macros return without a value and so need a void function. A
  // failed open is recorded with its path and the test goes on.
  std::unique_ptr<File> MustOpen(std::string_view path, Access access = Access::kReadWrite,
                                 Share share = Share::kDenyNone) {
    std::unique_ptr<File> f;
    EXPECT_EQ(files_->Open(path, access, share, &f), dos::kOk) << path;
    return f;
  }
  // Reads once from the current position and takes at most 1000 bytes, which is ample for the
  // short files used here. The string is then cut to the count actually read.
  std::string ReadAll(File& f) {
    std::string s(1000, '\0');
    size_t got = 0;
    EXPECT_EQ(f.Read(s.data(), s.size(), &got), dos::kOk);
    s.resize(got);
    return s;
  }
  // The mask drops the file type bits, so the result compares directly with a mode such as 0600.
  mode_t ModeOf(const std::string& rel) const {
    struct stat st;
    EXPECT_EQ(stat((fs::path(dir_) / rel).c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  std::string dir_;
  std::unique_ptr<PosixFileSystem> files_;
};

// --- Paths -----------------------------------------------------------------------------------

struct PathCase {
  const char* path;
  // The expected result of the open; dos::kOk means that a File must come back too.
  uint16_t error;
};

// Both the directory and the file name are spelled differently on disk and in most of the paths,
// so each component has to be matched by itself. The codes keep two failures apart: a missing last
// component is kFileNotFound, a missing or unusable one before it is kPathNotFound.
TEST_F(FilesTest, OpenFindsPathsIgnoringCaseAndAnswersDosErrors) {
  Put("disp/edit3.bbs", "menu");
  Put("Data/Sub/Deep.TXT", "deep");
  const PathCase cases[] = {
      {"DISP\\EDIT3.BBS", dos::kOk},
      {"disp/Edit3.Bbs", dos::kOk},
      {"\\DISP\\EDIT3.BBS", dos::kOk},
      {".\\DISP\\.\\EDIT3.BBS", dos::kOk},
      {"DISP\\..\\DISP\\EDIT3.BBS", dos::kOk},
      {"DATA\\SUB\\DEEP.TXT", dos::kOk},
      {"DISP\\NOPE.BBS", dos::kFileNotFound},
      {"NOPE\\EDIT3.BBS", dos::kPathNotFound},
      {"DISP\\EDIT3.BBS\\X", dos::kPathNotFound},   // a file on the way is no directory
      {"C:\\DISP\\EDIT3.BBS", dos::kPathNotFound},  // no mapping for drive C
      {"DISP", dos::kAccessDenied},                 // a directory
  };
  for (const PathCase& c : cases) {
    // A new pointer for each case, so the null check below cannot be satisfied or broken by the
    // file of an earlier case.
    std::unique_ptr<File> f;
    EXPECT_EQ(files_->Open(c.path, Access::kRead, Share::kDenyNone, &f), c.error) << c.path;
    EXPECT_EQ(f != nullptr, c.error == dos::kOk) << c.path;
  }
  auto f = MustOpen("data\\sub\\deep.txt", Access::kRead);
  EXPECT_EQ(ReadAll(*f), "deep");
}

// A BBS hands its doors host paths: absolute ones, ones that climb with "..", and directories
// the door then joins its "\" and a file name to.
TEST_F(FilesTest, HostPathsAndParentDirectoriesResolve) {
  Put("bbs/node1/DOOR.SYS", "COM1:");
  // The root need not exist yet when the object is built; it is created on the next line, before
  // the first lookup.
  PosixFileSystem in_node2(dir_ + "/bbs/node2");
  fs::create_directories(dir_ + "/bbs/node2");
  const std::string absolute = dir_ + "/bbs/node1";
  const std::string paths[] = {
      absolute + "\\DOOR.SYS",   // the door's "\" after a host directory
      absolute + "/\\DOOR.SYS",  // ... after one that ends in "/"
      absolute + "/door.sys",   "..\\node1\\DOOR.SYS", "../NODE1/DOOR.SYS", "\\..\\node1\\DOOR.SYS",
  };
  // Each spelling must lead to the same file. For "\..\node1\DOOR.SYS" the leading separator
  // stands for bbs/node2, ".." climbs to bbs, and node1 is found there. HostPath must return the
  // spelling on disk with the ".." worked out, so "door.sys" comes back as "DOOR.SYS".
  for (const std::string& path : paths) {
    std::unique_ptr<File> f;
    EXPECT_EQ(in_node2.Open(path, Access::kRead, Share::kDenyNone, &f), dos::kOk) << path;
    EXPECT_EQ(in_node2.HostPath(path), absolute + "/DOOR.SYS") << path;
  }
  std::unique_ptr<File> f;
  // The directory exists and just the file is missing, while the next open fails one step earlier,
  // at the directory. The two must not be confused even though both start from a host path.
  EXPECT_EQ(in_node2.Open(absolute + "/NOPE.SYS", Access::kRead, Share::kDenyNone, &f),
            dos::kFileNotFound);
  EXPECT_EQ(in_node2.Open(dir_ + "/nowhere/DOOR.SYS", Access::kRead, Share::kDenyNone, &f),
            dos::kPathNotFound);
  EXPECT_EQ(in_node2.HostPath("/"), "/");
  EXPECT_EQ(in_node2.HostPath("/../.."), "/");  // the root is its own parent
}

// The exact spelling is tried first and the starting directory is not looked at by itself:
// neither may hide a missing or unusable directory, nor a file another node just made.
TEST_F(FilesTest, LookupsWithoutTheirOwnDirectoryLookStillAnswerRight) {
  Put("a_file", "x");
  std::unique_ptr<File> f;
  // One root does not exist and the other is a regular file. Both must count as a missing path:
  // kFileNotFound would wrongly say that the directory was there and had been searched.
  for (const std::string& root : {dir_ + "/missing", dir_ + "/a_file"}) {
    PosixFileSystem gone(root);
    EXPECT_EQ(gone.Open("X.DAT", Access::kRead, Share::kDenyNone, &f), dos::kPathNotFound) << root;
    EXPECT_EQ(gone.OpenAppend("X.DAT", Privacy::kPrivate, &f), dos::kPathNotFound) << root;
    EXPECT_FALSE(gone.Exists("X.DAT")) << root;
    std::vector<DirEntry> found;
    EXPECT_EQ(gone.Find("X.SNT", attr::kArchive, &found), dos::kPathNotFound) << root;
  }
  // These two misses come before the file is made on purpose. If a failed lookup or a directory
  // listing were remembered, the file that appears next under another letter case would stay
  // hidden.
  EXPECT_FALSE(files_->Exists("NEW.SNT"));
  EXPECT_EQ(files_->Open("NEW.SNT", Access::kRead, Share::kDenyNone, &f), dos::kFileNotFound);
  Put("new.snt", "made by another node");
  EXPECT_TRUE(files_->Exists("NEW.SNT"));
  f = MustOpen("NEW.SNT", Access::kRead);
  EXPECT_EQ(ReadAll(*f), "made by another node");
  // From here on two files differ just in letter case, which needs a host file system that tells
  // them apart.
  Put("NEW.SNT", "exact");  // the exact spelling wins over another letter case
  f = MustOpen("NEW.SNT", Access::kRead);
  EXPECT_EQ(ReadAll(*f), "exact");
  // The exact lower-case name has to win here, so the "+" lands in the older file and not in
  // NEW.SNT. Its contents are checked while the file is still open, so Write must hand its bytes
  // to the host without waiting for a close.
  ASSERT_EQ(files_->OpenAppend("new.snt", Privacy::kPrivate, &f), dos::kOk);
  ASSERT_EQ(f->Write("+", 1), dos::kOk);
  EXPECT_EQ(Get("new.snt"), "made by another node+");
  ASSERT_EQ(files_->OpenAppend("Other.Log", Privacy::kPrivate, &f), dos::kOk);
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "Other.Log"));
}

TEST_F(FilesTest, MappedDriveStartsAtItsDirectory) {
  Put("bbs/Disp/EDIT3.BBS", "menu");
  // The key is given in lower case although the paths use both "C:" and "c:", so the letter case
  // of the drive must not matter on either side. "c:disp" without a separator starts at the mapped
  // directory as well.
  PosixFileSystem mapped(dir_, {{'c', dir_ + "/bbs"}});
  std::unique_ptr<File> f;
  EXPECT_EQ(mapped.Open("C:\\DISP\\EDIT3.BBS", Access::kRead, Share::kDenyNone, &f), dos::kOk);
  EXPECT_EQ(mapped.Open("c:disp/edit3.bbs", Access::kRead, Share::kDenyNone, &f), dos::kOk);
  EXPECT_EQ(mapped.Open("D:\\DISP\\EDIT3.BBS", Access::kRead, Share::kDenyNone, &f),
            dos::kPathNotFound);
  EXPECT_EQ(mapped.HostPath("C:\\DISP\\EDIT3.BBS"), dir_ + "/bbs/Disp/EDIT3.BBS");
}

// The result shows which variables count: the name matches in either letter case and the key comes
// out upper case. Two letters after the prefix, an empty directory or an unrelated name add no
// drive.
TEST_F(FilesTest, DriveMapComesFromEnvironment) {
  Environment env;
  env.Set("PYX_DRIVE_C", "/srv/bbs");
  env.Set("pyx_drive_d", "/srv/disp");
  env.Set("PYX_DRIVE_CD", "/nowhere");
  env.Set("PYX_DRIVE_E", "");
  env.Set("PATH", "/bin");
  EXPECT_EQ(DriveMapFromEnvironment(env), (DriveMap{{'C', "/srv/bbs"}, {'D', "/srv/disp"}}));
}

TEST_F(FilesTest, CreateSpellsNewNamesAsGivenAndReusesExistingOnes) {
  Put("disp/edit3.bbs", "old contents");
  std::unique_ptr<File> f;
  // DISP is matched to the existing disp directory, but the new last component keeps the letter
  // case given here.
  ASSERT_EQ(files_->Create("DISP\\NewFile.TXT", Privacy::kPublic, &f), dos::kOk);
  ASSERT_EQ(f->Write("new", 3), dos::kOk);
  // Closes the file before its contents are read back through a separate stream.
  f.reset();
  EXPECT_EQ(Get("disp/NewFile.TXT"), "new");

  // The name matches edit3.bbs in another letter case, so that file must be cut and reused. Making
  // EDIT3.BBS beside it would leave two files that are one file to DOS.
  ASSERT_EQ(files_->Create("DISP\\EDIT3.BBS", Privacy::kPublic, &f), dos::kOk);
  int64_t size = -1;
  EXPECT_EQ(f->Size(&size), dos::kOk);
  EXPECT_EQ(size, 0);  // truncated
  f.reset();
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "disp/edit3.bbs"));
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "disp/EDIT3.BBS"));

  EXPECT_EQ(files_->Create("NODIR\\X.TXT", Privacy::kPublic, &f), dos::kPathNotFound);
  EXPECT_EQ(files_->Create("DISP", Privacy::kPublic, &f), dos::kAccessDenied);
  // For a file that does not exist yet, HostPath gives the place where it would be created. With a
  // missing directory there is no such place, and the answer is an empty string.
  EXPECT_EQ(files_->HostPath("disp\\NEWER.TXT"), dir_ + "/disp/NEWER.TXT");
  EXPECT_EQ(files_->HostPath("nodir\\NEWER.TXT"), "");
}

TEST_F(FilesTest, PrivateFilesHaveNoGroupOrWorldAccess) {
  // The mask is fixed so that the expected public mode does not depend on who runs the test: 0666
  // without the 022 bits is 0644. The old mask is put back before the checks, since it belongs to
  // the whole process.
  mode_t old_mask = umask(022);
  std::unique_ptr<File> f;
  ASSERT_EQ(files_->Create("PYXLOG.1", Privacy::kPrivate, &f), dos::kOk);
  ASSERT_EQ(files_->Create("CATALOG.MRK", Privacy::kPublic, &f), dos::kOk);
  Put("OLD.CLV", "x");
  // The mode is set by hand because the umask would have narrowed it. A mode passed to open
  // applies just to a file being created, so a private Create over this existing file has to
  // tighten the mode in a separate step to reach 0600.
  chmod((fs::path(dir_) / "OLD.CLV").c_str(), 0666);
  ASSERT_EQ(files_->Create("old.clv", Privacy::kPrivate, &f), dos::kOk);
  f.reset();
  umask(old_mask);
  EXPECT_EQ(ModeOf("PYXLOG.1"), 0600u);
  EXPECT_EQ(ModeOf("CATALOG.MRK"), 0644u);
  EXPECT_EQ(ModeOf("OLD.CLV"), 0600u);
}

// --- Reading and writing ---------------------------------------------------------------------

TEST_F(FilesTest, AppendCreatesPrivatelyNeverCutsAndEveryWriteGoesToTheEnd) {
  // Both opens stay alive at once and write in turn, so neither may rely on an end position it saw
  // earlier. After the three writes the lines stand in the order they were written, and the last
  // OpenAppend shows that opening again cuts nothing.
  std::unique_ptr<File> first, second;
  ASSERT_EQ(files_->OpenAppend("day.clv", Privacy::kPrivate, &first), dos::kOk);
  EXPECT_EQ(fs::status(fs::path(dir_) / "day.clv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(files_->OpenAppend("DAY.CLV", Privacy::kPrivate, &second), dos::kOk);
  ASSERT_EQ(first->Write("one\r\n", 5), dos::kOk);
  ASSERT_EQ(second->Write("two\r\n", 5), dos::kOk);  // its end moved under it
  ASSERT_EQ(first->Seek(0), dos::kOk);
  ASSERT_EQ(first->Write("three\r\n", 7), dos::kOk);  // a seek does not move an append
  first.reset();
  second.reset();
  ASSERT_EQ(files_->OpenAppend("day.clv", Privacy::kPrivate, &first), dos::kOk);
  EXPECT_EQ(Get("day.clv"), "one\r\ntwo\r\nthree\r\n");
}

// A disk that fills up in the middle of a line (here a file-size limit, which cuts the write
// the same way) reports the disk full and leaves the lines before it whole, without the stub.
TEST_F(FilesTest, AnAppendCutShortIsTakenBackWhole) {
  // The limit is set in a child because it applies to the whole process, and a lowered hard limit
  // cannot be raised again without privilege. The fixture's directory is shared with the child, so
  // the parent can look at the file afterwards.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process when a write passes the limit. Once it is ignored,
    // the write fails with an error that can be turned into a DOS code.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    std::unique_ptr<File> file;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
        files_->OpenAppend("day.clv", Privacy::kPrivate, &file) != dos::kOk) {
      _exit(10);
    }
    // 58 characters and CR LF make 60 bytes. The first line fits within the limit of 100; the
    // second would end at 120, so the host takes 40 bytes of it, and those must be removed again
    // to leave 60.
    std::string line(58, 'x');
    line += "\r\n";
    if (file->Write(line.data(), line.size()) != dos::kOk) _exit(11);
    // The exit code names the step that failed: 10 for setting up, 11 for the first write, 12 for
    // the second. _exit skips destructors, so the child does not delete the directory the parent
    // still needs.
    _exit(file->Write(line.data(), line.size()) == dos::kDiskFull ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Get("day.clv"), std::string(58, 'x') + "\r\n");
}

TEST_F(FilesTest, ReadWriteSeekTruncate) {
  std::unique_ptr<File> f;
  ASSERT_EQ(files_->Create("T.DAT", Privacy::kPublic, &f), dos::kOk);
  ASSERT_EQ(f->Write("0123456789", 10), dos::kOk);
  EXPECT_EQ(f->Tell(), 10);
  ASSERT_EQ(f->Seek(4), dos::kOk);
  EXPECT_EQ(ReadAll(*f), "456789");
  EXPECT_EQ(f->Seek(-1), dos::kSeekError);
  // Truncate takes no length and cuts at the current position, so this seek decides that three
  // bytes remain. The end is then looked up again and must be 3, not the former 10.
  ASSERT_EQ(f->Seek(3), dos::kOk);
  ASSERT_EQ(f->Truncate(), dos::kOk);
  ASSERT_EQ(f->SeekEnd(), dos::kOk);
  EXPECT_EQ(f->Tell(), 3);
  EXPECT_EQ(f->Commit(), dos::kOk);
  f.reset();
  EXPECT_EQ(Get("T.DAT"), "012");

  // The access chosen at open limits the File afterwards: a reader can neither write nor truncate,
  // and a writer cannot read, whatever the mode of the file on the host would allow.
  auto reader = MustOpen("t.dat", Access::kRead);
  EXPECT_EQ(reader->Write("x", 1), dos::kAccessDenied);
  EXPECT_EQ(reader->Truncate(), dos::kAccessDenied);
  auto writer = MustOpen("t.dat", Access::kWrite);
  char c;
  size_t got;
  EXPECT_EQ(writer->Read(&c, 1, &got), dos::kAccessDenied);
}

// A link planted at a name the programs write (a log, a day file, a hand-off file) would carry
// their lines into another file or cut it: every way of writing refuses it and leaves the
// target as it was; reading still goes through.
TEST_F(FilesTest, WritingNeverFollowsALinkAtTheLastComponent) {
  Put("VICTIM.TXT", "twelve bytes");
  // Two kinds of link are planted. The first leads to an existing file, which following it would
  // cut or extend; the second leads nowhere, and creating through it would make MISSING.TXT.
  fs::create_symlink(fs::path(dir_) / "VICTIM.TXT", fs::path(dir_) / "PYXLOG.1");
  fs::create_symlink(fs::path(dir_) / "MISSING.TXT", fs::path(dir_) / "RECEIPT.1");
  std::unique_ptr<File> f;
  // The lower-case name reaches the same link through the search that ignores case, so the refusal
  // must hold for names found that way as well as for exact ones.
  for (const char* name : {"PYXLOG.1", "pyxlog.1", "RECEIPT.1"}) {
    EXPECT_EQ(files_->Create(name, Privacy::kPrivate, &f), dos::kLinkRefused) << name;
    EXPECT_EQ(files_->OpenAppend(name, Privacy::kPrivate, &f), dos::kLinkRefused) << name;
    EXPECT_EQ(files_->Open(name, Access::kReadWrite, Share::kDenyNone, &f), dos::kLinkRefused)
        << name;
    EXPECT_EQ(files_->Open(name, Access::kWrite, Share::kDenyNone, &f), dos::kLinkRefused) << name;
  }
  EXPECT_EQ(Get("VICTIM.TXT"), "twelve bytes");
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "MISSING.TXT"));
  ASSERT_EQ(files_->Open("PYXLOG.1", Access::kRead, Share::kDenyNone, &f), dos::kOk);
  EXPECT_NE(DosErrorText(dos::kLinkRefused).find("symbolic link"), std::string::npos);
  // A new file is still made, and an existing one still cut, by Create.
  ASSERT_EQ(files_->Create("NEW.TXT", Privacy::kPrivate, &f), dos::kOk);
  ASSERT_EQ(f->Write("abc", 3), dos::kOk);
  ASSERT_EQ(files_->Create("NEW.TXT", Privacy::kPrivate, &f), dos::kOk);
  f.reset();
  EXPECT_EQ(Get("NEW.TXT"), "");
}

// In a forked copy of the test, under a file-size limit: room within it is set aside without
// changing the file, room beyond it is a full disk.
TEST_F(FilesTest, ReserveAnswersDiskFullBeyondTheFileSizeLimit) {
  Put("SALESLOG.1", std::string(1000, 'x'));
  constexpr int kAsExpected = 0, kWrong = 1;
  pid_t tester = fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // The file already holds 1000 bytes, so 3000 more end at 4000, within the limit of 4096, while
    // 3097 more end at 4097, one byte past it.
    rlimit limit{4096, 4096};
    std::unique_ptr<File> f;
    // The checks are joined with && so that the first failure stops the rest, and the outcome
    // leaves the child through its exit code. A failed assertion recorded in the child would not
    // reach the parent's test result.
    bool right = setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                 files_->OpenAppend("SALESLOG.1", Privacy::kPrivate, &f) == dos::kOk &&
                 f->Reserve(3000) == dos::kOk && f->Reserve(3097) == dos::kDiskFull;
    int64_t size = 0;
    right = right && f->Size(&size) == dos::kOk && size == 1000;
    _exit(right ? kAsExpected : kWrong);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tester, &status, 0), tester);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
}

TEST_F(FilesTest, ReadOnlyFilesOpenOnlyForReading) {
  Put("FIXED.DAT", "fixed");
  chmod((fs::path(dir_) / "FIXED.DAT").c_str(), 0444);
  DirEntry e;
  ASSERT_EQ(files_->Stat("FIXED.DAT", &e), dos::kOk);
  // Mode 0444 has no write permission, which shows as the read-only attribute. The archive
  // attribute is there as for other ordinary files.
  EXPECT_EQ(e.attributes, attr::kArchive | attr::kReadOnly);
  std::unique_ptr<File> f;
  EXPECT_EQ(files_->Open("FIXED.DAT", Access::kReadWrite, Share::kDenyNone, &f),
            dos::kAccessDenied);
  EXPECT_EQ(files_->Open("FIXED.DAT", Access::kWrite, Share::kDenyNone, &f), dos::kAccessDenied);
  EXPECT_EQ(files_->Create("FIXED.DAT", Privacy::kPublic, &f), dos::kAccessDenied);
  EXPECT_EQ(Get("FIXED.DAT"), "fixed");
  f = MustOpen("FIXED.DAT", Access::kRead);
  EXPECT_EQ(ReadAll(*f), "fixed");
  // POSIX grants an exclusive lock just on a descriptor that is open for writing. A DOS program
  // may lock a range in a file it opened for reading, so Lock has to succeed here as well.
  EXPECT_EQ(f->Lock(0, 4), dos::kOk);
}

// --- Byte-range locks ------------------------------------------------------------------------

class LockTest : public FilesTest {
 protected:
  // The two opens use different letter cases but must reach the same file, and they stand for two
  // DOS programs. Classic POSIX locks belong to the process and would not conflict between them.
  void SetUp() override {
    Put("TABLE.DBF", std::string(100, 'r'));
    a_ = MustOpen("TABLE.DBF");
    b_ = MustOpen("table.dbf");
  }
  std::unique_ptr<File> a_, b_;
};

// Equal to 2^30, far beyond the 100 bytes of TABLE.DBF, so ranges that start from here overlap no
// data and no lock near the start of the file.
constexpr int64_t kAppendRegion = 1073741824;

TEST_F(LockTest, ConflictBetweenTwoOpensOfOneProcessAnswersAtOnce) {
  // Covers bytes 0 to 7. A lock of one byte at 7 therefore conflicts and one starting at 8 does
  // not. A conflict must be answered without waiting: the holder is this same thread, so a waiting
  // lock would hang the test.
  ASSERT_EQ(a_->Lock(0, 8), dos::kOk);
  EXPECT_EQ(b_->Lock(0, 8), dos::kLockViolation);
  EXPECT_EQ(b_->Lock(7, 1), dos::kLockViolation);
  EXPECT_EQ(b_->Lock(8, 8), dos::kOk);  // next to it is free
  ASSERT_EQ(a_->Unlock(0, 8), dos::kOk);
  EXPECT_EQ(b_->Lock(0, 8), dos::kOk);
}

// With a size of 100 the range starts at 1073741924, where the file has no bytes. Host locks cover
// offsets and not stored data, so two opens can still exclude each other there.
TEST_F(LockTest, LockBeyondEndOfFileWorks) {
  int64_t size;
  ASSERT_EQ(a_->Size(&size), dos::kOk);
  ASSERT_EQ(a_->Lock(kAppendRegion + size, 33), dos::kOk);
  EXPECT_EQ(b_->Lock(kAppendRegion + size, 33), dos::kLockViolation);
  EXPECT_EQ(b_->Lock(0, 8), dos::kOk);  // the header is a different region
  ASSERT_EQ(a_->Unlock(kAppendRegion + size, 33), dos::kOk);
  EXPECT_EQ(b_->Lock(kAppendRegion + size, 33), dos::kOk);
}

// The host alone would not give these answers: it lets an owner lock over its own range again and
// unlock a part of it. The File must therefore keep its own record of ranges and ask for an exact
// match on unlock.
TEST_F(LockTest, OneOpenKeepsDosRulesForItsOwnRanges) {
  ASSERT_EQ(a_->Lock(0, 8), dos::kOk);
  EXPECT_EQ(a_->Lock(4, 8), dos::kLockViolation);    // overlaps its own lock
  EXPECT_EQ(a_->Unlock(0, 4), dos::kLockViolation);  // not the range it locked
  EXPECT_EQ(a_->Unlock(20, 4), dos::kLockViolation);
  EXPECT_EQ(a_->Lock(-1, 4), dos::kAccessDenied);
  // A length of zero must be turned away before it reaches the host, where it means everything
  // from the offset to the end of the file and beyond.
  EXPECT_EQ(a_->Lock(0, 0), dos::kAccessDenied);
  EXPECT_EQ(b_->Lock(0, 8), dos::kLockViolation);  // still held after the failed unlocks
}

TEST_F(LockTest, ClosingTheFileReleasesItsLocks) {
  ASSERT_EQ(a_->Lock(0, 8), dos::kOk);
  a_.reset();
  EXPECT_EQ(b_->Lock(0, 8), dos::kOk);
}

// A child process that opens a file, locks one range and holds it until released (or until
// the test ends, also by a failed assertion).
class LockingChild {
 public:
  // Two pipes keep parent and child in step. The child sends one byte on ready once it has tried
  // the lock, and then waits on done, which carries no data: closing it is the signal to leave.
  // The constructor returns after that byte, so the lock is held by then if locked() is true.
  LockingChild(const std::string& root, const char* path, int64_t offset, int64_t length) {
    int ready[2], done[2];
    // On this early return pid_ stays -1 and locked_ false, so the test sees the failure and
    // Release has nothing to wait for.
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // Without this the child would hold a writing end of the pipe it waits on, and its read
      // would not return when the parent closes the other one.
      close(done[1]);
      // The child opens the file anew. Descriptors inherited through fork share the parent's open
      // file description, and locks taken on those would not conflict with the parent's.
      PosixFileSystem own(root);
      std::unique_ptr<File> f;
      char result = 'x';
      if (own.Open(path, Access::kReadWrite, Share::kDenyNone, &f) == dos::kOk &&
          f->Lock(offset, length) == dos::kOk) {
        result = 'L';
      }
      (void)!write(ready[1], &result, 1);
      char c;
      (void)!read(done[0], &c, 1);  // returns when the parent closes its end
      // Ends the child without running the test's destructors, which would delete the directory
      // under the parent. The host closes the file and drops its lock.
      _exit(0);
    }
    // The parent gives up its own writing end, so if the child dies before reporting, the read
    // below meets the end of the pipe and locked_ stays false instead of the test hanging.
    close(ready[1]);
    close(done[0]);
    release_fd_ = done[1];
    char result = 0;
    locked_ = read(ready[0], &result, 1) == 1 && result == 'L';
    close(ready[0]);
  }
  ~LockingChild() { Release(); }
  bool locked() const { return locked_; }
  // The pipe is closed before the wait, as the child is blocked reading it and the reverse order
  // would deadlock. When waitpid returns the lock is gone. Both fields go back to -1, so the
  // destructor may call this again after an explicit call.
  void Release() {
    if (release_fd_ >= 0) close(release_fd_);
    release_fd_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool locked_ = false;
};

TEST_F(LockTest, LockHeldByAnotherProcessConflicts) {
  LockingChild child(dir_, "TABLE.DBF", kAppendRegion + 100, 33);
  ASSERT_TRUE(child.locked());
  // The child holds 33 bytes from offset 100 of the region, up to 132. The range at 200 does not
  // touch them and can be locked while the child still runs.
  EXPECT_EQ(a_->Lock(kAppendRegion + 100, 33), dos::kLockViolation);
  EXPECT_EQ(a_->Lock(kAppendRegion + 200, 33), dos::kOk);
  child.Release();
  EXPECT_EQ(b_->Lock(kAppendRegion + 100, 33), dos::kOk);  // gone with the process
}

// --- Share modes -----------------------------------------------------------------------------

struct ShareCase {
  Access first_access;
  Share first_share;
  Access second_access;
  Share second_share;
  // The expected answer to the second open; the first one must succeed in all cases.
  uint16_t error;
};

std::string OpenName(Access access, Share share) {
  // Both tables are indexed by the numeric value of the enumerator, so their order must follow
  // Access and Share. A changed order there would give the cases wrong names without failing any
  // check.
  static constexpr const char* kAccess[] = {"Read", "Write", "ReadWrite"};
  static constexpr const char* kShare[] = {"Compatibility", "DenyAll", "DenyWrite", "DenyRead",
                                           "DenyNone"};
  return std::string(kAccess[static_cast<int>(access)]) + kShare[static_cast<int>(share)];
}

// The two opens, as "ReadDenyWrite_then_WriteDenyNone".
std::string ShareName(const ShareCase& c) {
  return OpenName(c.first_access, c.first_share) + "_then_" +
         OpenName(c.second_access, c.second_share);
}

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, where it
// would otherwise show the raw bytes of the struct.
void PrintTo(const ShareCase& c, std::ostream* os) { *os << ShareName(c) << ", error " << c.error; }

class ShareTest : public FilesTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ShareTest, SecondOpenMeetsTheFirstOnesShareMode) {
  const ShareCase& c = GetParam();
  Put("SHARED.DAT", "x");
  auto first = MustOpen("SHARED.DAT", c.first_access, c.first_share);
  std::unique_ptr<File> second;
  EXPECT_EQ(files_->Open("shared.dat", c.second_access, c.second_share, &second), c.error);
  // With both files closed the same second open must succeed, which proves that a refusal came
  // from the first open alone. second is closed too, so a granted open cannot collide with its own
  // repetition.
  first.reset();
  second.reset();
  EXPECT_EQ(files_->Open("shared.dat", c.second_access, c.second_share, &second), dos::kOk);
}

// A pair passes if neither open's access meets the other's denial. Write with DenyRead and then
// Write with DenyNone is granted, since the second does not read; swapping the second access to
// Read makes it a violation.
INSTANTIATE_TEST_SUITE_P(
    Modes, ShareTest,
    ::testing::Values(
        ShareCase{Access::kReadWrite, Share::kDenyNone, Access::kReadWrite, Share::kDenyNone, 0},
        ShareCase{Access::kReadWrite, Share::kCompatibility, Access::kReadWrite, Share::kDenyNone,
                  0},
        ShareCase{Access::kRead, Share::kDenyWrite, Access::kRead, Share::kDenyNone, 0},
        ShareCase{Access::kRead, Share::kDenyWrite, Access::kWrite, Share::kDenyNone,
                  dos::kSharingViolation},
        ShareCase{Access::kRead, Share::kDenyAll, Access::kRead, Share::kDenyNone,
                  dos::kSharingViolation},
        ShareCase{Access::kWrite, Share::kDenyRead, Access::kRead, Share::kDenyNone,
                  dos::kSharingViolation},
        ShareCase{Access::kWrite, Share::kDenyRead, Access::kWrite, Share::kDenyNone, 0},
        // The second open's own denial meets the first one's access.
        ShareCase{Access::kReadWrite, Share::kDenyNone, Access::kRead, Share::kDenyWrite,
                  dos::kSharingViolation},
        ShareCase{Access::kRead, Share::kDenyNone, Access::kRead, Share::kDenyWrite, 0}),
    [](const auto& info) { return ShareName(info.param); });

// Create cuts an existing file, so the share check has to come before the cut. If the file were
// truncated while being opened, the call could still report the violation but the contents would
// be lost.
TEST_F(FilesTest, CreateLeavesAFileAnotherOpenDeniesWriting) {
  Put("LOCKED.DAT", "keep");
  auto holder = MustOpen("LOCKED.DAT", Access::kRead, Share::kDenyWrite);
  std::unique_ptr<File> f;
  EXPECT_EQ(files_->Create("LOCKED.DAT", Privacy::kPublic, &f), dos::kSharingViolation);
  EXPECT_EQ(Get("LOCKED.DAT"), "keep");
}

// --- Directory search and entries ------------------------------------------------------------

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// The case as "PYXAnyDotDBF_PYX12_DBF": "*", "?" and "." of the pattern spelt out.
std::string PatternName(const PatternCase& c) {
  // Spelling the signs out keeps the names distinct, which GoogleTest requires: "*.*", "*" and
  // "*." are all tried on README and become AnyDotAny, Any and AnyDot.
  std::string pattern;
  for (const char* p = c.pattern; *p != '\0'; ++p) {
    pattern += *p == '*' ? "Any" : *p == '?' ? "One" : *p == '.' ? "Dot" : std::string(1, *p);
  }
  return CaseName(pattern + " " + c.name);
}

void PrintTo(const PatternCase& c, std::ostream* os) {
  *os << c.pattern << (c.matches ? " matches " : " does not match ") << c.name;
}

class PatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, MatchesLikeDos) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternTest,
    ::testing::Values(
        PatternCase{"*.*", "PYX.CFG", true}, PatternCase{"*.*", "README", true},
        PatternCase{"*", "README", true}, PatternCase{"*", "PYX.CFG", false},
        PatternCase{"*.", "README", true}, PatternCase{"*.", "PYX.CFG", false},
        PatternCase{"PYX?????.DBF", "PYX12345.DBF", true},
        PatternCase{"PYX?????.DBF", "pyx12.dbf", true},  // ? also matches nothing
        PatternCase{"PYX?????.DBF", "PYX123456.DBF", false},
        PatternCase{"PYX?????.DBF", "PYX12345.DBX", false},
        PatternCase{"???ABCDE.DBF", "3F0ABCDE.DBF", true},
        PatternCase{"???ABCDE.DBF", "3F0abcde.dbf", true},
        PatternCase{"???ABCDE.DBF", "3F0XBCDE.DBF", false},
        PatternCase{"???ABCDE.DBF", "ABCDE.DBF", false}, PatternCase{"*.SNT", "3F0ABCDE.SNT", true},
        PatternCase{"*.SNT", "3F0ABCDE.SNTX", false}, PatternCase{"*.SNT", "3F0ABCDE", false},
        PatternCase{"A*B.TXT", "AXYZ.TXT", true},  // * ends the name part
        PatternCase{"*.T?", "FILE.T", true}, PatternCase{"*.T?", "FILE.TX", true},
        PatternCase{"*.T?", "FILE.TXT", false}, PatternCase{"EDIT3.BBS", "edit3.bbs", true},
        PatternCase{"EDIT3", "EDIT3.BBS", false}, PatternCase{"*.GZ", "archive.tar.gz", true}),
    [](const auto& info) { return PatternName(info.param); });

TEST_F(FilesTest, FindListsMatchesByAttributeMask) {
  Put("3F0ABCDE.DBF", "12345");
  Put("3F0ABCDE.SNT", "");
  Put("3F1abcde.dbf", "");
  Put("README", "r");
  Put(".hidden", "h");
  fs::create_directories(fs::path(dir_) / "DISP");
  std::vector<DirEntry> found;
  // Captures found by reference, so one helper shows the result of whichever search ran last. The
  // trailing space is part of the expected strings.
  auto names = [&found] {
    std::string s;
    for (const DirEntry& e : found) s += e.name + " ";
    return s;
  };

  // A mask of 0 still lists ordinary files with their archive attribute; it leaves out the
  // directory and the hidden dot file. The expected order is by byte value of the names, whatever
  // order the host lists them in.
  ASSERT_EQ(files_->Find("*.*", 0, &found), dos::kOk);
  EXPECT_EQ(names(), "3F0ABCDE.DBF 3F0ABCDE.SNT 3F1abcde.dbf README ");
  // The mask adds kinds of entries to the ordinary files and does not replace them. "." and ".."
  // do not appear even though directories and hidden names are asked for.
  ASSERT_EQ(files_->Find("*.*", attr::kDirectory | attr::kHidden, &found), dos::kOk);
  EXPECT_EQ(names(), ".hidden 3F0ABCDE.DBF 3F0ABCDE.SNT 3F1abcde.dbf DISP README ");
  ASSERT_EQ(files_->Find("???ABCDE.DBF", 0xFF, &found), dos::kOk);
  EXPECT_EQ(names(), "3F0ABCDE.DBF 3F1abcde.dbf ");
  EXPECT_EQ(found[0].size, 5);
  EXPECT_EQ(found[0].attributes, attr::kArchive);
  // The vector still holds two entries from the search before, so a search without a match must
  // empty it as well as report the code.
  EXPECT_EQ(files_->Find("*.ZIP", 0, &found), dos::kNoMoreFiles);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(files_->Find("NODIR\\*.*", 0, &found), dos::kPathNotFound);
  ASSERT_EQ(files_->Find("disp\\..\\*.SNT", 0, &found), dos::kOk);
  EXPECT_EQ(names(), "3F0ABCDE.SNT ");
}

// An open that looked at the file tells its size, so a reader right after it needs no look
// of its own; a create reports the file as it leaves it: empty.
TEST_F(FilesTest, OpensTellTheSizeTheyFound) {
  Put("T.DBF", "12345");
  EXPECT_EQ(MustOpen("T.DBF", Access::kReadWrite)->size_at_open(), 5);
  std::unique_ptr<File> f;
  ASSERT_EQ(files_->OpenAppend("T.DBF", Privacy::kPrivate, &f), dos::kOk);
  EXPECT_EQ(f->size_at_open(), 5);
  // The file had five bytes when it was found, but Create cuts it, so the size from before the cut
  // would mislead a caller that trusts this value.
  ASSERT_EQ(files_->Create("T.DBF", Privacy::kPrivate, &f), dos::kOk);
  EXPECT_EQ(f->size_at_open(), 0);
}

// A directory whose listing takes many reads: a scan still sees every entry, the last one
// written as well as the first.
TEST_F(FilesTest, ScansOfALargeDirectorySeeEveryEntry) {
  constexpr int kEntries = 3000;  // names of 40 characters: several reads of the listing
  for (int i = 0; i < kEntries; ++i) {
    // Starting from 1000000 keeps the number at seven digits and the names equally long. The last
    // one, for i = 2999, ends in 1002999 and is opened by name further down.
    Put("entry_with_a_rather_long_name_" + std::to_string(1000000 + i) + ".dat", "");
  }
  Put("c50ab123.snt", "");
  std::vector<DirEntry> found;
  ASSERT_EQ(files_->Find("*.DAT", 0, &found), dos::kOk);
  EXPECT_EQ(found.size(), static_cast<size_t>(kEntries));
  // The exact upper-case name does not exist, so this answer needs a scan of the listing. The miss
  // on C51AB123.SNT can be given just after the whole listing has been read.
  EXPECT_TRUE(files_->Exists("C50AB123.SNT"));
  EXPECT_FALSE(files_->Exists("C51AB123.SNT"));
  std::unique_ptr<File> f;
  EXPECT_EQ(files_->Open("ENTRY_WITH_A_RATHER_LONG_NAME_1002999.DAT", Access::kRead,
                         Share::kDenyNone, &f),
            dos::kOk);
  EXPECT_EQ(files_->Open("NODIR\\C50AB123.SNT", Access::kRead, Share::kDenyNone, &f),
            dos::kPathNotFound);
  EXPECT_EQ(files_->OpenAppend("NODIR\\NEW.LOG", Privacy::kPrivate, &f), dos::kPathNotFound);
}

TEST_F(FilesTest, EntriesCarryLocalModificationTimeInDosForm) {
  Put("CLOCK.DAT", "abc");
  tm local{};
  local.tm_year = 1996 - 1900;
  local.tm_mon = 2;  // March
  local.tm_mday = 20;
  local.tm_hour = 14;
  local.tm_min = 31;
  local.tm_sec = 45;
  // Lets mktime work out whether daylight saving time applies, so 14:31:45 is local time in
  // whichever zone the test runs.
  local.tm_isdst = -1;
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (fs::path(dir_) / "CLOCK.DAT").c_str(), times, 0), 0);
  DirEntry e;
  ASSERT_EQ(files_->Stat("clock.dat", &e), dos::kOk);
  EXPECT_EQ(e.name, "CLOCK.DAT");
  EXPECT_EQ(e.size, 3);
  EXPECT_EQ(e.modified.year, 1996);
  EXPECT_EQ(e.modified.month, 3);
  EXPECT_EQ(e.modified.day, 20);
  EXPECT_EQ(e.modified.hour, 14);
  // The year is counted from 1980, so 1996 is 16, and the packed date is 8192 + 96 + 20 = 8308.
  EXPECT_EQ(e.dos_date, (16 << 9) | (3 << 5) | 20);
  // Seconds are stored in steps of two: 45 / 2 gives 22 and the odd second is lost.
  EXPECT_EQ(e.dos_time, (14 << 11) | (31 << 5) | 22);
  EXPECT_EQ(files_->Stat("NOPE.DAT", &e), dos::kFileNotFound);
  EXPECT_EQ(files_->Stat("NODIR\\NOPE.DAT", &e), dos::kPathNotFound);
}

// Seven bits of year reach from 1980 to 2107. A date outside is replaced as a whole by the nearest
// end: 1979-12-31 becomes 1980-01-01 and 2200-06-01 becomes 2107-12-31, so the order of dates is
// not turned round by a kept month and day.
TEST(DosDateTest, PacksAndClampsYears) {
  EXPECT_EQ(DosDate(DateTime{1979, 12, 31}), (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(DosDate(DateTime{2107, 12, 31}), (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(DosDate(DateTime{2200, 6, 1}), (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(DosTime(DateTime{2000, 1, 1, 23, 59, 59}), (23 << 11) | (59 << 5) | 29);
}

TEST_F(FilesTest, ExistsDeleteRename) {
  Put("3F0ABCDE.ZIP", "zip");
  Put("OTHER.ZIP", "other");
  fs::create_directories(fs::path(dir_) / "disp");
  EXPECT_TRUE(files_->Exists("3f0abcde.zip"));
  EXPECT_FALSE(files_->Exists("DISP"));  // a directory is no file
  EXPECT_FALSE(files_->Exists("NOPE.ZIP"));
  EXPECT_FALSE(files_->Exists("C:\\3F0ABCDE.ZIP"));

  // A plain POSIX rename would replace the target without a word, so an existing target has to be
  // looked for first, and ignoring case. OTHER.ZIP must keep its contents.
  EXPECT_EQ(files_->Rename("3F0ABCDE.ZIP", "other.zip"), dos::kAccessDenied);
  EXPECT_EQ(Get("OTHER.ZIP"), "other");
  // The target name finds the source file itself here, which must not count as a name already
  // taken.
  EXPECT_EQ(files_->Rename("3f0abcde.zip", "3F0ABCDE.Zip"), dos::kOk);  // only the case
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "3F0ABCDE.Zip"));
  // The source is now spelled 3F0ABCDE.Zip on disk and is found all the same. The target's
  // directory is matched ignoring case, while its new last component is kept as spelled.
  EXPECT_EQ(files_->Rename("3F0ABCDE.ZIP", "DISP\\Moved.ZIP"), dos::kOk);
  EXPECT_EQ(Get("disp/Moved.ZIP"), "zip");
  EXPECT_EQ(files_->Rename("NOPE.ZIP", "X.ZIP"), dos::kFileNotFound);
  EXPECT_EQ(files_->Rename("OTHER.ZIP", "NODIR\\X.ZIP"), dos::kPathNotFound);

  EXPECT_EQ(files_->Delete("disp\\moved.zip"), dos::kOk);
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "disp/Moved.ZIP"));
  EXPECT_EQ(files_->Delete("disp\\moved.zip"), dos::kFileNotFound);
  EXPECT_EQ(files_->Delete("NODIR\\X"), dos::kPathNotFound);
  EXPECT_EQ(files_->Delete("DISP"), dos::kAccessDenied);
}

// --- Text reading ----------------------------------------------------------------------------

struct TextCase {
  // Becomes the test's name, so it has to be unique in the table and made of letters and digits.
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.label << ": " << ::testing::PrintToString(c.bytes) << " gives "
      << ::testing::PrintToString(c.lines);
}

class TextReaderTest : public FilesTest, public ::testing::WithParamInterface<TextCase> {};

// ReadLine returns false both at the end and on an error, so the loop is followed by a check that
// error is still kOk. One more call must give false again and not start over or read past an
// end-of-text byte.
TEST_P(TextReaderTest, ReadsLinesTheDosWay) {
  const TextCase& c = GetParam();
  Put("TEXT.TXT", c.bytes);
  auto f = MustOpen("TEXT.TXT", Access::kRead);
  TextReader reader(*f);
  std::vector<std::string> lines;
  std::string line;
  uint16_t error = 0;
  while (reader.ReadLine(&line, &error)) lines.push_back(line);
  EXPECT_EQ(error, dos::kOk);
  EXPECT_EQ(lines, c.lines);
  EXPECT_FALSE(reader.ReadLine(&line, &error));  // stays at the end
}

// A line keeps its first 255 characters and the rest is dropped up to its line end. 4095 letters
// and the CR fill 4096 bytes, so the LF comes with the next load; 4090 letters and CR LF leave
// room for "abcd", and "efghij" follows later. The literal is split before "abcdefgh" because
// those letters would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, TextReaderTest,
    ::testing::Values(
        TextCase{"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
        TextCase{"Lf", "one\ntwo\n", {"one", "two"}},
        TextCase{"LoneCr", "one\rtwo\r\n", {"one", "two"}},
        TextCase{"EmptyLines", "\r\n\n\r\nx\r\n", {"", "", "", "x"}},
        TextCase{"EndOfTextMidFile", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}},
        TextCase{"EndOfTextAfterLineEnd", "one\r\n\x1A", {"one"}},
        TextCase{
            "LongLineCut", std::string(300, 'a') + "\r\nnext\r\n", {std::string(255, 'a'), "next"}},
        TextCase{"NoFinalLineEnd", "one\r\nlast", {"one", "last"}}, TextCase{"Empty", "", {}},
        // A CR LF split across the reader's buffer is still one line end.
        TextCase{
            "CrLfAcrossBuffer", std::string(4095, 'b') + "\r\nc", {std::string(255, 'b'), "c"}},
        // A line that starts in one buffer load and ends in the next comes whole.
        TextCase{"LineAcrossBuffer",
                 std::string(4090, 'b') + "\r\nabcdefghij\r\n",
                 {std::string(255, 'b'), "abcdefghij"}},
        // Runs are taken eight bytes at a time: a line end or the end of the text at any place
        // of such a word still ends the line there, and tabs, ESC and high bytes stay in it.
        TextCase{"LineEndsInsideWords",
                 "\t\x1B[1m\xDB\xFF\xB0"
                 "abcdefgh\r\n0123456789\n\xC4\xC4\xC4\xC4\xC4\xC4\xC4\r"
                 "12345678901234567\x1Alost after the end",
                 {"\t\x1B[1m\xDB\xFF\xB0"
                  "abcdefgh",
                  "0123456789", "\xC4\xC4\xC4\xC4\xC4\xC4\xC4", "12345678901234567"}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.label; });

TEST_F(FilesTest, TextReaderReportsReadErrors) {
  Put("TEXT.TXT", "one\r\n");
  FaultyFileSystem faulty(*files_);
  std::unique_ptr<File> f;
  ASSERT_EQ(faulty.Open("TEXT.TXT", Access::kRead, Share::kDenyNone, &f), dos::kOk);
  // Set after the open, so that the file exists and the first read made for the reader is the one
  // that fails. The false from ReadLine then differs from a normal end just by the code in error.
  faulty.FailNext(FaultyFileSystem::Op::kRead, dos::kReadFault);
  TextReader reader(*f);
  std::string line;
  uint16_t error = 0;
  EXPECT_FALSE(reader.ReadLine(&line, &error));
  EXPECT_EQ(error, dos::kReadFault);
}

// --- Fault injection -------------------------------------------------------------------------

TEST_F(FilesTest, FaultyFileSystemFailsTheNextOrEveryCall) {
  Put("A.DAT", "a");
  FaultyFileSystem faulty(*files_);
  std::unique_ptr<File> f;
  // FailNext is used up by one failing call, so the same open succeeds right after it without any
  // reset.
  faulty.FailNext(FaultyFileSystem::Op::kOpen, dos::kTooManyOpenFiles);
  EXPECT_EQ(faulty.Open("A.DAT", Access::kRead, Share::kDenyNone, &f), dos::kTooManyOpenFiles);
  EXPECT_EQ(faulty.Open("A.DAT", Access::kRead, Share::kDenyNone, &f), dos::kOk);

  // FailAll stays in force until ClearAll. It concerns writes alone, so the Create that follows
  // still works, and the file it returns is affected although the failure was set before it was
  // opened.
  faulty.FailAll(FaultyFileSystem::Op::kWrite, dos::kDiskFull);
  ASSERT_EQ(faulty.Create("B.DAT", Privacy::kPrivate, &f), dos::kOk);
  EXPECT_EQ(f->Write("x", 1), dos::kDiskFull);
  EXPECT_EQ(f->Write("x", 1), dos::kDiskFull);
  // Both refused writes are counted. After ClearAll the same open file writes again, and the file
  // ends up holding just "y", so a refused write must leave no bytes behind.
  EXPECT_EQ(faulty.failures(FaultyFileSystem::Op::kWrite), 2);
  faulty.ClearAll();
  EXPECT_EQ(f->Write("y", 1), dos::kOk);
  f.reset();
  EXPECT_EQ(Get("B.DAT"), "y");
}

}  // namespace
}  // namespace platform
