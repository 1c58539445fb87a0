#ifndef PLATFORM_CORE_DUMPS_H_
#define PLATFORM_CORE_DUMPS_H_

namespace platform {

// Makes this process one that never writes a core file and that other processes of the same
// user cannot attach to or read the memory of: for programs that hold a caller's bank and
// identity numbers. Holds until the process replaces its program image. Returns false when the
// host refused.
bool ForbidCoreDumps();

// True when this process may write a core file.
bool CoreDumpsAllowed();

}  // namespace platform

#endif  // PLATFORM_CORE_DUMPS_H_
