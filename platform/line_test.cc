#include "platform/line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/line_kinds.h"
#include "platform/test_case_name.h"

namespace platform {
namespace {

using test_case::CaseName;
using test_case::Hex;

// Bytes the test's end of a descriptor has waiting; the guard timeout only matters when a
// test is already failing.
std::string ReadPeer(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, out.empty() ? 1000 : 0) <= 0) break;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void WritePeer(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string ReadLine(Line& line) {
  std::string out;
  uint8_t buf[256];
  while (size_t n = line.Read(buf, sizeof(buf))) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

// Reads until "size" bytes came, for lines whose bytes take a moment in the host.
std::string ReadLineUntil(Line& line, size_t size) {
  std::string got;
  for (int i = 0; i < 1000 && got.size() < size; ++i) {
    got += ReadLine(line);
    if (got.size() < size) poll(nullptr, 0, 1);
  }
  return got;
}

size_t WriteLine(Line& line, const std::string& bytes) {
  return line.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool PeerSeesEndOfFile(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 1000) <= 0) return false;
  char c;
  return read(fd, &c, 1) == 0;
}

// ----- COMn names -----

struct NameCase {
  int com;
  const char* value;  // nullptr: unset
  bool ok;
  LineName expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << "COM" << c.com << "=" << (c.value ? ::testing::PrintToString(c.value) : "(unset)")
      << (c.ok ? "" : ": refused");
}

class LineNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LineNameTest, ParsesAsListed) {
  const NameCase& c = GetParam();
  std::optional<std::string> value;
  if (c.value) value = c.value;
  LineName name;
  std::string problem;
  EXPECT_EQ(ParseLineName(c.com, value, &name, &problem), c.ok);
  if (c.ok) {
    EXPECT_EQ(name, c.expected);
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_EQ(problem.rfind("\"" + std::string(c.value) + "\" names no line (", 0), 0u) << problem;
  }
}

LineName Device(const char* path) {
  LineName n;
  n.kind = LineName::Kind::kSerialDevice;
  n.path = path;
  return n;
}
LineName Fd(int fd, bool telnet = false) {
  LineName n;
  n.kind = LineName::Kind::kDescriptor;
  n.fd = fd;
  n.telnet = telnet;
  return n;
}
LineName Stdio() {
  LineName n;
  n.kind = LineName::Kind::kStdio;
  return n;
}
LineName Tcp(const char* host, const char* port, bool telnet = false) {
  LineName n;
  n.kind = LineName::Kind::kTcp;
  n.host = host;
  n.port = port;
  n.telnet = telnet;
  return n;
}
NameCase Bad(const char* value) { return NameCase{1, value, false, LineName{}}; }

INSTANTIATE_TEST_SUITE_P(
    Values, LineNameTest,
    ::testing::Values(NameCase{1, nullptr, true, Device("/dev/ttyS0")},
                      NameCase{8, nullptr, true, Device("/dev/ttyS7")},
                      NameCase{2, "", true, Device("/dev/ttyS1")},
                      NameCase{1, "/dev/ttyUSB0", true, Device("/dev/ttyUSB0")},
                      NameCase{1, "fd:5", true, Fd(5)}, NameCase{1, "FD:0", true, Fd(0)},
                      NameCase{1, "stdio", true, Stdio()}, NameCase{1, "STDIO", true, Stdio()},
                      NameCase{1, "tcp:bbs.example:2323", true, Tcp("bbs.example", "2323")},
                      NameCase{1, "tcp:[::1]:23", true, Tcp("::1", "23")},
                      NameCase{3, "telnet:fd:7", true, Fd(7, true)},
                      NameCase{3, "telnet:tcp:10.0.0.2:23", true, Tcp("10.0.0.2", "23", true)},
                      Bad("fd:"), Bad("fd:-1"), Bad("fd:5x"), Bad("fd:99999999999"),
                      Bad("tcp:host"), Bad("tcp::23"), Bad("tcp:host:0"), Bad("tcp:host:65536"),
                      Bad("tcp:::1:23"), Bad("telnet:stdio"), Bad("telnet:/dev/ttyS0"),
                      Bad("ttyS0"), Bad("stdiox")),
    [](const auto& info) {
      const NameCase& c = info.param;
      return "COM" + std::to_string(c.com) + "_" + (c.value ? CaseName(c.value) : "Unset") +
             (c.ok ? "" : "_Refused");
    });

TEST(LineNameTextTest, ShowsTheNameAsWritten) {
  EXPECT_EQ(LineNameText(Fd(5, true)), "telnet:fd:5");
  EXPECT_EQ(LineNameText(Tcp("::1", "23")), "tcp:[::1]:23");
  EXPECT_EQ(LineNameText(Device("/dev/ttyS0")), "/dev/ttyS0");
}

// The terminal belongs to the caller exactly when a COMn that names a line puts it on
// descriptor 0 or 1; the letter case of the value does not matter, as for every line name.
TEST(StdioIsCallerLineTest, FollowsTheLineNames) {
  struct {
    const char* com;
    const char* value;
    bool on_stdio;
  } cases[] = {
      {"COM1", "stdio", true},       {"COM8", "STDIO", true},
      {"COM2", "fd:0", true},        {"COM3", "fd:1", true},
      {"COM4", "telnet:fd:1", true}, {"COM1", "TELNET:FD:0", true},
      {"COM1", "fd:2", false},       {"COM1", "fd:10", false},
      {"COM1", "/dev/ttyS0", false}, {"COM1", "tcp:127.0.0.1:23", false},
      {"COM1", "modem:", false},     {"COM1", "telnet:stdio", false},  // names no line
      {"COM1", "stdio2", false},     {"COM9", "stdio", false},         // no such port
  };
  EXPECT_FALSE(StdioIsCallerLine(Environment()));
  for (const auto& c : cases) {
    Environment env;
    env.Set(c.com, c.value);
    EXPECT_EQ(StdioIsCallerLine(env), c.on_stdio) << c.com << "=" << c.value;
  }
}

// ----- Opening -----

class OpenLineTest : public ::testing::Test {
 protected:
  std::unique_ptr<Line> Open(int com, const char* value) {
    Environment env;
    if (value) env.Set("COM" + std::to_string(com), value);
    return OpenLine(com, env, clock_, &problem_);
  }
  VirtualClock clock_;
  std::string problem_;
};

TEST_F(OpenLineTest, AnUnopenableLineHasNoCarrierAndSaysWhy) {
  struct {
    int com;
    const char* value;
    const char* problem;
  } cases[] = {
      {1, "/nonexistent/tty", "/nonexistent/tty: No such file or directory"},
      {2, "/dev/null", "/dev/null: not a serial device"},
      {3, "fd:987", "fd:987: Bad file descriptor"},
      {4, "bogus", "\"bogus\" names no line"},
      {9, nullptr, "no such port"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Line> line = Open(c.com, c.value);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(problem_.substr(0, strlen(c.problem)), c.problem) << problem_;
    EXPECT_EQ(line->ModemStatus() & modem::kDcd, 0);
    EXPECT_EQ(WriteLine(*line, "dropped"), 7u);
    EXPECT_EQ(ReadLine(*line), "");
  }
}

TEST_F(OpenLineTest, ChoosesTheLineTheEnvironmentNames) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string value = "fd:" + std::to_string(fds[0]);
  std::unique_ptr<Line> plain = Open(2, value.c_str());
  EXPECT_EQ(problem_, "");
  EXPECT_EQ(plain->Describe(), value);
  value = "telnet:" + value;
  std::unique_ptr<Line> telnet = Open(2, value.c_str());
  EXPECT_EQ(telnet->Describe(), value);
  plain.reset();
  telnet.reset();
  close(fds[0]);
  close(fds[1]);
}

// ----- Descriptor lines -----

class DescriptorLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    std::string problem;
    line_ = OpenDescriptorLine(fds_[0], clock_, &problem);
    ASSERT_NE(line_, nullptr) << problem;
  }
  void TearDown() override {
    line_.reset();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int peer() const { return fds_[1]; }

  VirtualClock clock_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<Line> line_;
};

// While the machine collects, output waits for the end of the batch and then leaves in one
// write, in order; what the host refuses stays in the batch and leaves at a later safe point.
TEST_F(DescriptorLineTest, CollectedOutputLeavesAsOneBatchInOrder) {
  line_->CollectOutput(true);
  line_->CollectOutput(true);  // nested
  EXPECT_EQ(WriteLine(*line_, "one "), 4u);
  EXPECT_EQ(WriteLine(*line_, "two "), 4u);
  line_->CollectOutput(false);
  pollfd p{peer(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);  // nothing yet
  EXPECT_TRUE(line_->OutputPending());
  line_->CollectOutput(false);
  EXPECT_FALSE(line_->OutputPending());
  EXPECT_EQ(ReadPeer(peer()), "one two ");
  EXPECT_EQ(WriteLine(*line_, "direct"), 6u);  // not collecting: written at once
  EXPECT_EQ(ReadPeer(peer()), "direct");
}

// A transfer passes many safe points on its way to filling a batch (every timer it reads):
// sending in batches, the batch leaves when it is full or when the program is about to wait,
// and what was collected before and during the transfer leaves at its start and its end.
TEST_F(DescriptorLineTest, InBatchesOutputLeavesWhenTheBatchIsFullOrBeforeAWait) {
  pollfd p{peer(), POLLIN, 0};
  line_->CollectOutput(true);
  EXPECT_EQ(WriteLine(*line_, "prompt"), 6u);
  clock_.BiosTicks();
  EXPECT_EQ(ReadPeer(peer()), "prompt") << "not in batches: every safe point sends";

  EXPECT_EQ(WriteLine(*line_, "before"), 6u);
  line_->SendInBatches(true);
  EXPECT_EQ(ReadPeer(peer()), "before") << "what came before the transfer goes first";
  EXPECT_EQ(WriteLine(*line_, "frame"), 5u);
  clock_.BiosTicks();  // a safe point of a program that goes on working
  EXPECT_EQ(poll(&p, 1, 0), 0) << "held for the rest of the batch";
  clock_.Idle(0);
  EXPECT_EQ(ReadPeer(peer()), "frame") << "the program waits: the batch goes first";

  EXPECT_EQ(WriteLine(*line_, "x"), 1u);
  clock_.DelayMs(1);
  EXPECT_EQ(ReadPeer(peer()), "x") << "a delay is a wait too";

  std::string full(16384, 'f');
  EXPECT_EQ(WriteLine(*line_, full), full.size());
  std::string got;
  while (got.size() < full.size()) {
    std::string more = ReadPeer(peer());
    ASSERT_FALSE(more.empty()) << "a full batch leaves at once";
    got += more;
  }
  EXPECT_EQ(got, full);

  EXPECT_EQ(WriteLine(*line_, "OO"), 2u);
  line_->SendInBatches(false);
  EXPECT_EQ(ReadPeer(peer()), "OO") << "the transfer's end leaves before what follows";
  line_->CollectOutput(false);
}

TEST_F(DescriptorLineTest, ABatchThePeerRefusesLeavesAtLaterSafePointsNotLost) {
  std::string chunk(65536, 'z');
  size_t total = 0;
  line_->CollectOutput(true);
  for (int i = 0; i < 64; ++i) total += WriteLine(*line_, chunk);
  line_->CollectOutput(false);
  EXPECT_TRUE(line_->OutputPending());
  EXPECT_EQ(WriteLine(*line_, "after"), 0u);  // the batch goes first
  size_t received = 0;
  while (received < total) {
    std::string got = ReadPeer(peer());
    ASSERT_FALSE(got.empty());
    received += got.size();
    clock_.Now();  // a safe point
  }
  EXPECT_EQ(received, total);
  EXPECT_FALSE(line_->OutputPending());
}

TEST_F(DescriptorLineTest, BytesFlowBothWaysUnchanged) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  WritePeer(peer(), all_bytes);
  EXPECT_EQ(ReadLine(*line_), all_bytes);
  EXPECT_EQ(WriteLine(*line_, all_bytes), 256u);
  EXPECT_EQ(ReadPeer(peer()), all_bytes);
  EXPECT_EQ(line_->ModemStatus(), modem::kCts | modem::kDsr | modem::kDcd);
  EXPECT_EQ(line_->WaitDescriptor(), fds_[0]);
}

TEST_F(DescriptorLineTest, StaysOpenAcrossAChildProgram) {
  EXPECT_EQ(fcntl(fds_[0], F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(DescriptorLineTest, InputArrivesAtSafePointsWithoutBeingAskedFor) {
  WritePeer(peer(), "typed ahead");
  clock_.Idle(10);  // the line pulls what has arrived
  pollfd p{fds_[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EXPECT_EQ(ReadLine(*line_), "typed ahead");
}

// A byte the line pulls in at the wait's own safe point is drained from its descriptor, so the
// wait must not then sleep on that descriptor to its timeout (a key would come 1 s late).
TEST(DescriptorLineWaitTest, InputPulledInJustBeforeAWaitEndsIt) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  HostClock clock;
  std::string problem;
  std::unique_ptr<Line> line = OpenDescriptorLine(fds[0], clock, &problem);
  ASSERT_NE(line, nullptr) << problem;
  WritePeer(fds[1], "k");
  int64_t before = clock.MonotonicMs();
  clock.Idle(1000);
  EXPECT_LT(clock.MonotonicMs() - before, 900);
  EXPECT_EQ(ReadLine(*line), "k");
  line.reset();
  close(fds[0]);
  close(fds[1]);
}

TEST_F(DescriptorLineTest, RtsDownHoldsInputBackUntilItRises) {
  line_->SetModemControl(true, false);
  WritePeer(peer(), "held");
  clock_.Idle(10);
  EXPECT_EQ(ReadLine(*line_), "");
  line_->SetModemControl(true, true);
  EXPECT_EQ(ReadLine(*line_), "held");
}

TEST_F(DescriptorLineTest, FarEndClosingDropsCarrierOnly) {
  WritePeer(peer(), "bye");
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(line_->ModemStatus(), modem::kCts | modem::kDsr);
  EXPECT_EQ(ReadLine(*line_), "bye");  // what came before the close still arrives
  EXPECT_EQ(WriteLine(*line_, "into the void"), 13u);
}

TEST_F(DescriptorLineTest, DroppingDtrHangsUp) {
  line_->SetModemControl(false, false);  // as a port starts: not yet raised, no hang-up
  line_->SetModemControl(true, true);
  EXPECT_EQ(WriteLine(*line_, "x"), 1u);
  EXPECT_EQ(ReadPeer(peer()), "x");
  line_->SetModemControl(true, false);  // RTS alone changes nothing
  EXPECT_NE(line_->ModemStatus() & modem::kDcd, 0);
  line_->SetModemControl(false, false);
  EXPECT_TRUE(PeerSeesEndOfFile(peer()));
  EXPECT_EQ(line_->ModemStatus() & modem::kDcd, 0);
  EXPECT_EQ(line_->WaitDescriptor(), -1);
  // The number stays taken, so nothing opened later lands on it.
  EXPECT_GE(fcntl(fds_[0], F_GETFD), 0);
}

TEST_F(DescriptorLineTest, AFullPeerMakesWritesShortNotLost) {
  std::string chunk(65536, 'z');
  size_t total = 0;
  while (size_t n = WriteLine(*line_, chunk)) total += n;
  EXPECT_GT(total, 0u);
  size_t received = 0;
  while (received < total) {
    std::string got = ReadPeer(peer());
    ASSERT_FALSE(got.empty());
    received += got.size();
  }
  EXPECT_EQ(received, total);
}

TEST(PipeLineTest, APipeReaderGoingAwayDropsCarrier) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  VirtualClock clock;
  std::string problem;
  std::unique_ptr<Line> line = OpenDescriptorLine(fds[1], clock, &problem);
  ASSERT_NE(line, nullptr);
  close(fds[0]);
  EXPECT_EQ(WriteLine(*line, "nobody reads"), 12u);
  EXPECT_EQ(line->ModemStatus() & modem::kDcd, 0);
  line.reset();
  close(fds[1]);
}

// ----- TCP -----

class TcpLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
    socklen_t size = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = std::to_string(ntohs(address.sin_port));
  }
  void TearDown() override { close(listener_); }
  int Accept() {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return -1;
    return accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  uint8_t StatusOnceConnected(Line& line) {
    for (int i = 0; i < 1000 && !(line.ModemStatus() & modem::kDcd); ++i) {
      pollfd p{-1, 0, 0};
      poll(&p, 0, 1);
    }
    return line.ModemStatus();
  }

  VirtualClock clock_;
  int listener_ = -1;
  std::string port_;
};

TEST_F(TcpLineTest, ConnectsWhenDtrRisesAndHangsUpWhenItDrops) {
  std::string problem;
  std::unique_ptr<Line> line = OpenTcpLine("127.0.0.1", port_, clock_, &problem);
  ASSERT_NE(line, nullptr) << problem;
  EXPECT_EQ(line->Describe(), "tcp:127.0.0.1:" + port_);
  EXPECT_EQ(line->ModemStatus(), 0);
  line->SetModemControl(true, true);
  int far = Accept();
  ASSERT_GE(far, 0);
  EXPECT_EQ(StatusOnceConnected(*line), modem::kCts | modem::kDsr | modem::kDcd);
  EXPECT_EQ(line->Problem(), "");
  EXPECT_EQ(WriteLine(*line, "ATDT"), 4u);
  EXPECT_EQ(ReadPeer(far), "ATDT");
  WritePeer(far, "CONNECT");
  EXPECT_EQ(ReadLineUntil(*line, 7), "CONNECT");
  line->SetModemControl(false, true);
  EXPECT_TRUE(PeerSeesEndOfFile(far));
  EXPECT_EQ(line->ModemStatus(), 0);
  close(far);
  // Raising DTR again calls again.
  line->SetModemControl(true, true);
  far = Accept();
  ASSERT_GE(far, 0);
  EXPECT_NE(StatusOnceConnected(*line) & modem::kDcd, 0);
  close(far);
  EXPECT_EQ(line->ModemStatus() & modem::kDcd, 0);
}

TEST_F(TcpLineTest, ARefusedConnectionLeavesNoCarrier) {
  std::string problem;
  close(listener_);
  listener_ = -1;
  std::unique_ptr<Line> line = OpenTcpLine("127.0.0.1", port_, clock_, &problem);
  ASSERT_NE(line, nullptr);
  line->SetModemControl(true, true);
  for (int i = 0; i < 100; ++i) clock_.Advance(10);
  EXPECT_EQ(line->ModemStatus(), 0);
  EXPECT_EQ(WriteLine(*line, "lost"), 4u);
  // The refusal arrives from the host's network stack in its own time.
  for (int i = 0; i < 400 && line->Problem().empty(); ++i) {
    line->ModemStatus();
    pollfd p{-1, 0, 0};
    poll(&p, 0, 5);
  }
  EXPECT_EQ(line->Problem(), "tcp:127.0.0.1:" + port_ + ": Connection refused");
  EXPECT_EQ(WrapTelnet(std::move(line))->Problem(),
            "tcp:127.0.0.1:" + port_ + ": Connection refused");
}

TEST(TcpLineOpenTest, AnUnknownHostIsAProblem) {
  VirtualClock clock;
  std::string problem;
  EXPECT_EQ(OpenTcpLine("no-such-host.invalid", "23", clock, &problem), nullptr);
  EXPECT_EQ(problem.rfind("tcp:no-such-host.invalid:23: ", 0), 0u) << problem;
}

// ----- Serial devices (a pty stands in for one) -----

// A virtual clock that keeps the descriptors the host's idle wait would watch.
class WatchingClock : public VirtualClock {
 public:
  void Watch(int fd) override { watched.push_back(fd); }
  void Unwatch(int fd) override { std::erase(watched, fd); }
  // The watched timer descriptor's time left, in ms; -1 when none is watched.
  int64_t TimerLeftMs() const {
    for (int fd : watched) {
      itimerspec t;
      if (timerfd_gettime(fd, &t) == 0)
        return t.it_value.tv_sec * 1000 + t.it_value.tv_nsec / 1000000;
    }
    return -1;
  }
  std::vector<int> watched;
};

class PtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    std::string problem;
    line_ = OpenSerialDevice(name, clock_, &problem);
    ASSERT_NE(line_, nullptr) << problem;
  }
  void TearDown() override {
    line_.reset();
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  termios Modes() {
    termios t;
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }

  WatchingClock clock_;
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<Line> line_;
};

struct FormatCase {
  LineSettings settings;
  speed_t speed;
  tcflag_t size;
  tcflag_t parity;  // PARENB, PARODD, CMSPAR as they must be
  bool two_stop_bits;
};

std::string FormatName(const LineSettings& s) {
  return test_case::LineFormat(s.baud, s.data_bits, s.parity, s.stop_bits);
}

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << FormatName(c.settings) << ": speed " << c.speed << ", size " << c.size << ", parity "
      << c.parity << (c.two_stop_bits ? ", two stop bits" : "");
}

class PtyFormatTest : public PtyLineTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PtyFormatTest, SettingsBecomeTermiosFlags) {
  const FormatCase& c = GetParam();
  termios t = Modes();
  ApplyLineSettings(c.settings, &t);
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  EXPECT_EQ(t.c_cflag & CSIZE, c.size);
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
  EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity != 0);  // parity errors are reported
}

// A pty keeps 8 data bits without parity whatever it is asked; speed and stop bits reach it.
TEST_P(PtyFormatTest, SpeedAndStopBitsReachTheDevice) {
  const FormatCase& c = GetParam();
  line_->Configure(c.settings);
  termios t = Modes();
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);  // ending the door must not hang up the caller
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PtyFormatTest,
    ::testing::Values(FormatCase{{2400, 8, 'N', 1}, B2400, CS8, 0, false},
                      FormatCase{{19200, 7, 'E', 1}, B19200, CS7, PARENB, false},
                      FormatCase{{300, 7, 'O', 2}, B300, CS7, PARENB | PARODD, true},
                      FormatCase{{9600, 7, 'M', 1}, B9600, CS7, PARENB | PARODD | CMSPAR, false},
                      FormatCase{{9600, 7, 'S', 1}, B9600, CS7, PARENB | CMSPAR, false},
                      FormatCase{{115200, 5, 'N', 1}, B115200, CS5, 0, false},
                      FormatCase{{110, 6, 'N', 2}, B110, CS6, 0, true},
                      // 115200 / 7 from a divisor: the nearest rate
                      FormatCase{{16457, 8, 'N', 1}, B19200, CS8, 0, false}),
    [](const auto& info) { return FormatName(info.param.settings); });

TEST_F(PtyLineTest, BytesFlowBothWaysInRawMode) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  // (Terminal ioctls on a pty master act on the slave, so the master is left alone.)
  WritePeer(master_, all_bytes);
  EXPECT_EQ(ReadLineUntil(*line_, all_bytes.size()), all_bytes);
  EXPECT_EQ(WriteLine(*line_, all_bytes), 256u);
  EXPECT_EQ(ReadPeer(master_), all_bytes);
}

// A pty has no wire to pace: what the machine hands over is taken a batch at a time, and when
// the reader falls behind the pty's own buffer pushes back without losing or reordering a byte.
TEST_F(PtyLineTest, CollectedOutputLeavesInBatchesAndInOrderWhenTheReaderLags) {
  std::string sent;
  for (int i = 0; sent.size() < 1 << 20; ++i) sent += std::to_string(i) + ",";
  std::string received;
  auto read_some = [&] {
    clock_.Now();  // a safe point: what was refused goes out
    std::string got = ReadPeer(master_);
    received += got;
    return !got.empty();
  };
  line_->CollectOutput(true);
  EXPECT_EQ(WriteLine(*line_, sent.substr(0, 4096)), 4096u);
  size_t taken = 4096;
  while (taken < sent.size()) {
    size_t n = WriteLine(*line_, sent.substr(taken, 4096));
    taken += n;
    if (n == 0) {
      ASSERT_TRUE(read_some());
    }
  }
  line_->CollectOutput(false);
  while (received.size() < sent.size()) ASSERT_TRUE(read_some());
  EXPECT_EQ(received, sent);
}

// A break ends at a later safe point: the idle wait is woken for it, as nothing on the
// descriptor would end the wait. Output waits while the break lasts.
TEST_F(PtyLineTest, ABreakWakesTheIdleWaitWhenItIsToEnd) {
  EXPECT_EQ(clock_.TimerLeftMs(), 0);  // a pty has no modem status to look at
  line_->SendBreak();
  int64_t left = clock_.TimerLeftMs();
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 250);
  EXPECT_EQ(WriteLine(*line_, "x"), 0u);
  clock_.Advance(250);
  EXPECT_EQ(WriteLine(*line_, "x"), 1u);
  EXPECT_EQ(ReadPeer(master_), "x");
}

struct MarkCase {
  std::string in;
  bool parity_checked;
  std::vector<MarkedInput::Byte> out;
};

// The case as "In_FF0078_ParityChecked": the bytes read, in hexadecimal.
std::string MarkName(const MarkCase& c) {
  std::string name = "In_";
  for (char byte : c.in) name += Hex(static_cast<uint8_t>(byte));
  return name + (c.parity_checked ? "_ParityChecked" : "");
}

void PrintTo(const MarkCase& c, std::ostream* os) {
  *os << MarkName(c) << " gives";
  for (const MarkedInput::Byte& b : c.out) {
    *os << " " << Hex(b.value) << (b.errors ? "/errors " + Hex(b.errors) : "");
  }
}

class MarkedInputTest : public ::testing::TestWithParam<MarkCase> {
 protected:
  static std::string Show(const std::deque<MarkedInput::Byte>& bytes) {
    std::string text;
    for (const auto& b : bytes)
      text += std::to_string(b.value) + "/" + std::to_string(b.errors) + " ";
    return text;
  }
  static std::string Show(const std::vector<MarkedInput::Byte>& bytes) {
    return Show(std::deque<MarkedInput::Byte>(bytes.begin(), bytes.end()));
  }
};

TEST_P(MarkedInputTest, DecodesWholeAndSplit) {
  const MarkCase& c = GetParam();
  MarkedInput whole, split;
  whole.set_parity_checked(c.parity_checked);
  split.set_parity_checked(c.parity_checked);
  std::deque<MarkedInput::Byte> a, b;
  whole.Decode(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), &a);
  for (char ch : c.in) split.Decode(reinterpret_cast<const uint8_t*>(&ch), 1, &b);
  EXPECT_EQ(Show(a), Show(c.out));
  EXPECT_EQ(Show(b), Show(c.out));
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Marks, MarkedInputTest,
    ::testing::Values(MarkCase{"ab", false, {{'a', 0}, {'b', 0}}},
                      MarkCase{"\xff\xff"
                               "a",
                               false,
                               {{0xFF, 0}, {'a', 0}}},
                      MarkCase{"\xff\0x"s, true, {{'x', line_error::kParity}}},
                      MarkCase{"\xff\0x"s, false, {{'x', line_error::kFraming}}},
                      MarkCase{"a\xff\0\0"s, true, {{'a', 0}, {0, line_error::kBreak}}}),
    [](const auto& info) { return MarkName(info.param); });

TEST_F(PtyLineTest, CarrierIsUpWhileTheOtherSideIsOpen) {
  line_->SetModemControl(true, true);  // refused by a pty, tolerated
  EXPECT_EQ(line_->ModemStatus(), modem::kCts | modem::kDsr | modem::kDcd);
  line_->SendBreak();
  close(master_);
  master_ = -1;
  EXPECT_EQ(line_->ModemStatus() & modem::kDcd, 0);
  EXPECT_EQ(line_->WaitDescriptor(), -1);  // unwatched: an idle wait must not spin on it
}

// ----- Standard input and output (a pty stands in for the BBS's terminal) -----

class StdioLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios cooked;
    tcgetattr(slave_, &cooked);
    ASSERT_NE(cooked.c_lflag & ICANON, 0u);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  // Runs "child" with the pty as its standard input and output; returns its wait status.
  template <typename Child>
  pid_t Start(Child child) {
    pid_t pid = fork();
    if (pid == 0) {
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      _exit(child());
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  bool SlaveIsCooked() {
    termios t;
    tcgetattr(slave_, &t);
    return (t.c_lflag & ICANON) && (t.c_oflag & OPOST) &&
           (fcntl(slave_, F_GETFL) & O_NONBLOCK) == 0;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(StdioLineTest, RawWhileOpenRestoredAtTheEnd) {
  pid_t pid = Start([] {
    VirtualClock clock;
    std::string problem;
    std::unique_ptr<Line> line = OpenStdioLine(clock, &problem);
    if (!line) return 2;
    termios t;
    tcgetattr(STDIN_FILENO, &t);
    if (t.c_lflag & (ICANON | ECHO | ISIG)) return 3;
    WriteLine(*line, "ready\n");
    std::string got;
    for (int i = 0; i < 2000 && got.size() < 3; ++i) {
      got += ReadLine(*line);
      poll(nullptr, 0, 1);
    }
    WriteLine(*line, got);
    return 0;
  });
  ASSERT_GT(pid, 0);
  std::string out = ReadPeer(master_);
  EXPECT_EQ(out, "ready\n");      // no CR added on the way out
  WritePeer(master_, "x\r\x03");  // no CR turned into LF, no Ctrl-C turned into a signal
  std::string back;
  for (int i = 0; i < 10 && back.size() < 3; ++i) back += ReadPeer(master_);
  EXPECT_EQ(back, "x\r\x03");  // and nothing echoed
  int status = Wait(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(SlaveIsCooked());
}

TEST_F(StdioLineTest, ASignalThatEndsTheProgramRestoresTheTerminal) {
  pid_t pid = Start([] {
    signal(SIGINT, SIG_DFL);
    VirtualClock clock;
    std::string problem;
    std::unique_ptr<Line> line = OpenStdioLine(clock, &problem);
    if (!line) return 2;
    raise(SIGINT);
    return 4;
  });
  ASSERT_GT(pid, 0);
  int status = Wait(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(SlaveIsCooked());
}

}  // namespace
}  // namespace platform
