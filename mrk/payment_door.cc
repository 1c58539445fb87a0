/*
 * Takes a cart through payment by a separate program and records the sale when the money was
 * taken. A checkout reserves room in the node's sales log, writes three hand-off files, drops the
 * catalog, closes the port and the activity log and runs the command interpreter. The activity
 * log's size before and after that run bounds the lines copied into the sales log. Two guard
 * objects clean up the hand-off files and an empty new sales log on return or exception. Separate
 * functions check that the program can be located and clear hand-off files left by an earlier run.
 */
#include "mrk/payment_door.h"

#include <string>
#include <vector>

#include "kit/door.h"
#include "kit/output.h"
#include "mrk/hand_off.h"
#include "mrk/receipt.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/exit_chain.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_time_error.h"

namespace mrk {

namespace {

// RunPaymentDoor logs this before RunChild takes the first log size, and the closing banner after
// the second, so neither ends up in the sales log.
constexpr std::string_view kRunningBanner = "==[ RUNNING PYX ]========================";
constexpr std::string_view kReturnedBanner = "=========================================";
constexpr std::string_view kUnsuccessful = "@0C@*** Transactions UNSUCCESSFUL ***";
constexpr std::string_view kCompleted = "@0E@*** Transactions Completed ***";
constexpr std::string_view kPleaseWait = "@0F@Please wait one moment...";
constexpr std::string_view kPressEnter = "@0E@Press @0F@[ENTER]@0E@ to continue...";
constexpr size_t kSalesLogRule = 79;
// Room set aside in the sales log for the payment door's log lines of its run, beyond the
// receipt: many times what a payment session logs.
constexpr int64_t kChildLinesRoom = 32 * 1024;
constexpr std::string_view kCannotRecord =
    "@0C@The sale could not be recorded, so no payment was taken. Please try again later.";
constexpr std::string_view kNotRecorded =
    "@0C@Your payment was taken, but the sale could not be recorded. The SysOp has been told.";

void Check(uint16_t error) {
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

// Reads until a block comes back shorter than the buffer. A 10,000-byte file takes reads of 4096,
// 4096 and 1808; one of exactly 4096 bytes takes a second read that returns nothing.
std::string ReadAll(platform::FileSystem& files, std::string_view name) {
  std::unique_ptr<platform::File> file;
  Check(files.Open(name, platform::Access::kRead, platform::Share::kDenyNone, &file));
  std::string bytes;
  char buffer[4096];
  size_t got = 0;
  do {
    Check(file->Read(buffer, sizeof buffer, &got));
    bytes.append(buffer, got);
  } while (got == sizeof buffer);
  return bytes;
}

// The bytes of a file from one offset up to another; empty when the file shrank.
std::string ReadRange(platform::FileSystem& files, std::string_view name, int64_t from,
                      int64_t to) {
  if (to <= from) return {};
  std::unique_ptr<platform::File> file;
  Check(files.Open(name, platform::Access::kRead, platform::Share::kDenyNone, &file));
  Check(file->Seek(from));
  std::string bytes(static_cast<size_t>(to - from), '\0');
  size_t got = 0;
  Check(file->Read(bytes.data(), bytes.size(), &got));
  // The log may have become shorter since its size was taken, so the string is cut to what was
  // read instead of ending in zero bytes.
  bytes.resize(got);
  return bytes;
}

// A file that cannot be written whole is removed again, so no run finds it cut short.
void WriteNew(kit::Door& door, std::string_view name, std::string_view bytes,
              platform::Privacy privacy) {
  platform::FileSystem& files = *door.host.files;
  std::unique_ptr<platform::File> file;
  if (uint16_t error = files.Create(name, privacy, &file); error != platform::dos::kOk) {
    door.LogLine("Cannot write " + std::string(name) + ": " + platform::DosErrorText(error));
    throw platform::RunTimeError(error);
  }
  if (uint16_t error = file->Write(bytes.data(), bytes.size()); error != platform::dos::kOk) {
    // The handle is closed before the delete, since not every platform can remove an open file.
    // The write's own error is thrown once the partial file has been dealt with.
    file.reset();
    RemoveCustomerFile(door, name);
    throw platform::RunTimeError(error);
  }
}

void Append(platform::FileSystem& files, std::string_view name, std::string_view bytes) {
  std::unique_ptr<platform::File> file;
  Check(files.OpenAppend(name, platform::Privacy::kPrivate, &file));
  Check(file->Write(bytes.data(), bytes.size()));
}

// A file that Stat cannot find counts as empty. A missing activity log therefore gives a start
// offset of 0, and whatever the child writes to a new one counts as its lines.
int64_t FileSize(platform::FileSystem& files, std::string_view name) {
  platform::DirEntry entry;
  if (files.Stat(name, &entry) != platform::dos::kOk) return 0;
  return entry.size;
}

// The end of a sale block in both files: a rule of "=" and an empty line.
std::string SaleBlockEnd() {
  return std::string(kSalesLogRule, '=') + std::string(platform::kDosLineEnd) +
         std::string(platform::kDosLineEnd);
}

// Sets aside room in the sales log for the sale's block, before the caller pays: the receipt,
// the payment door's log lines and the block's end. Why it cannot; empty when the room is
// there. *created: the sales log was made for it.
std::string ReserveSaleRoom(kit::Door& door, const Checkout& checkout, bool* created) {
  platform::FileSystem& files = *door.host.files;
  std::string name = SalesLogName(door.session.node_number);
  *created = !files.Exists(name);
  // This receipt is built for its length alone; WriteSale builds the one that is stored, with the
  // time after payment.
  std::string receipt = SalesReceipt(checkout.config, checkout.account, door.session.user_name,
                                     checkout.cart, door.host.clock->Now());
  // A 1,000-byte receipt with two-byte line ends needs 1,000 + 2 + 83 + 32,768 = 33,853 bytes, the
  // 83 being 79 signs and two line ends. The sum mirrors what WriteSale appends, so a change to
  // that block must be made here too.
  int64_t room =
      static_cast<int64_t>(receipt.size() + platform::kDosLineEnd.size() + SaleBlockEnd().size()) +
      kChildLinesRoom;
  std::unique_ptr<platform::File> file;
  uint16_t error = files.OpenAppend(name, platform::Privacy::kPrivate, &file);
  if (error == platform::dos::kOk) error = file->Reserve(room);
  if (error == platform::dos::kOk) return {};
  return "Cannot record a sale in " + name + ": " + platform::DosErrorText(error) +
         ". The payment door was not run.";
}

// A sales log made for a sale that was not recorded goes again when the checkout ends, however
// it ends: no checkout leaves an empty one.
class UnusedSalesLogRemoved {
 public:
  UnusedSalesLogRemoved(kit::Door& door, bool created) : door_(door), created_(created) {}
  ~UnusedSalesLogRemoved() {
    std::string name = SalesLogName(door_.session.node_number);
    // The created flag spares a log that was there before, even an empty one, and the size test
    // spares one that has taken a sale.
    if (created_ && FileSize(*door_.host.files, name) == 0) RemoveCustomerFile(door_, name);
  }
  UnusedSalesLogRemoved(const UnusedSalesLogRemoved&) = delete;
  UnusedSalesLogRemoved& operator=(const UnusedSalesLogRemoved&) = delete;

 private:
  kit::Door& door_;
  bool created_;
};

// Writes the three hand-off files.
void WriteHandOff(kit::Door& door, const Checkout& checkout, double total) {
  platform::FileSystem& files = *door.host.files;
  uint8_t node = door.session.node_number;
  std::string copied = ReadAll(files, door.config.config_file_name);
  WriteNew(door, HandOffConfigName(node), HandOffConfig(copied, total, node, checkout.account),
           platform::Privacy::kPrivate);
  WriteNew(door, AmountDisplayName(node), AmountDisplay(checkout.config.mrk_title, total),
           platform::Privacy::kPrivate);
  std::string tail = PaymentCommandTail(door.arguments, door.config.config_from_command_line, node);
  WriteNew(door, BatchFileName(node), BatchFile(checkout.config.mrk_program, tail),
           platform::Privacy::kPrivate);
}

void DeleteHandOff(kit::Door& door) {
  uint8_t node = door.session.node_number;
  for (const std::string& name :
       {HandOffConfigName(node), AmountDisplayName(node), BatchFileName(node)}) {
    RemoveCustomerFile(door, name);
  }
}

// The hand-off files hold the customer's name, address and telephone: they go when the
// checkout ends, however it ends (a file error, a signal, a failed or a successful payment).
class HandOffFiles {
 public:
  explicit HandOffFiles(kit::Door& door) : door_(door) {}
  ~HandOffFiles() { DeleteHandOff(door_); }
  HandOffFiles(const HandOffFiles&) = delete;
  HandOffFiles& operator=(const HandOffFiles&) = delete;

 private:
  kit::Door& door_;
};

// What the payment door's run added to the activity log, between the two sizes.
struct ChildRun {
  bool started = false;
  platform::RunResult result;
  int64_t log_before = 0;
  int64_t log_after = 0;
};

ChildRun RunChild(kit::Door& door, std::string_view command) {
  platform::ProcessRunner& processes = *door.host.processes;
  ChildRun run;
  // The port and the log are released while the child runs. The log is opened again below, but the
  // port is still closed on return, and RunPaymentDoor has to open it.
  door.port->CloseDoorPort();
  door.log.CloseLog();
  // Both sizes are taken while this door has the log closed, so the range between them holds none
  // of its own lines. With 5,000 bytes before and 5,300 after, the child's part is 300 bytes.
  run.log_before = FileSize(*door.host.files, door.log.name());
  if (processes.FreeMemory() < kChildMemoryMin) {
    // No child ran, so the exit code of 0 here means nothing; started stays false and goes to
    // PaymentSucceeded along with the result.
    run.result = platform::RunResult{platform::dos::kNotEnoughMemory, 0};
  } else {
    door.host.console->Flush();
    run.result = processes.RunCommandInterpreter(command);
    run.started = run.result.dos_error == platform::dos::kOk;
  }
  run.log_after = FileSize(*door.host.files, door.log.name());
  door.log.ReopenLog();
  return run;
}

void WriteSale(kit::Door& door, Checkout& checkout, const ChildRun& run) {
  platform::FileSystem& files = *door.host.files;
  uint8_t node = door.session.node_number;
  std::string receipt = SalesReceipt(checkout.config, checkout.account, door.session.user_name,
                                     checkout.cart, door.host.clock->Now());
  std::string end_block = SaleBlockEnd();
  // By now this door has logged more lines after the run; log_after keeps them out.
  std::string child_lines = ReadRange(files, door.log.name(), run.log_before, run.log_after);
  // The sales log is written first and is the only one of the two to get the child's lines. If
  // this fails, no receipt is written.
  Append(files, SalesLogName(node),
         receipt + child_lines + std::string(platform::kDosLineEnd) + end_block);
  WriteNew(door, ReceiptName(node), receipt + end_block, platform::Privacy::kPrivate);
}

}  // namespace

std::string SalesLogName(uint8_t node) { return "SALESLOG." + std::to_string(node); }
std::string ReceiptName(uint8_t node) { return "RECEIPT." + std::to_string(node); }

void RemoveCustomerFile(kit::Door& door, std::string_view name) {
  platform::FileSystem& files = *door.host.files;
  if (!files.Exists(name)) return;
  if (uint16_t error = files.Delete(name); error != platform::dos::kOk) {
    door.Warn("Could not remove " + std::string(name) + ": " + platform::DosErrorText(error));
  }
}

void RequirePaymentDoor(kit::Door& door, const OrderConfig& config) {
  std::optional<std::string> comspec = door.host.env->Get("COMSPEC");
  std::string setting;
  std::string program;
  if (comspec && !comspec->empty()) {
    setting = "COMSPEC=" + *comspec;
    program = *comspec;
  } else {
    setting = "MRKPROGRAM=" + config.mrk_program + " in " + door.config.config_file_name;
    std::vector<std::string> words = platform::SplitCommandTail(config.mrk_program);
    if (words.empty()) {
      door.ReportFailure(setting + ": no payment door is named (MRKPROGRAM=pyx or pyxpl).");
      // Halt must not return, as the step after this block takes the first word of the list. It
      // ends the run by throwing kit::ProgramHalt.
      kit::Halt(door.session_exit_code());
    }
    // Only the first word is looked up, so "/opt/pyx/bin/pyx /F" is checked as "/opt/pyx/bin/pyx"
    // while the message quotes the whole setting.
    program = words[0];
  }
  uint16_t error = door.host.processes->Locate(program);
  if (error == platform::dos::kOk) return;
  bool is_path = program.find_first_of("\\/:") != std::string::npos;
  std::string why = error == platform::dos::kFileNotFound
                        ? (is_path ? "is not found"
                                   : "is not found in the door directory or along PATH (name "
                                     "it by its path, such as /opt/pyx/bin/pyx)")
                        : "cannot be run: " + platform::DosErrorText(error);
  door.ReportFailure(setting + ": " + program + " " + why + ".");
  kit::Halt(door.session_exit_code());
}

void RemoveLeftHandOff(kit::Door& door) {
  platform::FileSystem& files = *door.host.files;
  uint8_t node = door.session.node_number;
  for (const std::string& name :
       {HandOffConfigName(node), AmountDisplayName(node), BatchFileName(node)}) {
    // Deleted whatever it is, a link (left dangling) included.
    uint16_t error = files.Delete(name);
    // Nothing there is the normal case and passes without a word. Other errors give a warning and
    // the loop moves on, so one stubborn file does not keep the other names from being tried.
    if (error == platform::dos::kFileNotFound) continue;
    if (error != platform::dos::kOk) {
      door.Warn("Could not remove " + name +
                ", left by an earlier run: " + platform::DosErrorText(error));
      continue;
    }
    door.LogLine("Removed " + name + ", left by an earlier run that did not end.");
  }
}

bool RunPaymentDoor(Checkout& checkout) {
  kit::Door& door = checkout.door;
  double total = checkout.cart.Total();
  bool created = false;
  std::string problem = ReserveSaleRoom(door, checkout, &created);
  // Stands before the test of problem, so that a log which was created but could not get its room
  // is also cleaned up on the early return.
  UnusedSalesLogRemoved unused(door, created);
  if (!problem.empty()) {
    door.LogLine(problem);
    door.Warn(problem);
    kit::SendLine(door, kCannotRecord);
    kit::SendLine(door);
    kit::SendLine(door, kUnsuccessful);
    kit::SendLine(door);
    kit::SendText(door, kPressEnter);
    return false;
  }
  // Must exist before the first file is written: if WriteHandOff throws after one or two files,
  // this destructor removes them.
  HandOffFiles hand_off(door);
  WriteHandOff(door, checkout, total);

  std::string command = InterpreterCommand(door.session.node_number);
  std::optional<std::string> comspec = door.host.env->Get("COMSPEC");
  std::string interpreter = comspec ? *comspec : std::string(kBuiltInInterpreter);
  platform::ProcessRunner& processes = *door.host.processes;
  door.LogLine(std::to_string(processes.FreeMemory()));
  door.LogLine(kUnloadingCatalogLine);
  // The catalog is dropped to free memory for the child, and the readings before and after show
  // the effect in the log. From here checkout.catalog must not be used until LoadCatalog has run.
  DisposeCatalog(checkout.catalog);
  door.LogLine(std::to_string(processes.FreeMemory()));
  door.LogLine("Shelling: " + interpreter + " " + command);
  door.LogLine(kRunningBanner);

  bool paid = false;
  {
    // A SIGTERM or hang-up from here on reaches the payment door, and this door ends only once
    // a payment the child took is in the sales log and the receipt.
    platform::TerminationDeferred finish_first;
    ChildRun run = RunChild(door, command);
    door.LogLine(kReturnedBanner);
    door.LogLine("Returned, DOS Error: " + std::to_string(run.result.dos_error) +
                 ", Errorlevel: " + std::to_string(run.result.exit_code));
    paid = PaymentSucceeded(run.started, run.result);
    if (paid) {
      try {
        WriteSale(door, checkout, run);
      } catch (const platform::RunTimeError& error) {
        std::string problem = "The sale paid in this run could not be written to " +
                              SalesLogName(door.session.node_number) + " or " +
                              ReceiptName(door.session.node_number) + ": " +
                              platform::DosErrorText(error.code());
        door.LogLine(problem);
        door.Warn(problem);
        // RunChild left the port closed and the throw skips the opening below, so it is opened
        // here for the caller's message.
        door.port->OpenDoorPort();
        kit::SendLine(door, kNotRecorded);
        throw;
      }
    }
  }
  door.port->OpenDoorPort();
  // Deleted now, before the caller sees the outcome and the catalog is loaded. The guard runs the
  // same deletion again at the end and passes over names that are already gone.
  DeleteHandOff(door);
  kit::ClearScreen(door);
  kit::SendLine(door);

  CatalogLog log = [&door](std::string_view text) { door.LogLine(text); };
  // The cart keeps its contents on this path, so the caller can try again; only a successful
  // payment clears it.
  if (!paid) {
    checkout.catalog = LoadCatalog(*door.host.files, log);
    kit::SendLine(door, kUnsuccessful);
    kit::SendLine(door);
    kit::SendText(door, kPressEnter);
    return false;
  }
  kit::SendLine(door, kCompleted);
  kit::SendLine(door);
  kit::SendLine(door, kPleaseWait);
  checkout.catalog = LoadCatalog(*door.host.files, log);
  checkout.cart.Clear();
  return true;
}

}  // namespace mrk
