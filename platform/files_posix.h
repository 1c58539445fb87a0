#ifndef PLATFORM_FILES_POSIX_H_
#define PLATFORM_FILES_POSIX_H_

#include <map>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/files.h"

namespace platform {

// Drive letters (upper case) mapped to host directories: 'C' -> "/srv/bbs".
using DriveMap = std::map<char, std::string>;

// The drive map set in the environment: each variable PYX_DRIVE_<letter>=<host directory>
// maps that drive, so with PYX_DRIVE_C=/srv/bbs the DOS path "C:\DISP\EDIT3.BBS" is looked up
// as /srv/bbs/disp/edit3.bbs (case-insensitively). Other drives stay unmapped, and a path that
// names one is kPathNotFound.
DriveMap DriveMapFromEnvironment(const Environment& env);

// DOS files on the host's POSIX files.
//
// Paths: "\" and "/" separate, each component is found ignoring letter case, a new file gets
// the name as spelled. A path that begins with "/" is a host path from the host's root
// ("/srv/bbs/node1\DOOR.SYS"). Any other path without a drive starts at the root directory
// (the program's current directory), and so does a leading "\": that directory stands for
// the root of the current drive. "C:" starts at C's mapped directory. ".." is the directory
// above, as on the host ("..\NODE2"). Empty components are skipped, so a "\" added after a
// path that ends in "/" joins as one separator.
//
// Share modes are enforced between opens with read locks on a reserved byte range far beyond
// any data (a racing pair of conflicting opens may both fail, never both succeed). Byte-range
// locks are open-file-description locks, so two opens within one process conflict as well.
// Locks are advisory: a read or write inside another open's locked range is not refused.
class PosixFileSystem : public FileSystem {
 public:
  // root: the host directory of paths without a drive. A relative root is taken relative to
  // the host's current directory at construction.
  explicit PosixFileSystem(std::string root, const DriveMap& drives = {});

  uint16_t Open(std::string_view path, Access access, Share share,
                std::unique_ptr<File>* out) override;
  uint16_t Create(std::string_view path, Privacy privacy, std::unique_ptr<File>* out) override;
  uint16_t OpenAppend(std::string_view path, Privacy privacy, std::unique_ptr<File>* out) override;
  bool Exists(std::string_view path) override;
  uint16_t Delete(std::string_view path) override;
  uint16_t Rename(std::string_view from, std::string_view to) override;
  uint16_t Stat(std::string_view path, DirEntry* out) override;
  uint16_t Find(std::string_view pattern, uint8_t attr_mask, std::vector<DirEntry>* out) override;
  std::string HostPath(std::string_view path) override;

 private:
  // Where a DOS path leads on the host.
  struct Resolved {
    std::string dir;     // host directory holding the last component
    std::string name;    // the last component as found on disk, else as spelled
    bool found = false;  // the last component exists
    std::string Host() const { return dir == "/" ? dir + name : dir + "/" + name; }
  };
  // kPathNotFound when a directory on the way is missing or unmapped; *out->name may be empty
  // when the path names a directory itself ("\", "C:", "DISP\").
  uint16_t Resolve(std::string_view path, Resolved* out) const;
  // With unchecked given, a directory that no step looked inside is not looked at either:
  // *unchecked is set and the caller's own look (whose failure it then checks) stands for it.
  uint16_t ResolveDirectory(std::string_view dos_dir, std::string* host_dir,
                            bool* unchecked = nullptr) const;
  // The host path of a path with directories below the root named plainly (no drive, leading
  // separator, "." or ".."), taken as spelled; empty for any other path. A look at it that
  // succeeds stands for the look at each directory on the way.
  std::string DirectHostPath(std::string_view dir_part, std::string_view last,
                             std::string_view path) const;

  std::string root_;
  DriveMap drives_;
};

}  // namespace platform

#endif  // PLATFORM_FILES_POSIX_H_
