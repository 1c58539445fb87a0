/*
 * Takes the packed archives to the receiver, either over SFTP or through a modem port. The modem
 * path settles which configured entry to use, offers the archives to the delivery log, opens the
 * port, lets a dialogue dial and upload, and closes the port again. The offer has to come before
 * the port opens, because a failed opening already reports the undelivered archives through that
 * log. Failures that end the program go through the control center's End, and the code after such
 * a call relies on it not returning.
 */
#include "pyxsysop/dialer.h"

#include "comm/comm_kit.h"
#include "kit/door_port.h"
#include "kit/text.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/dialogue.h"
#include "pyxsysop/sftp_delivery.h"

namespace pyxsysop {

namespace {

constexpr char kDoubleLine = static_cast<char>(205);
constexpr size_t kSelectionRuleLength = 14;

// An open modem port and how it was set up, closed the way it was opened.
class ModemPort {
 public:
  ModemPort(ControlCenter& center, const ModemEntry& modem) : center_(center) { Open(modem); }
  ~ModemPort() { Close(); }
  ModemPort(const ModemPort&) = delete;
  ModemPort& operator=(const ModemPort&) = delete;

  comm::ComPort& port() { return *port_; }
  void Close();

 private:
  void Open(const ModemEntry& modem);

  ControlCenter& center_;
  comm::ComPort* port_ = nullptr;
  bool fifo_on_ = false;
};

void ModemPort::Open(const ModemEntry& modem) {
  using namespace kit::port_settings;
  comm::CommKit& comm = center_.comm();
  kit::OverridePortEntry(comm, center_.options().device, modem.modem_port,
                         static_cast<uint16_t>(modem.modem_base), modem.modem_irq);
  center_.Report(kit::OpeningPortText(modem.modem_port, modem.modem_irq, modem.modem_base));
  // The configuration counts ports from 1 and this call from 0, so COM1 is passed as 0.
  comm.OpenPort(port_, modem.modem_port - 1, modem.modem_speed, comm::Parity::kNone, 8, 1,
                kRingSize, kRingSize, comm::option::kDefault);
  comm.DelayMs(kSettleMs);
  for (const std::string& problem : center_.host().problems) center_.LogLine(problem);
  // Cleared once logged, so that a later opening does not log the same problems again.
  center_.host().problems.clear();
  // A line the host could not open or connect (a refused address, a missing device) opens as
  // a port without carrier: its reason is the host's.
  std::string why;
  if (comm.status() != comm::status::kOk || port_ == nullptr) {
    if (const char* message = comm::OpenFailureMessage(comm.status())) why = message;
  } else if (center_.host().line_problem) {
    why = center_.host().line_problem(modem.modem_port);
  }
  if (comm.status() != comm::status::kOk || port_ == nullptr || !why.empty()) {
    center_.Colour(colour::kLightRed);
    center_.ReportFailure("Error Opening Port.");
    if (!why.empty()) center_.ReportFailure("COM" + std::to_string(modem.modem_port) + ": " + why);
    center_.Colour(colour::kLightGrey);
    // A destructor does not run for an object whose constructor has not finished, so a port that
    // did open is closed here before the program ends.
    if (port_) comm.ClosePort(port_);
    center_.delivery().KeepTheRest("the port could not be opened");
    center_.End(exit_code::kPortOpen);
  }
  // The modem hangs up when the port closes.
  fifo_on_ = kit::StartFlowControl(comm, *port_, center_.options().device,
                                   /*drop_lines_on_close=*/true);
}

// Called by hand to place the message and again by the destructor. The null test is what keeps the
// second call from closing twice, so it depends on port_ being null after the first.
void ModemPort::Close() {
  if (port_ == nullptr) return;
  kit::StopFlowAndClose(center_.comm(), port_, center_.options().device, fifo_on_);
  center_.Report("Port Closed.");
}

// The entries of the configuration that name a port, in order.
std::vector<int> ListedEntries(const ControlCenter& center) {
  std::vector<int> listed;
  for (int i = 0; i < kModemEntries; ++i) {
    // Entry numbers count from 1 and keep their gaps: with only the first and third entries set,
    // the list is 1, 3.
    if (center.config().modems[i].modem_port != 0) listed.push_back(i + 1);
  }
  return listed;
}

// The SysOp's choice of modem: its entry number, 0 for none, or -1 for Abort.
int SelectModem(ControlCenter& center) {
  std::vector<int> listed = ListedEntries(center);
  for (;;) {
    center.Colour(colour::kWhite);
    center.PrintLine();
    center.PrintLine("Port Selection");
    center.Colour(colour::kLightGrey);
    center.PrintLine(std::string(kSelectionRuleLength, kDoubleLine));
    for (size_t i = 0; i < listed.size(); ++i) {
      const ModemEntry& entry = center.config().modems[listed[i] - 1];
      center.Colour(colour::kYellow);
      // The number shown is the position in the menu, not the entry number: with entries 1 and 3
      // listed, typing 2 returns 3.
      center.Print(std::to_string(i + 1) + ") ");
      center.Colour(colour::kWhite);
      center.PrintLine("Port #" + std::to_string(entry.modem_port) +
                       ", DTE Speed: " + std::to_string(entry.modem_speed));
    }
    center.Colour(colour::kYellow);
    center.Print("A) ");
    center.Colour(colour::kWhite);
    center.PrintLine("Abort");
    center.PrintLine();
    center.Colour(colour::kYellow);
    center.Print("Select One: ");
    std::string answer = center.ReadLine(colour::kWhite);
    if (kit::UpperCase(answer) == "A") return -1;
    int32_t choice = kit::ParseInteger(answer);
    // An answer outside the list falls through and the menu is shown again; with no entry listed,
    // only A leaves the loop.
    if (choice >= 1 && choice <= static_cast<int32_t>(listed.size())) return listed[choice - 1];
  }
}

void WaitForEnter(ControlCenter& center) {
  center.Colour(colour::kYellow);
  center.Print("Press ");
  center.Colour(colour::kWhite);
  center.Print("[ENTER]");
  center.Colour(colour::kYellow);
  center.Print(" to continue... ");
  center.ReadLine(colour::kWhite);
}

}  // namespace

void DialAndUpload(ControlCenter& center) {
  UploadList uploads = BuildUploadList(center);
  if (uploads.names.empty()) {
    center.Colour(colour::kLightRed);
    center.PrintLine();
    center.PrintLine("*** No transaction data to send! ***");
    center.PrintLine();
    center.LogLine("*** No transaction data to send! ***");
    if (center.options().automatic_mode) center.End(exit_code::kNothingToSend);
    WaitForEnter(center);
    return;
  }
  // Decided before a modem is chosen, so an SFTP delivery needs no modem entry.
  if (DeliversBySftp(center)) {
    DeliverBySftp(center, uploads.names, center.delivery());
    if (!center.options().automatic_mode) WaitForEnter(center);
    return;
  }
  int entry = center.options().modem_entry;
  if (!center.options().automatic_mode) {
    entry = SelectModem(center);
    if (entry < 0) return;
  }
  // The range is tested first, which keeps the index into modems valid.
  if (entry < 1 || entry > kModemEntries || center.config().modems[entry - 1].modem_port == 0) {
    center.End(exit_code::kNoModemChosen);
  }
  const ModemEntry& modem = center.config().modems[entry - 1];
  // Must precede the construction of the dialogue, which moves the names out of uploads.
  center.delivery().Offering(uploads.names);
  center.Colour(colour::kLightGrey);
  center.host().console->screen().ClearWindow();
  center.PrintLine("Press [F10] to abort...");
  {
    // Declared before the dialogue, which works on this port, so the port is destroyed after it,
    // also when an exception leaves the block.
    ModemPort modem_port(center, modem);
    Dialogue dialogue(center, modem_port.port(), modem, std::move(uploads));
    if (!center.options().ignore_carrier && dialogue.CarrierDetected()) {
      center.Report("Carrier Detected, Aborting.");
      center.delivery().KeepTheRest("carrier before dialing");
      modem_port.Close();
      center.End(exit_code::kCarrierBeforeDialing);
    }
    dialogue.Run();
    center.Colour(colour::kWhite);
    center.PrintLine();
    center.PrintLine();
    modem_port.Close();
    center.PrintLine();
  }
  if (center.options().automatic_mode) return;
  WaitForEnter(center);
}

}  // namespace pyxsysop
