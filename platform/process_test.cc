/*
 * Runs real shell scripts through the host process runner and checks the DOS-style results it
 * hands back, then drives the batch-file and interpreter functions against a runner that records
 * its calls. Each fixture test gets its own temporary tree: the runner is built on a file system
 * rooted in one directory and an environment whose PATH names another. A test writes a script,
 * adjusts the environment if need be, runs the program and reads back what the script wrote. A
 * RunResult pairs the error of a program that did not start with the exit code of one that did.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "platform/environment.h"
#include "platform/exit_chain.h"
#include "platform/files_posix.h"
#include "platform/terminal.h"

namespace platform {

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// RunResult and not in the unnamed one below. Hexadecimal keeps the two parts of an exit code
// apart, the kind of ending and the signal or code number.
void PrintTo(const RunResult& r, std::ostream* os) {
  *os << "{dos_error " << r.dos_error << ", exit_code 0x" << std::hex << r.exit_code << "}";
}

namespace {

namespace fs = std::filesystem;

// A fresh directory holding the program's files ("files", the current directory) and a
// directory of helper programs ("bin") that PATH names.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "processtest.XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    fs::create_directories(FilesDir());
    fs::create_directories(BinDir());
    files_ = std::make_unique<PosixFileSystem>(FilesDir());
    // The first entry does not exist, so a search along PATH has to get past a missing directory
    // before it reaches the helpers.
    env_.Set("PATH", "/nonexistent:" + BinDir());
    // The tests change env_ after this point and expect the runner to see it, so the runner has to
    // work on this object and not on a snapshot of it.
    runner_ = MakeHostProcessRunner(*files_, env_);
  }
  ~ProcessTest() override { fs::remove_all(dir_); }

  std::string FilesDir() const { return dir_ + "/files"; }
  std::string BinDir() const { return dir_ + "/bin"; }

  // Writes a shell script helper (run as a program by the kernel, never as a command tail).
  std::string Script(const std::string& dir, const std::string& name, const std::string& body,
                     bool executable = true) {
    std::string path = dir + "/" + name;
    // The temporary stream is closed at the end of this statement. The script must be complete and
    // no longer open for writing before it is run, because the kernel may refuse to execute a file
    // that is still being written.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
    return path;
  }
  void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so comparing with "" does not by itself
  // show that the file exists.
  std::string Get(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::string dir_;
  std::unique_ptr<PosixFileSystem> files_;
  Environment env_;
  // Declared last and so destroyed first, while the file system and environment it was made from
  // still exist.
  std::unique_ptr<ProcessRunner> runner_;
};

struct EndingCase {
  const char* body;
  RunResult expected;
};

// A normal exit leaves its code in the low byte with nothing above it, so 255 becomes 0x00FF. A
// script that kills itself through $$ comes back as ending::kBreak combined with the signal
// number: SIGKILL is 9, which gives kBreak | 9.
TEST_F(ProcessTest, ExitCodeInDosForm) {
  const EndingCase cases[] = {
      {"exit 1", {0, 0x0001}},
      {"exit 0", {0, 0x0000}},
      {"exit 255", {0, 0x00FF}},
      {"kill -KILL $$", {0, ending::kBreak | SIGKILL}},
      {"kill -TERM $$", {0, ending::kBreak | SIGTERM}},
  };
  for (const EndingCase& c : cases) {
    Script(BinDir(), "child", c.body);
    EXPECT_EQ(runner_->Run("CHILD", ""), c.expected) << c.body;
  }
}

// A child may have drawn on the terminal this program paints: its end asks for a repaint.
TEST_F(ProcessTest, AChildsEndAsksForTheTerminalToBeRepainted) {
  Script(BinDir(), "child", "exit 0");
  // Takes any request still pending, so that the one seen below can only come from this run.
  TakeTerminalRepaint();
  ASSERT_EQ(runner_->Run("CHILD", ""), (RunResult{0, 0}));
  EXPECT_TRUE(TakeTerminalRepaint());
  // Taking the request also clears it, so one child's end gives one repaint.
  EXPECT_FALSE(TakeTerminalRepaint());
}

TEST_F(ProcessTest, KilledChildNeverReadsAsNormalEndWithCodeOne) {
  // SIGHUP is 1: only the kind of ending tells it from a normal exit code 1.
  Script(BinDir(), "child", "kill -HUP $$");
  RunResult r = runner_->Run("child", "");
  EXPECT_EQ(r.exit_code, ending::kBreak | SIGHUP);
  EXPECT_NE(r.exit_code, 0x0001);
}

TEST_F(ProcessTest, FindsProgramsIgnoringCaseAndDosExtension) {
  Script(BinDir(), "pyx", "exit 7");
  // In FindProgram, PYX.EXE yields the candidates PYX.EXE and PYX. Neither is the exact spelling
  // of the script, so the directory listing is compared without regard to case and PYX matches
  // pyx.
  for (const char* name : {"PYX.EXE", "pyx", "Pyx.Com", "PYX"}) {
    EXPECT_EQ(runner_->Run(name, ""), (RunResult{0, 7})) << name;
  }
}

TEST_F(ProcessTest, CurrentDirectoryComesBeforePath) {
  Script(BinDir(), "tool", "exit 2");
  // The copy on PATH is the exact spelling of the name without its extension, and this one differs
  // in case. Exit code 3 shows that the order of the directories counts for more than the
  // spelling.
  Script(FilesDir(), "TOOL", "exit 3");
  EXPECT_EQ(runner_->Run("tool.exe", ""), (RunResult{0, 3}));
}

TEST_F(ProcessTest, PathMaySeparateWithSemicolons) {
  Script(BinDir(), "tool", "exit 4");
  env_.Set("PATH", "/nonexistent;" + BinDir());
  EXPECT_EQ(runner_->Run("TOOL", ""), (RunResult{0, 4}));
}

TEST_F(ProcessTest, DosPathResolvesThroughTheFiles) {
  fs::create_directories(FilesDir() + "/Pay");
  Script(FilesDir() + "/Pay", "pyx", "exit 5");
  // The relative and the rooted path reach the same script, because the root of the DOS tree is
  // FilesDir() and the directory Pay is matched in any letter case.
  EXPECT_EQ(runner_->Run("PAY\\PYX.EXE", ""), (RunResult{0, 5}));
  EXPECT_EQ(runner_->Run("\\pay\\pyx", ""), (RunResult{0, 5}));
  EXPECT_EQ(runner_->Run("PAY\\NONE.EXE", ""), (RunResult{dos::kFileNotFound, 0}));
}

// Settings name programs by host paths, upper-cased as MRKPROGRAM and PACKER are stored.
TEST_F(ProcessTest, HostPathsNameProgramsInAnyLetterCase) {
  fs::create_directories(dir_ + "/opt/Pyx/bin");
  std::string pyx = Script(dir_ + "/opt/Pyx/bin", "pyx", "exit 6");
  EXPECT_EQ(runner_->Run(pyx, ""), (RunResult{0, 6}));
  std::string upper = pyx;
  // The temporary directory keeps its own spelling and only the part below it is raised:
  // /opt/Pyx/bin/pyx becomes /OPT/PYX/BIN/PYX.
  for (size_t i = dir_.size(); i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(upper[i]));
  EXPECT_EQ(runner_->Run(upper, ""), (RunResult{0, 6}));
  // A relative host path starts at the files directory, so ".." leads to dir_ and from there into
  // opt.
  EXPECT_EQ(runner_->Run("../opt/pyx/bin/PYX.EXE", ""), (RunResult{0, 6}));
  EXPECT_EQ(runner_->Run(dir_ + "/opt/pyx/bin/none", ""), (RunResult{dos::kFileNotFound, 0}));
  env_.Set("COMSPEC", upper);
  // There is no X.BAT, so the 6 can only come from the program that COMSPEC names.
  EXPECT_EQ(runner_->RunCommandInterpreter("/C X.BAT"), (RunResult{0, 6}));
}

// The exit code stays 0 when nothing was started, and the error tells why. A directory of the
// right name is no program and counts as not found, while a regular file without execute
// permission is found but refused.
TEST_F(ProcessTest, ProgramsThatCannotStart) {
  Script(BinDir(), "plain", "exit 0", /*executable=*/false);
  fs::create_directories(BinDir() + "/adir");
  EXPECT_EQ(runner_->Run("MISSING.EXE", ""), (RunResult{dos::kFileNotFound, 0}));
  EXPECT_EQ(runner_->Run("adir", ""), (RunResult{dos::kFileNotFound, 0}));
  EXPECT_EQ(runner_->Run("", ""), (RunResult{dos::kFileNotFound, 0}));
  EXPECT_EQ(runner_->Run("PLAIN", ""), (RunResult{dos::kAccessDenied, 0}));
}

TEST_F(ProcessTest, TailIsSplitAtBlanksAndNeverInterpreted) {
  std::string out = dir_ + "/args";
  // The script ends each argument with "|", which makes the boundaries between arguments visible
  // in the file.
  Script(BinDir(), "args", "for a in \"$@\"; do printf '%s|' \"$a\"; done > " + out);
  // Runs of spaces and the tab separate arguments, and blanks at either end add no empty ones. The
  // variable, the semicolon, the star and the backquotes arrive as plain characters because no
  // shell reads the tail.
  EXPECT_EQ(runner_->Run("ARGS", "  PYX.CFG   MRKCFG.3\t$HOME;x  *  `id` "), (RunResult{0, 0}));
  EXPECT_EQ(Get(out), "PYX.CFG|MRKCFG.3|$HOME;x|*|`id`|");
  EXPECT_EQ(runner_->Run("ARGS", ""), (RunResult{0, 0}));
  // The first run left text in this file, so an empty result shows that the second run did start
  // and passed no arguments.
  EXPECT_EQ(Get(out), "");
}

TEST_F(ProcessTest, ChildInheritsDescriptorsLeftOpenForIt) {
  int line[2];
  // Plain pipe descriptors survive exec under the same numbers, while O_CLOEXEC on the next one
  // closes it there. The script receives both numbers as arguments and exits 3 if it can see the
  // private one.
  ASSERT_EQ(pipe(line), 0);
  int private_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(private_fd, 0);
  Script(BinDir(), "talk",
         "test -e /proc/self/fd/$2 && exit 3\n"
         "printf 'hello' > /proc/self/fd/$1");
  RunResult r = runner_->Run("TALK", std::to_string(line[1]) + " " + std::to_string(private_fd));
  // The parent's write end has to be closed before the read. Otherwise a child that wrote nothing
  // would leave the read waiting instead of giving end of file.
  close(line[1]);
  close(private_fd);
  char buf[16] = {};
  ssize_t got = read(line[0], buf, sizeof buf);
  close(line[0]);
  EXPECT_EQ(r, (RunResult{0, 0}));
  EXPECT_EQ(std::string(buf, got > 0 ? got : 0), "hello");
}

TEST_F(ProcessTest, ParentIgnoresKeyboardSignalsWhileChildRuns) {
  // The child interrupts its parent; the parent lives on and gets the child's result.
  Script(BinDir(), "interrupt", "kill -INT $PPID\nkill -QUIT $PPID\nexit 1");
  EXPECT_EQ(runner_->Run("INTERRUPT", ""), (RunResult{0, 1}));
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);  // taken back afterwards
}

// In a forked copy of the test, which takes SIGTERM the way a door does.
TEST_F(ProcessTest, ATerminationOfTheParentIsPassedOnAndStaysRecorded) {
  // The child asks its parent to end, then waits to be told to end itself; a child that is
  // never told runs into its time limit and exits 9.
  Script(BinDir(), "payment",
         "trap 'exit 1' TERM\nkill -TERM $PPID\nn=0\n"
         "while [ $n -lt 100 ]; do /bin/sleep 0.05; n=$((n+1)); done\nexit 9");
  constexpr int kPassedOn = 0, kWrongResult = 1, kNotRecorded = 2;
  pid_t tester = fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    // Must come before the run, since the child sends SIGTERM as soon as it has set its trap.
    CatchTerminationSignals();
    RunResult result = runner_->Run("PAYMENT", "");
    // _exit leaves without running destructors. A normal return would let the copy's fixture
    // delete the directory that the real test still uses.
    if (result != RunResult{0, 1}) _exit(kWrongResult);
    if (PendingTerminationSignal() != SIGTERM) _exit(kNotRecorded);
    _exit(kPassedOn);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tester, &status, 0), tester);
  // A copy killed by the SIGTERM has not exited normally, so that case already fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kPassedOn);
}

TEST_F(ProcessTest, BuiltInInterpreterRunsTheBatchFile) {
  Script(BinDir(), "pyx", "exit 1");
  Put(FilesDir() + "/PYX!3.BAT", "@ECHO OFF\r\nPYX.EXE PYX.CFG MRKCFG.3\r\n");
  // PYX.EXE is the only command in the batch file, so its exit code becomes the interpreter's
  // result.
  EXPECT_EQ(runner_->RunCommandInterpreter("/C PYX!3.BAT"), (RunResult{0, 1}));
  EXPECT_EQ(runner_->RunCommandInterpreter("/c pyx!3.bat"), (RunResult{0, 1}));
  EXPECT_EQ(runner_->RunCommandInterpreter("/C PYX!4.BAT"), (RunResult{dos::kFileNotFound, 0}));
}

TEST_F(ProcessTest, ComspecRunsThatProgramWithTheTail) {
  std::string out = dir_ + "/args";
  Script(BinDir(), "shell", "printf '%s|' \"$@\" > " + out + "\nexit 9");
  // COMSPEC is looked up like any other program name: .COM is dropped, and the script called shell
  // is found along PATH.
  env_.Set("COMSPEC", "SHELL.COM");
  EXPECT_EQ(runner_->RunCommandInterpreter("/C PYX!3.BAT"), (RunResult{0, 9}));
  EXPECT_EQ(Get(out), "/C|PYX!3.BAT|");
  env_.Set("COMSPEC", "C:\\COMMAND.COM");  // an unmapped drive: not found
  EXPECT_EQ(runner_->RunCommandInterpreter("/C PYX!3.BAT"), (RunResult{dos::kFileNotFound, 0}));
}

TEST_F(ProcessTest, ChildGetsTheProgramsEnvironment) {
  std::string out = dir_ + "/env";
  Script(BinDir(), "env", "printf '%s' \"$PYXTEST_VALUE\" > " + out);
  env_.Set("PYXTEST_VALUE", "42");
  EXPECT_EQ(runner_->Run("ENV", ""), (RunResult{0, 0}));
  EXPECT_EQ(Get(out), "42");
}

TEST_F(ProcessTest, FilesAChildCreatesAreOwnerOnly) {
  std::string out = dir_ + "/made";
  Script(BinDir(), "make", "echo x > " + out);
  // Under this mask alone the new file would get 0666 less 022, which is 0644. Finding 0600 shows
  // that the child ran with a stricter mask. The mask belongs to the whole process, so the old one
  // is put back.
  mode_t old_mask = umask(022);
  EXPECT_EQ(runner_->Run("MAKE", ""), (RunResult{0, 0}));
  umask(old_mask);
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0600));
}

TEST_F(ProcessTest, FreeMemoryIsReported) { EXPECT_GT(runner_->FreeMemory(), 4096u); }

// The batch runner and the built-in interpreter on a recording runner.
class BatchTest : public ProcessTest {
 protected:
  RecordingProcessRunner recorder_;
  // Reduces the recorded calls to program and tail, so that a whole run compares with one list.
  std::vector<std::pair<std::string, std::string>> Calls() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : recorder_.calls) out.emplace_back(c.program, c.command_tail);
    return out;
  }
};

using CallList = std::vector<std::pair<std::string, std::string>>;

TEST_F(BatchTest, SkipsEchoOffAndEmptyLinesAndEndsWithTheLastCommand) {
  // Blanks before a command and between it and its tail are dropped, but those inside and after
  // the tail stay: the second command gets "a  b " with its last space. The byte 0x1A ends the
  // batch file, so the text behind it is not run.
  Put(FilesDir() + "/RUN.BAT",
      "@ECHO OFF\r\n\r\n@echo   off\r\necho off\r\n  rem a remark\r\n"
      "PYX.EXE PYX.CFG MRKCFG.3\r\n  second\t a  b \n@third\r\x1A"
      "junk");
  // One answer for each of the three commands that should run; the last one is the result expected
  // of the batch file.
  recorder_.results = {{0, 0}, {0, 5}, {0, 1}};
  EXPECT_EQ(RunBatchFile(recorder_, *files_, "run.bat"), (RunResult{0, 1}));
  EXPECT_EQ(Calls(),
            (CallList{{"PYX.EXE", "PYX.CFG MRKCFG.3"}, {"second", "a  b "}, {"third", ""}}));
}

TEST_F(BatchTest, ResultOfTheLastCommandEvenAfterAFailure) {
  Put(FilesDir() + "/RUN.BAT", "@ECHO OFF\r\nONE\r\nTWO\r\n");
  // The failing exit code of ONE does not stop the batch file, and TWO, which could not be
  // started, replaces it as the result.
  recorder_.results = {{0, 1}, {dos::kFileNotFound, 0}};
  EXPECT_EQ(RunBatchFile(recorder_, *files_, "RUN.BAT"), (RunResult{dos::kFileNotFound, 0}));
  EXPECT_EQ(recorder_.calls.size(), 2u);
}

TEST_F(BatchTest, MissingOrEmptyBatchFile) {
  EXPECT_EQ(RunBatchFile(recorder_, *files_, "NONE.BAT"), (RunResult{dos::kFileNotFound, 0}));
  Put(FilesDir() + "/EMPTY.BAT", "@ECHO OFF\r\n");
  // This answer must stay unused: a batch file without commands ends with {0, 0} and starts
  // nothing.
  recorder_.results = {{0, 1}};
  EXPECT_EQ(RunBatchFile(recorder_, *files_, "EMPTY.BAT"), (RunResult{0, 0}));
  EXPECT_TRUE(recorder_.calls.empty());
}

struct InterpreterCase {
  const char* tail;
  RunResult expected;
  CallList calls;
};

TEST_F(BatchTest, BuiltInInterpreterTails) {
  Put(FilesDir() + "/PYX!1.BAT", "@ECHO OFF\r\nPYX A B\r\n");
  // The switch is accepted in either letter case and with no blank after it. A .BAT name is read
  // as a batch file whose commands reach the recorder, and any other name goes there directly with
  // the blanks inside its tail kept. A missing switch, or nothing behind it, gives
  // kInvalidFunction without a call.
  const InterpreterCase cases[] = {
      {"/C PYX!1.BAT", {0, 1}, {{"PYX", "A B"}}},
      {"  /c   pyx!1.bat", {0, 1}, {{"PYX", "A B"}}},
      {"/CPYX!1.BAT", {0, 1}, {{"PYX", "A B"}}},
      {"/C PROG X  Y", {0, 1}, {{"PROG", "X  Y"}}},
      {"/C MISSING.BAT", {dos::kFileNotFound, 0}, {}},
      {"PYX!1.BAT", {dos::kInvalidFunction, 0}, {}},
      {"/C", {dos::kInvalidFunction, 0}, {}},
      {"", {dos::kInvalidFunction, 0}, {}},
  };
  for (const InterpreterCase& c : cases) {
    // One recorder serves all the cases, so both its calls and its answers start afresh each time.
    recorder_.calls.clear();
    recorder_.results = {{0, 1}};
    EXPECT_EQ(RunBuiltInInterpreter(recorder_, *files_, c.tail), c.expected) << c.tail;
    EXPECT_EQ(Calls(), c.calls) << c.tail;
  }
}

TEST(RecordingProcessRunnerTest, RecordsRunsAndAnswersInOrder) {
  RecordingProcessRunner runner;
  runner.results = {{0, 1}, {dos::kAccessDenied, 0}};
  std::vector<std::string> seen;
  runner.on_run = [&](const RecordingProcessRunner::Call& c) { seen.push_back(c.program); };
  EXPECT_EQ(runner.RunCommandInterpreter("/C PYX!2.BAT"), (RunResult{0, 1}));
  EXPECT_EQ(runner.Run("PYX.EXE", "A"), (RunResult{dos::kAccessDenied, 0}));
  // Only two answers were queued, so the third call gets {0, 0}.
  EXPECT_EQ(runner.Run("PYX.EXE", "B"), (RunResult{0, 0}));
  ASSERT_EQ(runner.calls.size(), 3u);
  EXPECT_EQ(runner.calls[0].program, "COMSPEC");
  EXPECT_EQ(runner.calls[0].command_tail, "/C PYX!2.BAT");
  EXPECT_EQ(seen, (std::vector<std::string>{"COMSPEC", "PYX.EXE", "PYX.EXE"}));
}

}  // namespace
}  // namespace platform
