#ifndef PLATFORM_FAKE_FAULTY_FILES_H_
#define PLATFORM_FAKE_FAULTY_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

// A file system for tests that forwards to another one and fails chosen operations with a
// chosen DOS code while a fault is set: the next call only, or every call until cleared. Read
// and write faults reach the files opened or created through this wrapper, even after it is
// gone.
class FaultyFileSystem : public FileSystem {
 public:
  enum class Op : uint8_t { kOpen, kCreate, kRead, kWrite, kDelete, kReserve };
  static constexpr int kOpCount = 6;

  // REQUIRES: base outlives this wrapper and every file opened through it.
  explicit FaultyFileSystem(FileSystem& base);

  void FailNext(Op op, uint16_t code);
  // Lets the next `successes` calls of op through, then fails one.
  void FailAfter(Op op, int successes, uint16_t code);
  void FailAll(Op op, uint16_t code);
  void Clear(Op op);
  void ClearAll();
  // Every open of this path (as the program spells it) fails with code.
  void FailOpensOf(std::string_view path, uint16_t code) {
    failing_open_path_ = std::string(path);
    failing_open_code_ = code;
  }
  // How many calls of op have been failed so far.
  int failures(Op op) const;

  uint16_t Open(std::string_view path, Access access, Share share,
                std::unique_ptr<File>* out) override;
  uint16_t Create(std::string_view path, Privacy privacy, std::unique_ptr<File>* out) override;
  uint16_t OpenAppend(std::string_view path, Privacy privacy, std::unique_ptr<File>* out) override;
  bool Exists(std::string_view path) override { return base_.Exists(path); }
  uint16_t Delete(std::string_view path) override;
  uint16_t Rename(std::string_view from, std::string_view to) override {
    return base_.Rename(from, to);
  }
  uint16_t Stat(std::string_view path, DirEntry* out) override { return base_.Stat(path, out); }
  uint16_t Find(std::string_view pattern, uint8_t attr_mask, std::vector<DirEntry>* out) override {
    return base_.Find(pattern, attr_mask, out);
  }
  std::string HostPath(std::string_view path) override { return base_.HostPath(path); }

  // The faults, shared with the files handed out.
  struct Faults {
    struct Fault {
      uint16_t code = dos::kOk;
      bool sticky = false;  // every call, not just the next
      int pass = 0;         // calls still let through before the fault
      int failures = 0;
    };
    Fault by_op[kOpCount];
    // The code to fail this call of op with, or kOk; a one-shot fault is used up.
    uint16_t Take(Op op);
  };

 private:
  FileSystem& base_;
  std::shared_ptr<Faults> faults_;
  std::string failing_open_path_;
  uint16_t failing_open_code_ = dos::kOk;
};

}  // namespace platform

#endif  // PLATFORM_FAKE_FAULTY_FILES_H_
