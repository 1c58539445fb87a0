// The host terminal: raw mode with restoration on every way out, and the display that draws the
// screen model on it.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/console.h"
#include "platform/terminal.h"

namespace platform {

namespace {

// Everything the restoration needs is prepared beforehand in static storage, so that a signal
// handler can restore with tcsetattr() and write() alone.
struct SavedMode {
  int fd;
  dev_t device;
  termios mode;
};
constexpr int kMaxSavedModes = 3;
SavedMode g_saved[kMaxSavedModes];
volatile sig_atomic_t g_saved_count = 0;
char g_leave[64];
volatile sig_atomic_t g_leave_length = 0;
volatile sig_atomic_t g_repaint = 0;

// Signals that end the program by default: restored, then ended the default way. Installed only
// where nobody else handles the signal (the exit chain takes over SIGTERM and SIGHUP and ends
// through the orderly path, which restores at exit).
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// Crashes: restored, then handled as before (the default, or a sanitizer's report).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous_fatal[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])];

void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

void OnEndingSignal(int signal_number) {
  int saved_errno = errno;
  RestoreTerminals();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  errno = saved_errno;
}

void OnFatalSignal(int signal_number, siginfo_t* info, void*) {
  RestoreTerminals();
  for (size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i) {
    if (kFatalSignals[i] != signal_number) continue;
    struct sigaction previous = g_previous_fatal[i];
    if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
    sigaction(signal_number, &previous, nullptr);
  }
  // A fault raised by the hardware strikes again when the instruction is retried; one sent by
  // kill() or abort() must be sent again.
  if (info == nullptr || info->si_code <= 0 || signal_number == SIGABRT) raise(signal_number);
}

void OnRepaint(int) { RequestTerminalRepaint(); }

bool IsDefault(int signal_number) {
  struct sigaction current;
  return sigaction(signal_number, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_DFL;
}

void InstallRestoringHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  atexit(RestoreTerminals);

  struct sigaction ending = {};
  ending.sa_handler = OnEndingSignal;
  sigemptyset(&ending.sa_mask);
  for (int s : kEndingSignals) {
    if (IsDefault(s)) sigaction(s, &ending, nullptr);
  }

  struct sigaction fatal = {};
  fatal.sa_sigaction = OnFatalSignal;
  fatal.sa_flags = SA_SIGINFO;
  sigemptyset(&fatal.sa_mask);
  for (size_t i = 0; i < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++i) {
    sigaction(kFatalSignals[i], &fatal, &g_previous_fatal[i]);
  }

  struct sigaction repaint = {};
  repaint.sa_handler = OnRepaint;
  repaint.sa_flags = SA_RESTART;
  sigemptyset(&repaint.sa_mask);
  for (int s : {SIGWINCH, SIGCHLD}) {
    if (IsDefault(s)) sigaction(s, &repaint, nullptr);
  }
}

}  // namespace

bool MakeTerminalRaw(int fd, SignalKeys signal_keys, bool* was_raw) {
  termios original;
  struct stat status;
  if (!isatty(fd) || tcgetattr(fd, &original) != 0 || fstat(fd, &status) != 0) return false;
  InstallRestoringHandlers();
  // Standard input and output are mostly the same terminal: its mode before the first change is
  // the one to restore.
  const termios* before = &original;
  bool known = false;
  for (int i = 0; i < g_saved_count; ++i) {
    if (g_saved[i].device != status.st_rdev) continue;
    known = true;
    before = &g_saved[i].mode;
  }
  if (!known && g_saved_count < kMaxSavedModes) {
    g_saved[g_saved_count] = SavedMode{fd, status.st_rdev, original};
    g_saved_count = g_saved_count + 1;
  }
  if (was_raw != nullptr) *was_raw = !(before->c_lflag & (ICANON | ECHO));
  termios raw = original;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  if (signal_keys == SignalKeys::kOff) raw.c_lflag &= ~ISIG;
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

void SetTerminalLeaveSequence(std::string_view bytes) {
  size_t length = std::min(bytes.size(), sizeof(g_leave) - 1);
  g_leave_length = 0;
  memcpy(g_leave, bytes.data(), length);
  g_leave_length = static_cast<sig_atomic_t>(length);
}

void RestoreTerminals() {
  int saved_errno = errno;
  sig_atomic_t leave_length = g_leave_length;
  g_leave_length = 0;
  if (leave_length > 0) WriteAll(STDOUT_FILENO, g_leave, static_cast<size_t>(leave_length));
  sig_atomic_t count = g_saved_count;
  g_saved_count = 0;
  for (int i = count - 1; i >= 0; --i) tcsetattr(g_saved[i].fd, TCSANOW, &g_saved[i].mode);
  errno = saved_errno;
}

void RequestTerminalRepaint() { g_repaint = 1; }

bool TakeTerminalRepaint() {
  if (!g_repaint) return false;
  g_repaint = 0;
  return true;
}

namespace {

// Alternate screen, no autowrap (writing the last cell must not scroll).
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?7l";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// A child of a program that holds the terminal draws on the same screen and leaves it as it is;
// the parent repaints when the child has ended.
constexpr std::string_view kEnterNested = "\x1b[?7l";
constexpr std::string_view kLeaveNested = "\x1b[0m\x1b[?25h";

class TerminalDisplay;
TerminalDisplay* g_open_display = nullptr;

// Draws the model on the terminal of standard output. At the end the terminal gets its normal
// screen back and the last picture is printed on it as plain text, as a PC leaves its screen.
class TerminalDisplay : public Display {
 public:
  explicit TerminalDisplay(bool nested) : nested_(nested) {
    SetTerminalLeaveSequence(nested_ ? kLeaveNested : kLeaveScreen);
    Send(nested_ ? kEnterNested : kEnterScreen);
    g_open_display = this;
    static bool close_at_exit = (atexit(CloseAtExit), true);
    (void)close_at_exit;
  }
  ~TerminalDisplay() override { Close(); }

  void Refresh(const Screen& screen) override {
    if (!open_) return;
    if (TakeTerminalRepaint()) painter_.Invalidate();
    Send(painter_.Paint(screen));
    screen_ = &screen;
  }

  void Close() {
    if (!open_) return;
    // What was written since the last refresh (an error report before the program ends) is
    // shown too. The screen outlives its console's display.
    if (screen_ != nullptr) Send(painter_.Paint(*screen_));
    open_ = false;
    g_open_display = nullptr;
    RestoreTerminals();
    if (!nested_) Send(painter_.PaintedText());
  }

 private:
  static void CloseAtExit() {
    if (g_open_display != nullptr) g_open_display->Close();
  }
  void Send(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes.data(), bytes.size()); }

  AnsiPainter painter_;
  const Screen* screen_ = nullptr;  // the screen last refreshed
  bool nested_;
  bool open_ = true;
};

bool TerminalCanDraw() {
  const char* term = getenv("TERM");
  return term != nullptr && *term != '\0' && strcmp(term, "dumb") != 0;
}

}  // namespace

std::unique_ptr<Display> OpenTerminalDisplay() {
  if (!isatty(STDOUT_FILENO) || !TerminalCanDraw()) return nullptr;
  bool nested = false;
  if (!MakeTerminalRaw(STDOUT_FILENO, SignalKeys::kKeep, &nested)) return nullptr;
  return std::make_unique<TerminalDisplay>(nested);
}

}  // namespace platform
