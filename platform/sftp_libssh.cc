/*
 * Implements the SFTP connector, session and file interfaces on libssh. Connecting goes in a fixed
 * order: TCP socket, SSH handshake, host key check, logon, start of SFTP; the caller receives the
 * session only when each step succeeded. Blocking libssh calls run under a Deadline, which arms
 * the session's one watchdog thread. When the time runs out that thread shuts the socket down, the
 * blocked call fails, and the error mapping reports a timeout. A file borrows its session and the
 * watchdog in it, so it must be destroyed before the session.
 */
#include "platform/sftp_libssh.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr mode_t kOwnerOnly = 0600;

// Shuts the connection's socket down when an operation runs past its deadline, so that a
// server that stops answering ends the blocked call instead of hanging it.
class Watchdog {
 public:
  // The thread starts in the constructor's body, when the mutex, the condition and the flags it
  // reads have been initialised.
  explicit Watchdog(int timeout_seconds) : timeout_(timeout_seconds) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~Watchdog() {
    {
      // The flag is set under the mutex so that the thread cannot miss it between testing it and
      // starting to wait. The join keeps the members alive until the thread has left them.
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void SetSocket(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
  }
  // There is a single deadline, so armed periods must not nest: an inner one would restart the
  // clock, and its end would leave the rest of the outer operation without a limit. The
  // notification makes the thread pick up the new deadline.
  void Arm() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      armed_ = true;
      deadline_ = std::chrono::steady_clock::now() + timeout_;
    }
    wake_.notify_all();
  }
  // Needs no notification: the thread may wake at the old deadline, finds nothing armed and goes
  // back to waiting.
  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
  }
  // Read without the mutex, hence the atomic. It is never reset, because the socket stays shut
  // down; later failures of the session are reported as timeouts too.
  bool fired() const { return fired_; }
  int timeout_seconds() const { return static_cast<int>(timeout_.count()); }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (!armed_) {
        wake_.wait(lock);
        continue;
      }
      // A wake before the deadline means that some state may have changed, so the loop reads it
      // all again.
      if (wake_.wait_until(lock, deadline_) != std::cv_status::timeout) continue;
      // The state is checked again because the thread may have had to wait for the mutex, and the
      // operation may have ended or a new one begun in the meantime.
      if (armed_ && !stopping_ && std::chrono::steady_clock::now() >= deadline_) {
        fired_ = true;
        armed_ = false;
        // shutdown ends a blocked read or write but keeps the descriptor open. Closing it here
        // would take it away from the SSH session that owns it, and its number could be given to
        // another file.
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
      }
    }
  }

  std::chrono::seconds timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool armed_ = false;
  int fd_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> fired_ = false;
  std::thread thread_;
};

// Arms the watchdog for one operation.
class Deadline {
 public:
  explicit Deadline(Watchdog& watchdog) : watchdog_(watchdog) { watchdog_.Arm(); }
  ~Deadline() { watchdog_.Disarm(); }

 private:
  Watchdog& watchdog_;
};

SftpOutcome Outcome(SftpError error, std::string detail) {
  SftpOutcome outcome;
  outcome.error = error;
  outcome.detail = std::move(detail);
  return outcome;
}

std::string TimeoutText(const Watchdog& watchdog) {
  return "the server did not answer within " + std::to_string(watchdog.timeout_seconds()) +
         " seconds";
}

// Connects a TCP socket within the timeout: the descriptor, or -1 with the outcome.
int ConnectSocket(const SftpTarget& target, SftpOutcome* outcome) {
  addrinfo hints{};
  // Accepts both IPv4 and IPv6 addresses.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(target.port);
  if (int rc = getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    *outcome = Outcome(SftpError::kNoConnection,
                       "cannot find the host " + target.host + ": " + gai_strerror(rc));
    return -1;
  }
  *outcome = Outcome(SftpError::kNoConnection, "no address of " + target.host);
  int connected = -1;
  // Addresses are tried in the resolver's order until one connects. If none does, the outcome
  // describes the last one that got a socket. After a success it may still hold an earlier
  // failure, which Open does not look at.
  for (addrinfo* address = found; address && connected < 0; address = address->ai_next) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and poll can limit the wait.
    int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    address->ai_protocol);
    if (fd < 0) continue;
    int error = 0;
    if (connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int ready = poll(&waiting, 1, target.timeout_seconds * 1000);
        if (ready == 0) {
          error = ETIMEDOUT;
        } else {
          socklen_t length = sizeof(error);
          // A socket that poll reports as ready may have connected or failed. SO_ERROR tells
          // which: 0 for connected, otherwise the reason.
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
      }
    }
    if (error == 0) {
      // Back to blocking mode: the waits that follow are limited by the watchdog and not by poll.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      // Each write waits for the server's answer: no delay for small packets.
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      connected = fd;
      break;
    }
    close(fd);
    std::string where = target.host + " port " + port;
    if (error == ETIMEDOUT) {
      *outcome =
          Outcome(SftpError::kTimeout, where + " did not answer within " +
                                           std::to_string(target.timeout_seconds) + " seconds");
    } else {
      *outcome = Outcome(SftpError::kNoConnection, where + ": " + std::strerror(error));
    }
  }
  freeaddrinfo(found);
  return connected;
}

// ssh-keygen -l's name of a key type.
std::string KeyTypeName(ssh_key key) {
  // The three ECDSA curves share one name; types not listed here go by the name libssh gives them.
  switch (ssh_key_type(key)) {
    case SSH_KEYTYPE_ED25519:
      return "ED25519";
    case SSH_KEYTYPE_RSA:
      return "RSA";
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P521:
      return "ECDSA";
    default:
      return ssh_key_type_to_char(ssh_key_type(key));
  }
}

// Gives an empty text when libssh cannot supply the key or its hash, so a refused host key may
// come without a fingerprint.
std::string ServerKeyFingerprint(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return {};
  unsigned char* hash = nullptr;
  size_t length = 0;
  std::string text;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
    char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    if (fingerprint) {
      text = std::string(fingerprint) + " (" + KeyTypeName(key) + ")";
      ssh_string_free_char(fingerprint);
    }
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  return text;
}

// A key file is never unlocked by asking: without a passphrase, or through ssh-agent.
int RefusePassphrase(const char*, char*, size_t, int, int, void*) { return -1; }

// Without a callback libssh writes its log lines to standard error.
void DiscardLibraryLog(int, const char*, const char*, void*) {}

// The file refers to the session and the session creates files, so the file's methods are defined
// after both classes.
class LibsshSession;

class LibsshFile : public SftpFile {
 public:
  LibsshFile(LibsshSession& session, sftp_file file) : session_(session), file_(file) {}
  ~LibsshFile() override;
  SftpOutcome Write(const void* data, size_t length) override;
  SftpOutcome Close() override;

 private:
  LibsshSession& session_;
  // Null once Close has been called, which leaves the destructor nothing to do.
  sftp_file file_;
};

class LibsshSession : public SftpSession {
 public:
  explicit LibsshSession(int timeout_seconds) : watchdog_(timeout_seconds) {}
  // Also cleans up after an Open that stopped halfway, hence the null checks. The SFTP part goes
  // first because it runs on the SSH session. Both can involve the server, so the deadline covers
  // them.
  ~LibsshSession() override {
    Deadline deadline(watchdog_);
    if (sftp_) sftp_free(sftp_);
    if (ssh_) {
      ssh_disconnect(ssh_);
      ssh_free(ssh_);
    }
  }

  SftpOutcome Open(const SftpTarget& target) {
    SftpOutcome outcome;
    int fd = ConnectSocket(target, &outcome);
    if (fd < 0) return outcome;
    watchdog_.SetSocket(fd);
    ssh_ = ssh_new();
    // No session has taken over the socket yet, so it has to be closed by hand here.
    if (!ssh_) {
      close(fd);
      return Outcome(SftpError::kFailure, "the SSH library could not start a session");
    }
    int verbosity = SSH_LOG_NOLOG;
    bool no = false;
    long timeout = target.timeout_seconds;
    socket_t socket = fd;
    ssh_options_set(ssh_, SSH_OPTIONS_FD, &socket);  // the session owns it from here
    ssh_options_set(ssh_, SSH_OPTIONS_HOST, target.host.c_str());
    ssh_options_set(ssh_, SSH_OPTIONS_PORT, &target.port);
    ssh_options_set(ssh_, SSH_OPTIONS_USER, target.user.c_str());
    ssh_options_set(ssh_, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    // Keeps ssh_connect from reading the user's and the system's SSH configuration files, which
    // could change the settings made here.
    ssh_options_set(ssh_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(ssh_, SSH_OPTIONS_TIMEOUT, &timeout);
    // Only the configured file vouches for the server, not the user's or the system's.
    ssh_options_set(ssh_, SSH_OPTIONS_KNOWNHOSTS, target.known_hosts_file.c_str());
    ssh_options_set(ssh_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, target.known_hosts_file.c_str());
    {
      // The block ends this deadline before LogOn arms its own.
      Deadline deadline(watchdog_);
      if (ssh_connect(ssh_) != SSH_OK) return Failed(SftpError::kNoConnection);
    }
    // Comes before the logon so that the user's key is not offered to a server whose identity has
    // not been checked.
    if (SftpOutcome checked = CheckHostKey(target); !checked.ok()) return checked;
    if (SftpOutcome logged_on = LogOn(target); !logged_on.ok()) return logged_on;
    Deadline deadline(watchdog_);
    sftp_ = sftp_new(ssh_);
    if (!sftp_) return Failed(SftpError::kFailure);
    // The text stands where a path normally goes in the message, as in "permission denied: the
    // server's SFTP service".
    if (sftp_init(sftp_) != SSH_OK) return SftpFailed("the server's SFTP service");
    return {};
  }

  SftpOutcome Stat(const std::string& path, int64_t* size) override {
    Deadline deadline(watchdog_);
    sftp_attributes attributes = sftp_stat(sftp_, path.c_str());
    if (!attributes) return SftpFailed(path);
    *size = static_cast<int64_t>(attributes->size);
    sftp_attributes_free(attributes);
    return {};
  }

  SftpOutcome Create(const std::string& path, std::unique_ptr<SftpFile>* file) override {
    Deadline deadline(watchdog_);
    sftp_file opened = sftp_open(sftp_, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kOwnerOnly);
    if (!opened) return SftpFailed(path);
    *file = std::make_unique<LibsshFile>(*this, opened);
    return {};
  }

  SftpOutcome Rename(const std::string& from, const std::string& to) override {
    {
      Deadline deadline(watchdog_);
      if (sftp_rename(sftp_, from.c_str(), to.c_str()) == 0) return {};
    }
    // The block above has ended its deadline, since Stat arms its own. The failure is captured
    // before Stat runs, because that request would replace the status code.
    SftpOutcome failed = SftpFailed(to);
    int64_t size = 0;
    // A server may answer a taken name with a general failure only. If renaming a to b fails that
    // way and Stat finds b, the result is kExists; if b is not there, the first failure stands.
    if (failed.error == SftpError::kFailure && Stat(to, &size).ok()) {
      return Outcome(SftpError::kExists, to + " already exists on the server");
    }
    return failed;
  }

  SftpOutcome Remove(const std::string& path) override {
    Deadline deadline(watchdog_);
    if (sftp_unlink(sftp_, path.c_str()) == 0) return {};
    return SftpFailed(path);
  }

  Watchdog& watchdog() { return watchdog_; }

  // The outcome of a failed SSH-level call.
  SftpOutcome Failed(SftpError error) {
    // Tested first, because the watchdog's shutdown also makes the connection look dropped and
    // would otherwise hide the timeout.
    if (watchdog_.fired()) return Outcome(SftpError::kTimeout, TimeoutText(watchdog_));
    // While connecting, the session is not yet up, so its state says nothing about a drop and the
    // caller's kNoConnection is kept.
    if (error != SftpError::kNoConnection && !ssh_is_connected(ssh_)) {
      return Outcome(SftpError::kConnectionLost,
                     std::string("the connection dropped: ") + ssh_get_error(ssh_));
    }
    return Outcome(error, ssh_get_error(ssh_));
  }

  // The outcome of a failed SFTP request about path, by the server's status code.
  SftpOutcome SftpFailed(const std::string& path) {
    if (watchdog_.fired()) return Outcome(SftpError::kTimeout, TimeoutText(watchdog_));
    int code = sftp_ ? sftp_get_error(sftp_) : SSH_FX_CONNECTION_LOST;
    // The connection is judged before the status code, since a code says nothing useful about path
    // once the connection is gone.
    if (!ssh_is_connected(ssh_) || code == SSH_FX_CONNECTION_LOST || code == SSH_FX_NO_CONNECTION ||
        ssh_get_error_code(ssh_) == SSH_FATAL) {
      return Outcome(SftpError::kConnectionLost,
                     std::string("the connection dropped: ") + ssh_get_error(ssh_));
    }
    switch (code) {
      case SSH_FX_NO_SUCH_FILE:
      case SSH_FX_NO_SUCH_PATH:
        return Outcome(SftpError::kNoSuchPath, "no such file or directory: " + path);
      case SSH_FX_PERMISSION_DENIED:
      case SSH_FX_WRITE_PROTECT:
        return Outcome(SftpError::kPermissionDenied, "permission denied: " + path);
      case SSH_FX_FILE_ALREADY_EXISTS:
        return Outcome(SftpError::kExists, path + " already exists on the server");
      // The general failure ends up here with its code in the text. Rename, Write and Close look
      // at kFailure again and may give it a narrower cause.
      default:
        return Outcome(SftpError::kFailure, "the server refused " + path + ": " +
                                                ssh_get_error(ssh_) + " (SFTP status " +
                                                std::to_string(code) + ")");
    }
  }

 private:
  SftpOutcome CheckHostKey(const SftpTarget& target) {
    ssh_known_hosts_e known = ssh_session_is_known_server(ssh_);
    if (known == SSH_KNOWN_HOSTS_OK) return {};
    SftpOutcome refused;
    // Fetched for every refusal, so that the user can compare the key with the one expected.
    refused.host_key_fingerprint = ServerKeyFingerprint(ssh_);
    switch (known) {
      case SSH_KNOWN_HOSTS_CHANGED:
      // The file has a key of another type for this host. That counts as a changed key, not as an
      // unknown server.
      case SSH_KNOWN_HOSTS_OTHER:
        refused.error = SftpError::kHostKeyChanged;
        refused.detail =
            "the server's host key is not the one " + target.known_hosts_file + " holds for it";
        break;
      case SSH_KNOWN_HOSTS_UNKNOWN:
      case SSH_KNOWN_HOSTS_NOT_FOUND:
        refused.error = SftpError::kHostKeyUnknown;
        refused.detail =
            access(target.known_hosts_file.c_str(), F_OK) == 0
                ? target.known_hosts_file + " holds no host key for the server"
                : target.known_hosts_file + " does not exist yet: no host key is known";
        break;
      default:
        refused.error = SftpError::kBadSettings;
        refused.detail = "cannot read " + target.known_hosts_file + ": " + ssh_get_error(ssh_);
        break;
    }
    return refused;
  }

  SftpOutcome LogOn(const SftpTarget& target) {
    // Tested separately so that errno can explain the trouble. An unreadable key file ends the
    // logon here, without a try at ssh-agent.
    if (access(target.key_file.c_str(), R_OK) != 0) {
      return Outcome(SftpError::kBadSettings,
                     "cannot read the key file " + target.key_file + ": " + std::strerror(errno));
    }
    ssh_key key = nullptr;
    int result = SSH_AUTH_ERROR;
    // With no passphrase given and the callback refusing to supply one, an encrypted key makes the
    // import fail instead of asking at the terminal. The logon then turns to ssh-agent, if the
    // environment names one.
    if (ssh_pki_import_privkey_file(target.key_file.c_str(), nullptr, &RefusePassphrase, nullptr,
                                    &key) == SSH_OK) {
      Deadline deadline(watchdog_);
      result = ssh_userauth_publickey(ssh_, nullptr, key);
      ssh_key_free(key);
    } else if (std::getenv("SSH_AUTH_SOCK") != nullptr) {
      Deadline deadline(watchdog_);
      result = ssh_userauth_agent(ssh_, nullptr);
    } else {
      return Outcome(SftpError::kBadSettings,
                     "the key file " + target.key_file +
                         " is not a private key that opens without a passphrase, and no "
                         "ssh-agent runs to hold it");
    }
    if (result == SSH_AUTH_SUCCESS) return {};
    // An error means that the exchange itself failed, so Failed sorts out timeout and drop. Other
    // results are the server's answer; a partial success, where it wants a further method, also
    // counts as a rejection.
    if (result == SSH_AUTH_ERROR) return Failed(SftpError::kConnectionLost);
    return Outcome(SftpError::kLogOnRejected,
                   "the server refused the key of " + target.user + " (" + target.key_file + ")");
  }

  // Outlives the destructor's body, which still needs it while the two handles below are freed.
  Watchdog watchdog_;
  ssh_session ssh_ = nullptr;
  sftp_session sftp_ = nullptr;
};

// Closes a file that was abandoned without Close. The result is lost here, so a caller who must
// know that the data was stored has to call Close.
LibsshFile::~LibsshFile() {
  if (!file_) return;
  Deadline deadline(session_.watchdog());
  sftp_close(file_);
}

SftpOutcome LibsshFile::Write(const void* data, size_t length) {
  Deadline deadline(session_.watchdog());
  const char* next = static_cast<const char*>(data);
  // sftp_write may take only part of the data. If it takes 30000 of 100000 bytes, the next pass
  // sends the remaining 70000 from where it stopped. A length of 0 succeeds without a request, and
  // one deadline covers all the passes.
  while (length > 0) {
    ssize_t written = sftp_write(file_, next, length);
    if (written <= 0) break;
    next += written;
    length -= static_cast<size_t>(written);
  }
  if (length == 0) return {};
  SftpOutcome failed = session_.SftpFailed("the file");
  // A general failure during a write is taken as trouble with storing; clearer causes such as a
  // lost connection stay as they are.
  if (failed.error == SftpError::kFailure) {
    failed.error = SftpError::kWriteFailed;
    failed.detail = "the server could not store the data (is its disk full?): " + failed.detail;
  }
  return failed;
}

SftpOutcome LibsshFile::Close() {
  Deadline deadline(session_.watchdog());
  sftp_file file = file_;
  // Cleared before the close, because sftp_close frees the handle even when it fails, and the
  // destructor must not close it again.
  file_ = nullptr;
  if (sftp_close(file) == SSH_NO_ERROR) return {};
  SftpOutcome failed = session_.SftpFailed("the file");
  // A server may report only at the close that it could not store the data.
  if (failed.error == SftpError::kFailure) failed.error = SftpError::kWriteFailed;
  return failed;
}

class LibsshConnector : public SftpConnector {
 public:
  LibsshConnector() { ssh_set_log_callback(&DiscardLibraryLog); }
  SftpOutcome Connect(const SftpTarget& target, std::unique_ptr<SftpSession>* session) override {
    auto opened = std::make_unique<LibsshSession>(target.timeout_seconds);
    SftpOutcome outcome = opened->Open(target);
    // On failure the caller's pointer is left untouched, and the half-opened session is freed on
    // return.
    if (outcome.ok()) *session = std::move(opened);
    return outcome;
  }
};

}  // namespace

std::unique_ptr<SftpConnector> MakeLibsshSftpConnector() {
  return std::make_unique<LibsshConnector>();
}

}  // namespace platform
