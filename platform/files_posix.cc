// DOS files on POSIX files: case-insensitive paths, share modes, open-file-description locks.
#include "platform/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/letter_case.h"
#include "platform/local_time_posix.h"

namespace platform {

namespace {

// What a failed system call was doing: the same errno means different things to DOS.
enum class Operation { kOpen, kRead, kWrite, kLock, kRename, kOther };

// The one place where errno becomes a DOS error code.
uint16_t DosErrorFromErrno(int err, Operation op) {
  switch (err) {
    case ENOENT:
      return dos::kFileNotFound;
    case ELOOP:
      // An open that does not follow the last component's link finds one there.
      return op == Operation::kOpen ? dos::kLinkRefused : dos::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EBADF:
      return dos::kInvalidHandle;
    case ENOMEM:
      return dos::kNotEnoughMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kDiskFull;
    case EXDEV:
      return dos::kNotSameDevice;
    case EEXIST:
    case ENOTEMPTY:
      return op == Operation::kRename ? dos::kAccessDenied : dos::kFileExists;
    case EAGAIN:
    case EACCES:
    case EDEADLK:
      return op == Operation::kLock ? dos::kLockViolation : dos::kAccessDenied;
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS:
      return op == Operation::kLock ? dos::kInvalidFunction : dos::kAccessDenied;
    case EINVAL:
      if (op == Operation::kLock) return dos::kInvalidFunction;  // no locking on this file
      if (op == Operation::kRead) return dos::kReadFault;
      if (op == Operation::kWrite) return dos::kWriteFault;
      return dos::kAccessDenied;
    case EIO:
      return op == Operation::kWrite ? dos::kWriteFault : dos::kReadFault;
    default:
      if (op == Operation::kRead) return dos::kReadFault;
      if (op == Operation::kWrite) return dos::kWriteFault;
      if (op == Operation::kLock) return dos::kLockViolation;
      return dos::kAccessDenied;
  }
}

uint16_t LastError(Operation op) { return DosErrorFromErrno(errno, op); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Upper(x) < Upper(y); });
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in host directory dir ("." and ".." included), read with the directory's own
// descriptor and no other look at it (each look is a round trip on a file server). False with
// errno set when the directory cannot be read.
bool ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(struct dirent64) char buf[32768];
  for (;;) {
    ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      names->emplace_back(e->d_name);
      at += e->d_reclen;
    }
  }
  close(fd);
  return true;
}

// The entry of host directory dir whose name equals name ignoring case: the exact spelling
// when it exists, else the first such entry in name order. *is_directory (when given) is set
// when the look itself showed a directory, so the caller needs no second look.
// exact_missing: the caller's own call just found no entry of the exact spelling, so no look
// for it is made again. *dir_missing (when given) is set when the directory itself is missing
// or no directory, so the caller needs no look of its own to tell.
std::optional<std::string> FindEntry(const std::string& dir, std::string_view name,
                                     bool* is_directory = nullptr, bool exact_missing = false,
                                     bool* dir_missing = nullptr) {
  if (is_directory != nullptr) *is_directory = false;
  if (dir_missing != nullptr) *dir_missing = false;
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string exact = dir + "/" + std::string(name);
  struct stat st;
  if (!exact_missing && lstat(exact.c_str(), &st) == 0) {
    if (is_directory != nullptr) *is_directory = S_ISDIR(st.st_mode);
    return std::string(name);
  }
  std::vector<std::string> names;
  if (!ListDirectory(dir, &names)) {
    if (dir_missing != nullptr) *dir_missing = errno == ENOENT || errno == ENOTDIR;
    return std::nullopt;
  }
  std::optional<std::string> best;
  for (const std::string& entry : names) {
    if (!EqualIgnoringCase(entry, name)) continue;
    if (!best || entry < *best) best = entry;
  }
  return best;
}

// True for a directory part that names directories below the root by name alone: no drive, no
// leading separator, no "." or ".." component.
bool IsPlainRelativePath(std::string_view dir_part) {
  if (HasDrive(dir_part) || (!dir_part.empty() && IsSeparator(dir_part.front()))) return false;
  size_t start = 0;
  while (start < dir_part.size()) {
    size_t end = start;
    while (end < dir_part.size() && !IsSeparator(dir_part[end])) ++end;
    std::string_view part = dir_part.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The path split after its last separator (or after its drive): "DISP\EDIT3.BBS" gives
// "DISP\" and "EDIT3.BBS". A last part of "." or ".." stays with the directory part.
std::pair<std::string_view, std::string_view> SplitLast(std::string_view path) {
  size_t start = HasDrive(path) ? 2 : 0;
  size_t cut = start;
  for (size_t i = start; i < path.size(); ++i) {
    if (IsSeparator(path[i])) cut = i + 1;
  }
  std::string_view last = path.substr(cut);
  if (last == "." || last == "..") return {path, {}};
  return {path.substr(0, cut), last};
}

// DOS attributes of a host entry: dot names are hidden, entries that are neither files nor
// directories (devices, sockets, pipes) are system entries, a file the owner may not write is
// read-only, and every file carries the archive bit.
uint8_t AttributesOf(std::string_view name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= attr::kDirectory;
  } else if (S_ISREG(st.st_mode)) {
    a |= attr::kArchive;
    if ((st.st_mode & S_IWUSR) == 0) a |= attr::kReadOnly;
  } else {
    a |= attr::kSystem;
  }
  if (!name.empty() && name[0] == '.') a |= attr::kHidden;
  return a;
}

DirEntry EntryOf(std::string_view name, const struct stat& st) {
  DirEntry e;
  e.name = std::string(name);
  e.attributes = AttributesOf(name, st);
  e.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  e.modified = LocalDateTime(st.st_mtim);
  e.dos_date = DosDate(e.modified);
  e.dos_time = DosTime(e.modified);
  return e;
}

// --- Share modes ---------------------------------------------------------------------------
// Each open holds read locks on the bytes below that say what it does and what it denies;
// a new open that would conflict finds another open's lock there (F_OFD_GETLK). The range lies
// far beyond any data offset, so data locks never meet it.
constexpr off_t kShareBase = off_t{1} << 62;
enum ShareByte : off_t { kReading = 0, kWriting = 1, kDenyingRead = 2, kDenyingWrite = 3 };

// Data locks must end below the share bytes.
constexpr int64_t kLockLimit = kShareBase;

struct ShareClaim {
  bool reads = false;
  bool writes = false;
  bool denies_read = false;
  bool denies_write = false;
};

ShareClaim ClaimOf(Access access, Share share) {
  ShareClaim c;
  c.reads = access != Access::kWrite;
  c.writes = access != Access::kRead;
  c.denies_read = share == Share::kDenyAll || share == Share::kDenyRead;
  c.denies_write = share == Share::kDenyAll || share == Share::kDenyWrite;
  return c;
}

flock RangeLock(short type, off_t start, off_t length) {
  flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

// True when another open description holds a lock on a share byte from first to last.
bool OthersHold(int fd, ShareByte first, ShareByte last) {
  flock fl = RangeLock(F_WRLCK, kShareBase + first, last - first + 1);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

uint16_t Hold(int fd, ShareByte first, ShareByte last) {
  flock fl = RangeLock(F_RDLCK, kShareBase + first, last - first + 1);
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) return LastError(Operation::kLock);
  return dos::kOk;
}

// Calls act(first, last) for each run of adjacent share bytes whose flag is set (indexed by
// ShareByte), so that one lock call covers a run; stops at the first act that answers true.
template <typename Act>
bool ForEachRun(const std::array<bool, 4>& wanted, Act act) {
  for (int first = 0; first < 4; ++first) {
    if (!wanted[first]) continue;
    int last = first;
    while (last + 1 < 4 && wanted[last + 1]) ++last;
    if (act(static_cast<ShareByte>(first), static_cast<ShareByte>(last))) return true;
    first = last;
  }
  return false;
}

// Takes the open's share bytes first, then looks for conflicts, so of two racing opens that
// conflict at least one sees the other. can_hold is false for a descriptor that cannot take
// read locks (write-only): it is checked but leaves no mark. Adjacent bytes are held and
// looked at with one call each, as each call is a round trip on a file server.
uint16_t ClaimShareMode(int fd, Access access, Share share, bool can_hold) {
  ShareClaim c = ClaimOf(access, share);
  if (can_hold) {
    uint16_t err = dos::kOk;
    ForEachRun({c.reads, c.writes, c.denies_read, c.denies_write},
               [&](ShareByte first, ShareByte last) {
                 err = Hold(fd, first, last);
                 return err != dos::kOk;
               });
    if (err == dos::kInvalidFunction) return dos::kOk;  // no locking here: nothing to enforce
    if (err != dos::kOk) return err;
  }
  // The bytes that conflict with this open: its access against others' denials, its denials
  // against others' access.
  if (ForEachRun({c.denies_read, c.denies_write, c.reads, c.writes},
                 [&](ShareByte first, ShareByte last) { return OthersHold(fd, first, last); })) {
    return dos::kSharingViolation;
  }
  return dos::kOk;
}

// --- Open files ----------------------------------------------------------------------------

class PosixFile : public File {
 public:
  // host_mode: the O_ access flags the descriptor was opened with; size_at_open: the size the
  // open found (-1 when it did not look).
  PosixFile(int fd, Access access, int host_mode, int64_t size_at_open, bool append = false)
      : fd_(fd),
        access_(access),
        host_mode_(host_mode),
        size_at_open_(size_at_open),
        append_(append) {}
  ~PosixFile() override { close(fd_); }  // also drops every lock of this open

  uint16_t Read(void* buf, size_t len, size_t* got) override {
    *got = 0;
    if (access_ == Access::kWrite) return dos::kAccessDenied;
    char* p = static_cast<char*>(buf);
    while (*got < len) {
      ssize_t n = pread(fd_, p + *got, len - *got, pos_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError(Operation::kRead);
      if (n == 0) break;
      *got += static_cast<size_t>(n);
      pos_ += n;
    }
    return dos::kOk;
  }

  uint16_t Write(const void* buf, size_t len) override {
    if (access_ == Access::kRead) return dos::kAccessDenied;
    if (append_) return Append(static_cast<const char*>(buf), len);
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < len) {
      ssize_t n = pwrite(fd_, p + done, len - done, pos_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError(Operation::kWrite);
      if (n == 0) return dos::kDiskFull;
      done += static_cast<size_t>(n);
      pos_ += n;
    }
    return dos::kOk;
  }

  // One write(2) on an O_APPEND descriptor: the system puts it whole at the end.
  uint16_t Append(const char* p, size_t len) {
    ssize_t n;
    do {
      n = write(fd_, p, len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return LastError(Operation::kWrite);
    if (static_cast<size_t>(n) < len) {
      TakeBackShortAppend(n);
      return dos::kDiskFull;
    }
    off_t end = lseek(fd_, 0, SEEK_END);
    if (end >= 0) pos_ = end;
    return dos::kOk;
  }

  // Where space cannot be set aside: the file is grown by the bytes and cut back, which at
  // least shows that the disk has them now.
  uint16_t ProbeGrowth(off_t size, int64_t bytes) {
    std::vector<char> zeros(static_cast<size_t>(bytes), '\0');
    size_t done = 0;
    uint16_t error = dos::kOk;
    while (done < zeros.size()) {
      ssize_t n =
          pwrite(fd_, zeros.data() + done, zeros.size() - done, size + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? LastError(Operation::kWrite) : dos::kDiskFull;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (ftruncate(fd_, size) != 0 && error == dos::kOk) error = LastError(Operation::kWrite);
    return error;
  }

  // A full disk took only the start of a record: cut it off again, so readers of the file
  // (the processor) never meet half a line. Only while nobody has appended behind it.
  void TakeBackShortAppend(ssize_t written) {
    off_t end = lseek(fd_, 0, SEEK_CUR);
    struct stat st;
    if (written <= 0 || end < written || fstat(fd_, &st) != 0 || st.st_size != end) return;
    if (ftruncate(fd_, end - written) == 0) pos_ = end - written;
  }

  uint16_t Seek(int64_t offset) override {
    if (offset < 0) return dos::kSeekError;
    pos_ = offset;
    return dos::kOk;
  }

  uint16_t SeekEnd() override {
    int64_t size = 0;
    uint16_t err = Size(&size);
    if (err == dos::kOk) pos_ = size;
    return err;
  }

  int64_t Tell() const override { return pos_; }
  int64_t size_at_open() const override { return size_at_open_; }

  uint16_t Size(int64_t* size) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return LastError(Operation::kOther);
    *size = st.st_size;
    return dos::kOk;
  }

  uint16_t Truncate() override {
    if (access_ == Access::kRead) return dos::kAccessDenied;
    if (ftruncate(fd_, pos_) != 0) return LastError(Operation::kWrite);
    return dos::kOk;
  }

  uint16_t Lock(int64_t offset, int64_t length) override {
    if (offset < 0 || length <= 0 || offset > kLockLimit - length) return dos::kAccessDenied;
    for (const Range& r : held_) {
      if (offset < r.offset + r.length && r.offset < offset + length) return dos::kLockViolation;
    }
    // A descriptor open for reading only can take shared locks only: it then conflicts with
    // writers' locks but not with other readers'.
    short type = host_mode_ == O_RDONLY ? F_RDLCK : F_WRLCK;
    flock fl = RangeLock(type, offset, length);
    if (fcntl(fd_, F_OFD_SETLK, &fl) != 0) return LastError(Operation::kLock);
    held_.push_back({offset, length});
    return dos::kOk;
  }

  uint16_t Unlock(int64_t offset, int64_t length) override {
    auto it = std::find(held_.begin(), held_.end(), Range{offset, length});
    if (it == held_.end()) return dos::kLockViolation;
    flock fl = RangeLock(F_UNLCK, offset, length);
    if (fcntl(fd_, F_OFD_SETLK, &fl) != 0) return LastError(Operation::kLock);
    held_.erase(it);
    return dos::kOk;
  }

  uint16_t Commit() override {
    if (fdatasync(fd_) != 0 && errno != EINVAL) return LastError(Operation::kWrite);
    return dos::kOk;
  }

  uint16_t Reserve(int64_t bytes) override {
    if (bytes <= 0) return dos::kOk;
    struct stat st;
    if (fstat(fd_, &st) != 0) return LastError(Operation::kOther);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<uint64_t>(st.st_size) + static_cast<uint64_t>(bytes) > limit.rlim_cur) {
      return dos::kDiskFull;
    }
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, st.st_size, bytes) == 0) return dos::kOk;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return LastError(Operation::kWrite);
    return ProbeGrowth(st.st_size, bytes);
  }

 private:
  struct Range {
    int64_t offset;
    int64_t length;
    bool operator==(const Range&) const = default;
  };
  int fd_;
  Access access_;
  int host_mode_;
  int64_t size_at_open_;
  bool append_ = false;  // opened for appending: every write goes to the end
  int64_t pos_ = 0;
  std::vector<Range> held_;
};

int HostModeFor(Access access) {
  switch (access) {
    case Access::kRead:
      return O_RDONLY;
    case Access::kWrite:
      return O_WRONLY;
    case Access::kReadWrite:
      break;
  }
  return O_RDWR;
}

// Opens read/write when the host allows it, whatever the DOS access (PosixFile enforces that),
// so that the open can take every kind of lock; else with just the access asked for.
int OpenDescriptor(const std::string& host, Access access, int extra_flags, mode_t mode,
                   int* host_mode) {
  *host_mode = O_RDWR;
  int fd = open(host.c_str(), O_RDWR | O_CLOEXEC | extra_flags, mode);
  if (fd >= 0 || access == Access::kReadWrite ||
      (errno != EACCES && errno != EROFS && errno != ETXTBSY && errno != EPERM)) {
    return fd;
  }
  *host_mode = HostModeFor(access);
  return open(host.c_str(), *host_mode | O_CLOEXEC | extra_flags, mode);
}

// Finishes an open: refuses directories, and writing to a file with the read-only attribute
// (also where the host would let a privileged user write); claims the share mode and wraps
// the descriptor. cutting: the open goes on to cut the file, so it is found empty.
uint16_t AdoptDescriptor(int fd, int host_mode, Access access, Share share,
                         std::unique_ptr<File>* out, bool cutting = false) {
  // A directory never opens for writing, so a read through a read/write descriptor needs no
  // look at what it opened (a look is a round trip on a file server).
  struct stat st;
  bool plain_read = access == Access::kRead && host_mode == O_RDWR;
  if (!plain_read && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
                      (access != Access::kRead && (st.st_mode & S_IWUSR) == 0))) {
    close(fd);
    return dos::kAccessDenied;
  }
  uint16_t err = ClaimShareMode(fd, access, share, host_mode != O_WRONLY);
  if (err != dos::kOk) {
    close(fd);
    return err;
  }
  int64_t size_at_open = plain_read ? -1 : cutting ? 0 : static_cast<int64_t>(st.st_size);
  *out = std::make_unique<PosixFile>(fd, access, host_mode, size_at_open);
  return dos::kOk;
}

// dir and name joined by one "/" (dir may be the root "/").
std::string JoinHostPath(const std::string& dir, std::string_view name) {
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

// The directory above a host directory; the root is its own parent, as on the host.
std::string ParentDirectory(const std::string& dir) {
  size_t cut = dir.find_last_of('/');
  if (cut == std::string::npos || cut == 0) return "/";
  return dir.substr(0, cut);
}

std::string AbsoluteDirectory(std::string dir) {
  if (dir.empty()) dir = ".";
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) != nullptr) return resolved;
  if (dir[0] == '/') return dir;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return dir;
  return std::string(cwd) + "/" + dir;
}

constexpr std::string_view kDriveVariablePrefix = "PYX_DRIVE_";

}  // namespace

DriveMap DriveMapFromEnvironment(const Environment& env) {
  DriveMap drives;
  for (const auto& [name, value] : env.all()) {
    if (name.size() != kDriveVariablePrefix.size() + 1 || !name.starts_with(kDriveVariablePrefix))
      continue;
    char letter = Upper(name.back());
    if (letter < 'A' || letter > 'Z' || value.empty()) continue;
    drives[letter] = value;
  }
  return drives;
}

PosixFileSystem::PosixFileSystem(std::string root, const DriveMap& drives)
    : root_(AbsoluteDirectory(std::move(root))) {
  for (auto& [letter, dir] : drives) drives_[Upper(letter)] = AbsoluteDirectory(dir);
}

uint16_t PosixFileSystem::ResolveDirectory(std::string_view dos_dir, std::string* host_dir,
                                           bool* unchecked) const {
  std::string dir = root_;
  if (HasDrive(dos_dir)) {
    auto it = drives_.find(Upper(dos_dir[0]));
    if (it == drives_.end()) return dos::kPathNotFound;
    dir = it->second;
    dos_dir.remove_prefix(2);
  } else if (!dos_dir.empty() && dos_dir.front() == '/') {
    dir = "/";  // a host path
  }
  // The starting directory needs its own look only when no step below looks inside it (a
  // successful look inside a directory shows it is one): each look is a round trip on a file
  // server.
  bool looked = false;
  size_t start = 0;
  while (start <= dos_dir.size()) {
    size_t end = start;
    while (end < dos_dir.size() && !IsSeparator(dos_dir[end])) ++end;
    std::string_view part = dos_dir.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!looked && !IsDirectory(dir)) return dos::kPathNotFound;
      dir = ParentDirectory(dir);
      looked = true;
      continue;
    }
    bool is_directory = false;
    std::optional<std::string> found = FindEntry(dir, part, &is_directory);
    if (!found) return dos::kPathNotFound;
    dir = JoinHostPath(dir, *found);
    if (!is_directory && !IsDirectory(dir)) return dos::kPathNotFound;
    looked = true;
  }
  if (!looked) {
    if (unchecked != nullptr) {
      *unchecked = true;  // the caller's own look inside answers
    } else if (!IsDirectory(dir)) {
      return dos::kPathNotFound;
    }
  }
  *host_dir = std::move(dir);
  return dos::kOk;
}

uint16_t PosixFileSystem::Resolve(std::string_view path, Resolved* out) const {
  auto [dir_part, last] = SplitLast(path);
  uint16_t err = ResolveDirectory(dir_part, &out->dir);
  if (err != dos::kOk) return err;
  out->name.clear();
  out->found = false;
  if (last.empty()) return dos::kOk;
  std::optional<std::string> found = FindEntry(out->dir, last);
  out->found = found.has_value();
  out->name = found ? *found : std::string(last);
  return dos::kOk;
}

std::string PosixFileSystem::DirectHostPath(std::string_view dir_part, std::string_view last,
                                            std::string_view path) const {
  if (!IsPlainRelativePath(dir_part) || dir_part.empty() || last.empty() ||
      path.find('\0') != std::string_view::npos) {
    return {};
  }
  std::string host = root_ == "/" ? root_ : root_ + "/";
  for (char c : path) host += IsSeparator(c) ? '/' : c;
  return host;
}

uint16_t PosixFileSystem::Open(std::string_view path, Access access, Share share,
                               std::unique_ptr<File>* out) {
  auto [dir_part, last] = SplitLast(path);
  // A path below the root spelled as on disk opens in one call, without a look at each
  // directory on the way (DISP\EDIT3.BBS); only a path missing as spelled is looked for part
  // by part.
  if (std::string host = DirectHostPath(dir_part, last, path); !host.empty()) {
    int host_mode;
    int fd = OpenDescriptor(host, access, access == Access::kRead ? 0 : O_NOFOLLOW, 0, &host_mode);
    if (fd >= 0) return AdoptDescriptor(fd, host_mode, access, share, out);
    if (errno != ENOENT && errno != ENOTDIR) return LastError(Operation::kOpen);
  }
  Resolved r;
  bool unchecked = false;
  uint16_t err = ResolveDirectory(dir_part, &r.dir, last.empty() ? nullptr : &unchecked);
  if (err != dos::kOk) return err;
  if (last.empty()) return dos::kAccessDenied;  // a directory
  // Reading may go through a link (a display file the SysOp keeps elsewhere); writing never.
  int no_follow = access == Access::kRead ? 0 : O_NOFOLLOW;
  int host_mode;
  // The name as spelled is tried by the open itself; only a name missing as spelled is looked
  // for in the directory under another letter case.
  if (last.find('\0') == std::string_view::npos) {
    r.name = std::string(last);
    int fd = OpenDescriptor(r.Host(), access, no_follow, 0, &host_mode);
    if (fd >= 0) return AdoptDescriptor(fd, host_mode, access, share, out);
    int open_error = errno;
    if (open_error != ENOENT) {
      if (unchecked && !IsDirectory(r.dir)) return dos::kPathNotFound;
      return DosErrorFromErrno(open_error, Operation::kOpen);
    }
  } else if (unchecked && !IsDirectory(r.dir)) {
    return dos::kPathNotFound;
  }
  // The scan of the directory also tells a missing directory from a missing file.
  bool dir_missing = false;
  std::optional<std::string> found = FindEntry(r.dir, last, nullptr, true, &dir_missing);
  if (!found) return unchecked && dir_missing ? dos::kPathNotFound : dos::kFileNotFound;
  r.name = *found;
  int fd = OpenDescriptor(r.Host(), access, no_follow, 0, &host_mode);
  if (fd < 0) return LastError(Operation::kOpen);
  return AdoptDescriptor(fd, host_mode, access, share, out);
}

uint16_t PosixFileSystem::Create(std::string_view path, Privacy privacy,
                                 std::unique_ptr<File>* out) {
  Resolved r;
  uint16_t err = Resolve(path, &r);
  if (err != dos::kOk) return err;
  if (r.name.empty()) return dos::kAccessDenied;
  mode_t mode = privacy == Privacy::kPrivate ? 0600 : 0644;
  int host_mode;
  // A new file is made by this open alone; an existing one is opened without following a link.
  int fd = OpenDescriptor(r.Host(), Access::kReadWrite, O_CREAT | O_EXCL, mode, &host_mode);
  if (fd < 0 && errno == EEXIST) {
    fd = OpenDescriptor(r.Host(), Access::kReadWrite, O_NOFOLLOW, 0, &host_mode);
  }
  if (fd < 0) return LastError(Operation::kOpen);
  // Truncate only once the share mode is granted: a file another open denies writing stays.
  err = AdoptDescriptor(fd, host_mode, Access::kReadWrite, Share::kDenyNone, out, true);
  if (err != dos::kOk) return err;
  if (ftruncate(fd, 0) != 0) {
    err = LastError(Operation::kWrite);
    out->reset();
    return err;
  }
  // A private file replacing an older one loses the world and group access it may have had.
  struct stat st;
  if (privacy == Privacy::kPrivate && fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 &&
      fchmod(fd, st.st_mode & 0700) != 0) {
    err = LastError(Operation::kOther);
    out->reset();
    return err;
  }
  return dos::kOk;
}

uint16_t PosixFileSystem::OpenAppend(std::string_view path, Privacy privacy,
                                     std::unique_ptr<File>* out) {
  constexpr int kAppendFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
  auto [dir_part, last] = SplitLast(path);
  Resolved r;
  bool unchecked = false;
  uint16_t err = ResolveDirectory(dir_part, &r.dir, last.empty() ? nullptr : &unchecked);
  if (err != dos::kOk) return err;
  if (last.empty()) return dos::kAccessDenied;
  mode_t mode = privacy == Privacy::kPrivate ? 0600 : 0644;
  int fd = -1;
  // An existing file under the name as spelled is opened by the open alone; else the file is
  // looked for under another letter case, and made when there is none.
  if (last.find('\0') == std::string_view::npos) {
    r.name = std::string(last);
    fd = open(r.Host().c_str(), kAppendFlags);
  }
  if (fd < 0) {
    int open_error = errno;
    if (!r.name.empty() && open_error != ENOENT) {
      if (unchecked && !IsDirectory(r.dir)) return dos::kPathNotFound;
      return DosErrorFromErrno(open_error, Operation::kOpen);
    }
    // The directory is known already; only the name is looked for under another letter case,
    // and that scan also shows a missing directory.
    bool dir_missing = false;
    std::optional<std::string> found =
        FindEntry(r.dir, last, nullptr, !r.name.empty(), &dir_missing);
    if (unchecked && dir_missing) return dos::kPathNotFound;
    if (!found && last.find('\0') != std::string_view::npos) return dos::kPathNotFound;
    r.name = found ? *found : std::string(last);
    fd = open(r.Host().c_str(), kAppendFlags | O_CREAT, mode);
    if (fd < 0) return LastError(Operation::kOpen);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
    close(fd);
    return dos::kAccessDenied;
  }
  err = ClaimShareMode(fd, Access::kReadWrite, Share::kDenyNone, true);
  if (err != dos::kOk) {
    close(fd);
    return err;
  }
  *out = std::make_unique<PosixFile>(fd, Access::kReadWrite, O_RDWR, st.st_size, true);
  // At the end as the look above found it: no second look for the size.
  return (*out)->Seek(st.st_size);
}

bool PosixFileSystem::Exists(std::string_view path) {
  auto [dir_part, last] = SplitLast(path);
  // A path below the root spelled as on disk is answered by one look, as Open does.
  std::string direct = DirectHostPath(dir_part, last, path);
  struct stat direct_st;
  if (!direct.empty() && stat(direct.c_str(), &direct_st) == 0) return !S_ISDIR(direct_st.st_mode);
  Resolved r;
  bool unchecked = false;
  if (last.empty() || ResolveDirectory(dir_part, &r.dir, &unchecked) != dos::kOk) return false;
  struct stat st;
  // The name as spelled first, by the one look that answers; another letter case only when
  // that name is missing.
  if (last.find('\0') == std::string_view::npos) {
    r.name = std::string(last);
    if (stat(r.Host().c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    if (errno != ENOENT) return false;
  }
  // A missing directory answers false through the scan as well.
  std::optional<std::string> found =
      FindEntry(r.dir, last, nullptr, last.find('\0') == std::string_view::npos);
  if (!found) return false;
  r.name = *found;
  return stat(r.Host().c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

uint16_t PosixFileSystem::Delete(std::string_view path) {
  Resolved r;
  uint16_t err = Resolve(path, &r);
  if (err != dos::kOk) return err;
  if (r.name.empty()) return dos::kAccessDenied;
  if (!r.found) return dos::kFileNotFound;
  if (IsDirectory(r.Host())) return dos::kAccessDenied;
  if (unlink(r.Host().c_str()) != 0) return LastError(Operation::kOther);
  return dos::kOk;
}

uint16_t PosixFileSystem::Rename(std::string_view from, std::string_view to) {
  Resolved source, target;
  uint16_t err = Resolve(from, &source);
  if (err != dos::kOk) return err;
  if (source.name.empty()) return dos::kAccessDenied;
  if (!source.found) return dos::kFileNotFound;
  err = Resolve(to, &target);
  if (err != dos::kOk) return err;
  if (target.name.empty()) return dos::kAccessDenied;
  struct stat src_st, dst_st;
  if (stat(source.Host().c_str(), &src_st) != 0) return LastError(Operation::kRename);
  std::string new_host = JoinHostPath(target.dir, SplitLast(to).second);
  if (target.found) {
    // Only the same file under another spelling (a change of letter case) may be the target.
    bool same_file = stat(target.Host().c_str(), &dst_st) == 0 && dst_st.st_ino == src_st.st_ino &&
                     dst_st.st_dev == src_st.st_dev;
    if (!same_file) return dos::kAccessDenied;
    if (::rename(source.Host().c_str(), new_host.c_str()) != 0) {
      return LastError(Operation::kRename);
    }
    return dos::kOk;
  }
  if (renameat2(AT_FDCWD, source.Host().c_str(), AT_FDCWD, new_host.c_str(), RENAME_NOREPLACE) !=
      0) {
    if (errno != EINVAL) return LastError(Operation::kRename);
    // A file system without no-replace renames: the target was checked missing above.
    if (::rename(source.Host().c_str(), new_host.c_str()) != 0) {
      return LastError(Operation::kRename);
    }
  }
  return dos::kOk;
}

uint16_t PosixFileSystem::Stat(std::string_view path, DirEntry* out) {
  Resolved r;
  uint16_t err = Resolve(path, &r);
  if (err != dos::kOk) return err;
  if (!r.name.empty() && !r.found) return dos::kFileNotFound;
  std::string host = r.name.empty() ? r.dir : r.Host();
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return LastError(Operation::kOther);
  *out = EntryOf(r.name, st);
  return dos::kOk;
}

uint16_t PosixFileSystem::Find(std::string_view pattern, uint8_t attr_mask,
                               std::vector<DirEntry>* out) {
  out->clear();
  auto [dir_part, mask] = SplitLast(pattern);
  std::string dir;
  // A search of the starting directory needs no look of its own: the listing shows whether
  // the directory is there.
  bool unchecked = false;
  uint16_t err = ResolveDirectory(dir_part, &dir, mask.empty() ? nullptr : &unchecked);
  if (err != dos::kOk) return err;
  // A search for the volume label alone finds none: the host has no labels.
  if (mask.empty() || attr_mask == attr::kVolume) {
    if (unchecked && !IsDirectory(dir)) return dos::kPathNotFound;
    return dos::kNoMoreFiles;
  }
  std::vector<std::string> names;
  if (!ListDirectory(dir, &names)) {
    if (unchecked && (errno == ENOENT || errno == ENOTDIR)) return dos::kPathNotFound;
    return LastError(Operation::kOther);
  }
  constexpr uint8_t kOnlyWhenAsked = attr::kHidden | attr::kSystem | attr::kDirectory;
  for (const std::string& name : names) {
    if (name == "." || name == ".." || !MatchesDosPattern(mask, name)) continue;
    struct stat st;
    if (stat((dir + "/" + std::string(name)).c_str(), &st) != 0) continue;  // dangling link
    DirEntry entry = EntryOf(name, st);
    if ((entry.attributes & kOnlyWhenAsked & ~attr_mask) != 0) continue;
    out->push_back(std::move(entry));
  }
  std::sort(out->begin(), out->end(),
            [](const DirEntry& a, const DirEntry& b) { return LessIgnoringCase(a.name, b.name); });
  return out->empty() ? dos::kNoMoreFiles : dos::kOk;
}

std::string PosixFileSystem::HostPath(std::string_view path) {
  Resolved r;
  if (Resolve(path, &r) != dos::kOk) return {};
  return r.name.empty() ? r.dir : r.Host();
}

}  // namespace platform
