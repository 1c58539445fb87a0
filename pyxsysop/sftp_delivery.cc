/*
 * Sends the archives over one SFTP session and turns each SFTP error into an exit code.
 * DeliverBySftp builds the target from the settings, connects, and gives the session to a
 * Delivery, which takes the archives in order. Each one is written under its .part name, closed,
 * measured on the server and renamed before the DeliveryLog is told it was delivered. DeliverOne
 * returns true when trouble concerns a single archive and false when the run must end. Exit codes
 * are recorded in the ControlCenter along the way, so the run itself returns nothing.
 */
#include "pyxsysop/sftp_delivery.h"

#include <memory>

#include "platform/files.h"
#include "platform/letter_case.h"
#include "pyxsysop/close_out.h"
#include "pyxsysop/control_center.h"
#include "pyxsysop/delivery_log.h"
#include "pyxsysop/sftp_url.h"

namespace pyxsysop {

namespace {

using platform::SftpError;
using platform::SftpOutcome;

// Also the step between two progress lines and two ESC checks: 70000 bytes go as 32768, 32768 and
// 4464.
constexpr size_t kChunkBytes = 32 * 1024;
constexpr std::string_view kProtocolShown = "SFTP";

// Callers rely on End not returning: they carry on below the call without a return, using the
// value they have just found good.
[[noreturn]] void SettingUnusable(ControlCenter& center, std::string_view text) {
  center.Colour(colour::kLightRed);
  center.Report("*** SFTP delivery cannot start: " + std::string(text));
  center.Colour(colour::kLightGrey);
  center.End(exit_code::kConfiguration);
}

// A word of a command shown to the SysOp, quoted for the shell when it needs it.
std::string ShellWord(const std::string& word) {
  // One character outside the plain set quotes the whole word, so [drop.example]:2222 gets quotes
  // and drop.example does not. A single quote inside closes the quoting, is escaped and opens it
  // again: it's becomes 'it'\''s'.
  for (char c : word) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || platform::IsDigit(c) ||
                 c == '/' || c == '.' || c == '_' || c == '-' || c == ':' || c == '@';
    if (plain) continue;
    std::string quoted = "'";
    for (char q : word) quoted += q == '\'' ? std::string("'\\''") : std::string(1, q);
    return quoted + "'";
  }
  return word;
}

// The run against one logged-on session.
class Delivery {
 public:
  Delivery(ControlCenter& center, DeliveryLog& log, platform::SftpSession& session,
           std::string directory)
      : center_(center), log_(log), session_(session), directory_(std::move(directory)) {}

  // Delivers the archives in order until a failure ends the run; every archive not delivered
  // is kept.
  void Run(const std::vector<std::string>& archives) {
    log_.Offering(archives);
    for (const std::string& archive : archives) {
      if (!DeliverOne(archive)) break;
    }
    // An unreadable archive reaches the log only here, since Unreadable calls neither Delivered
    // nor Skipped. The one reason passed is the last that was set.
    log_.KeepTheRest(why_kept_);
  }

 private:
  // False when the failure ends the run; a name taken on the server keeps only that archive.
  bool DeliverOne(const std::string& name) {
    // Joined as they stand, so the directory must bring its closing slash: /in/ and C10DEMO1.ZIP
    // give /in/C10DEMO1.ZIP.
    std::string remote = directory_ + name;
    std::string part = remote + std::string(kPartSuffix);
    int64_t remote_size = 0;
    SftpOutcome there = session_.Stat(remote, &remote_size);
    if (there.ok()) {
      NameTaken(name, remote);
      return true;
    }
    // Only kNoSuchPath shows that the name is free; any other error leaves that open and ends the
    // run. The empty part tells Failed that there is nothing to remove.
    if (there.error != SftpError::kNoSuchPath) return Failed(there, {});

    std::unique_ptr<platform::File> local;
    // Other programs are denied writing while the file is open, because the size taken here is
    // later compared with what the server holds.
    uint16_t error = center_.host().files->Open(name, platform::Access::kRead,
                                                platform::Share::kDenyWrite, &local);
    int64_t size = 0;
    if (error == platform::dos::kOk) error = local->Size(&size);
    if (error != platform::dos::kOk) {
      Unreadable(name, platform::DosErrorText(error));
      return true;
    }

    {
      // This block bounds the remote handle's life, so it is gone before the part is measured and
      // renamed. The early exits reset it themselves, so that it is released before the part is
      // removed.
      std::unique_ptr<platform::SftpFile> file;
      if (SftpOutcome created = session_.Create(part, &file); !created.ok()) {
        return Failed(created, {});
      }
      std::vector<uint8_t> block(kChunkBytes);
      int64_t sent = 0;
      ShowProgress(name, 0, size);
      // An empty archive skips the loop and is still created, measured as 0 bytes and renamed.
      while (sent < size) {
        size_t got = 0;
        error = local->Read(block.data(), block.size(), &got);
        // A read of nothing before size is reached means the file is shorter than it was measured;
        // without this test the loop would never end.
        if (error != platform::dos::kOk || got == 0) {
          std::string cause = error != platform::dos::kOk ? platform::DosErrorText(error)
                                                          : std::string("it ended early");
          file.reset();
          RemovePart(part);
          Unreadable(name, cause);
          return true;
        }
        if (SftpOutcome wrote = file->Write(block.data(), got); !wrote.ok()) {
          file.reset();
          return Failed(wrote, part);
        }
        sent += static_cast<int64_t>(got);
        ShowProgress(name, sent, size - sent);
        // Checked after the last block too, so ESC can still stop an archive whose bytes have all
        // been written but which has not been renamed.
        if (center_.EscapePressed()) {
          file.reset();
          SftpOutcome stopped{SftpError::kFailure, "stopped with ESC", {}};
          return Failed(stopped, part);
        }
      }
      // Closing may be where a failed write first shows, so its result counts like that of a
      // write.
      if (SftpOutcome closed = file->Close(); !closed.ok()) return Failed(closed, part);
    }
    // No real file has this size, so a value left unset cannot pass the comparison.
    int64_t stored = -1;
    if (SftpOutcome checked = session_.Stat(part, &stored); !checked.ok()) {
      return Failed(checked, part);
    }
    if (stored != size) {
      SftpOutcome short_file{SftpError::kWriteFailed,
                             "the server holds " + std::to_string(stored) + " of its " +
                                 std::to_string(size) + " bytes",
                             {}};
      return Failed(short_file, part);
    }
    if (SftpOutcome renamed = session_.Rename(part, remote); !renamed.ok()) {
      // The name was free at the first Stat, so kExists here means it was taken during the upload.
      // That costs only this archive, and the next one is tried.
      if (renamed.error != SftpError::kExists) return Failed(renamed, part);
      RemovePart(part);
      NameTaken(name, remote);
      return true;
    }
    // Closed before Delivered because a delivered archive is deleted here.
    local.reset();
    center_.Colour(colour::kWhite);
    log_.Delivered(name);
    center_.Colour(colour::kLightGrey);
    return true;
  }

  void ShowProgress(const std::string& name, int64_t sent, int64_t remaining) {
    center_.Colour(colour::kLightCyan);
    center_.PrintLine(std::string(kProtocolShown) + ": " + name + "   Bytes Transferred: " +
                      std::to_string(sent) + "   Bytes remaining: " + std::to_string(remaining));
    center_.host().console->Flush();
  }

  // The server already has a file of that name: it is not replaced, and this archive stays.
  void NameTaken(const std::string& name, const std::string& remote) {
    center_.Colour(colour::kLightRed);
    center_.Report(remote + " already exists on the server; it is never overwritten.");
    log_.Skipped(name);
    center_.Colour(colour::kLightGrey);
    center_.Record(exit_code::kTransferFailed);
  }

  // A local archive that cannot be read stays for the next run; the others go on.
  void Unreadable(const std::string& name, const std::string& cause) {
    center_.Colour(colour::kLightRed);
    center_.Report(name + " cannot be read here: " + cause);
    center_.Colour(colour::kLightGrey);
    why_kept_ = "it could not be read";
    center_.Record(exit_code::kTransferFailed);
  }

  void RemovePart(const std::string& part) {
    if (part.empty()) return;
    SftpOutcome removed = session_.Remove(part);
    // A part that is already gone is as good as removed. Other errors are reported without
    // changing the recorded exit code.
    if (!removed.ok() && removed.error != SftpError::kNoSuchPath) {
      center_.Report("Could not remove " + part + " on the server: " + removed.detail);
    }
  }

  bool Failed(const SftpOutcome& outcome, const std::string& part) {
    bool session_alive =
        outcome.error != SftpError::kConnectionLost && outcome.error != SftpError::kTimeout;
    // After a lost connection or a timeout the session is not used again, so the part stays and
    // the SysOp is told. The constant false lets DeliverOne return this call directly as its
    // signal to end the run.
    if (session_alive) RemovePart(part);
    center_.Colour(colour::kLightRed);
    center_.Report("*** Transfer FAILED: " + outcome.detail);
    center_.Colour(colour::kLightGrey);
    if (!session_alive && !part.empty()) {
      center_.Report(part + " may be left on the server; the next run replaces it.");
    }
    why_kept_ = outcome.detail;
    center_.Record(ExitCodeOfSftpError(outcome.error));
    return false;
  }

  ControlCenter& center_;
  DeliveryLog& log_;
  platform::SftpSession& session_;
  std::string directory_;
  std::string why_kept_ = "not sent";
};

// What the SysOp is told when the server's host key is not trusted.
void ReportHostKey(ControlCenter& center, const platform::SftpTarget& target,
                   const SftpOutcome& outcome) {
  center.Colour(colour::kLightRed);
  bool changed = outcome.error == SftpError::kHostKeyChanged;
  center.Report(changed ? "*** WARNING: THE SERVER'S HOST KEY HAS CHANGED. Nothing was sent."
                        : "*** The server's host key is not known. Nothing was sent.");
  center.Colour(colour::kLightGrey);
  center.Report(outcome.detail + ".");
  center.Report("The server " + target.host + " port " + std::to_string(target.port) +
                " shows the key " + outcome.host_key_fingerprint);
  if (changed) {
    center.Report("Someone may be listening in. Ask the processor whether its key changed.");
  } else {
    center.Report("Compare that fingerprint with the one the processor gives you.");
  }
  // ssh-keyscan needs -p only for another port than the default, so port 2222 gives "-p 2222 ".
  std::string port =
      target.port == kDefaultSftpPort ? std::string() : "-p " + std::to_string(target.port) + " ";
  std::string known = ShellWord(target.known_hosts_file);
  std::string host = ShellWord(target.host);
  center.Report("Only when it matches, trust it with:");
  if (changed) {
    // known_hosts lists a host on another port as [host]:port, and ssh-keygen -R must be given
    // that same form. The old entry goes before ssh-keyscan appends the new one.
    std::string entry = target.port == kDefaultSftpPort
                            ? target.host
                            : "[" + target.host + "]:" + std::to_string(target.port);
    center.Report("  ssh-keygen -R " + ShellWord(entry) + " -f " + known);
  }
  center.Report("  ssh-keyscan " + port + host + " >> " + known);
}

}  // namespace

bool DeliversBySftp(const ControlCenter& center) { return !center.config().sftp_url.empty(); }

uint16_t ExitCodeOfSftpError(SftpError error) {
  // Without a default label, a compiler that checks enum switches can point out an error added
  // without an exit code. The return below serves values outside the enumerators.
  switch (error) {
    case SftpError::kOk:
      return exit_code::kNone;
    case SftpError::kBadSettings:
      return exit_code::kConfiguration;
    case SftpError::kNoConnection:
      return exit_code::kNoConnection;
    case SftpError::kTimeout:
      return exit_code::kTimeout;
    case SftpError::kHostKeyUnknown:
    case SftpError::kHostKeyChanged:
      return exit_code::kHostKeyNotTrusted;
    case SftpError::kLogOnRejected:
      return exit_code::kLogOnRejected;
    case SftpError::kNoSuchPath:
    case SftpError::kPermissionDenied:
    case SftpError::kWriteFailed:
    case SftpError::kExists:
    case SftpError::kConnectionLost:
    case SftpError::kFailure:
      return exit_code::kTransferFailed;
  }
  return exit_code::kTransferFailed;
}

platform::SftpTarget SftpTargetOfSettings(ControlCenter& center) {
  const SysopConfig& config = center.config();
  if (center.sftp() == nullptr) SettingUnusable(center, "this program cannot reach SFTP servers.");
  SftpUrl url;
  std::string problem;
  if (!ParseSftpUrl(config.sftp_url, &url, &problem)) {
    SettingUnusable(center, "SFTPURL=" + config.sftp_url + ": " + problem + ".");
  }
  if (config.sftp_key.empty()) SettingUnusable(center, "SFTPKEY names no key file.");
  if (config.sftp_known_hosts.empty()) {
    SettingUnusable(center, "SFTPKNOWNHOSTS names no known_hosts file.");
  }
  if (config.sftp_timeout < 0) SettingUnusable(center, "SFTPTIMEOUT is below 0.");
  platform::FileSystem& files = *center.host().files;
  if (!files.Exists(config.sftp_key)) {
    SettingUnusable(center, "the key file SFTPKEY=" + config.sftp_key + " does not exist.");
  }
  platform::SftpTarget target;
  target.user = url.user;
  target.host = url.host;
  target.port = url.port;
  target.key_file = files.HostPath(config.sftp_key);
  target.known_hosts_file = files.HostPath(config.sftp_known_hosts);
  // Unlike the key file, known_hosts need not exist yet; it only needs a path on the host.
  if (target.known_hosts_file.empty()) {
    SettingUnusable(center, "SFTPKNOWNHOSTS=" + config.sftp_known_hosts + " is no usable path.");
  }
  // 0 stands for the default of 30 seconds, while 5 stays 5; negative values have ended the
  // program above.
  target.timeout_seconds =
      config.sftp_timeout == 0 ? kDefaultSftpTimeoutSeconds : config.sftp_timeout;
  return target;
}

void DeliverBySftp(ControlCenter& center, const std::vector<std::string>& archives,
                   DeliveryLog& log) {
  platform::SftpTarget target = SftpTargetOfSettings(center);
  SftpUrl url;
  std::string problem;
  // Parsed a second time because the target does not carry the directory. The result needs no
  // test: the same text has just passed in SftpTargetOfSettings.
  ParseSftpUrl(center.config().sftp_url, &url, &problem);
  center.Colour(colour::kLightGrey);
  center.Report("Connecting to " + target.host + " port " + std::to_string(target.port) + " as " +
                target.user + "...");
  center.host().console->Flush();
  std::unique_ptr<platform::SftpSession> session;
  SftpOutcome connected = center.sftp()->Connect(target, &session);
  if (!connected.ok()) {
    if (connected.error == SftpError::kHostKeyUnknown ||
        connected.error == SftpError::kHostKeyChanged) {
      ReportHostKey(center, target, connected);
    } else {
      center.Colour(colour::kLightRed);
      center.Report("*** Transfer FAILED: " + connected.detail + ". Nothing was sent.");
      center.Colour(colour::kLightGrey);
    }
    // The log gets the same opening and closing calls as in Delivery::Run, so a refused connection
    // still accounts for each archive.
    log.Offering(archives);
    log.KeepTheRest(connected.detail);
    center.Record(ExitCodeOfSftpError(connected.error));
    return;
  }
  center.Colour(colour::kWhite);
  center.Report("*** SFTP started");
  Delivery(center, log, *session, url.directory).Run(archives);
  // The Delivery that refers to the session was a temporary and is already gone.
  session.reset();
  center.Colour(colour::kWhite);
  center.Report("*** SFTP ended: " + std::to_string(log.delivered()) + " of " +
                std::to_string(archives.size()) + " delivered");
  // A skipped or unreadable archive leaves only the count above, even though the run reached its
  // end.
  if (log.AllDelivered()) center.Report("*** Transfer Successful.");
  center.Colour(colour::kLightGrey);
}

}  // namespace pyxsysop
