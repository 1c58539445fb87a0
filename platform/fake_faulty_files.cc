/*
 * Wraps another file system and returns chosen error codes in place of real calls. A call that can
 * fail on demand first asks Faults::Take for its operation's code; a nonzero code is returned at
 * once without touching the base, otherwise the call is forwarded. Files handed out are wrapped as
 * well and hold the same Faults through a shared_ptr, so a fault set after a file was opened still
 * reaches it.
 */
#include "platform/fake_faulty_files.h"

#include <utility>

namespace platform {

namespace {

// A file whose reads and writes fail while the wrapper's fault says so.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> base, std::shared_ptr<FaultyFileSystem::Faults> faults)
      : base_(std::move(base)), faults_(std::move(faults)) {}

  // Zeroes *got before the fault check, so an injected failure reports no bytes rather than a
  // stale count.
  uint16_t Read(void* buf, size_t len, size_t* got) override {
    *got = 0;
    if (uint16_t code = faults_->Take(FaultyFileSystem::Op::kRead)) return code;
    return base_->Read(buf, len, got);
  }
  uint16_t Write(const void* buf, size_t len) override {
    if (uint16_t code = faults_->Take(FaultyFileSystem::Op::kWrite)) return code;
    return base_->Write(buf, len);
  }
  uint16_t Seek(int64_t offset) override { return base_->Seek(offset); }
  uint16_t SeekEnd() override { return base_->SeekEnd(); }
  int64_t Tell() const override { return base_->Tell(); }
  int64_t size_at_open() const override { return base_->size_at_open(); }
  uint16_t Size(int64_t* size) override { return base_->Size(size); }
  uint16_t Truncate() override { return base_->Truncate(); }
  uint16_t Lock(int64_t offset, int64_t length) override { return base_->Lock(offset, length); }
  uint16_t Unlock(int64_t offset, int64_t length) override { return base_->Unlock(offset, length); }
  uint16_t Commit() override { return base_->Commit(); }
  uint16_t Reserve(int64_t bytes) override {
    if (uint16_t code = faults_->Take(FaultyFileSystem::Op::kReserve)) return code;
    return base_->Reserve(bytes);
  }

 private:
  std::unique_ptr<File> base_;
  std::shared_ptr<FaultyFileSystem::Faults> faults_;
};

}  // namespace

// Decides the fate of one call and updates the fault. After FailAfter(op, 2, code) the first two
// calls lower pass to 0 and return kOk; the third returns code, counts a failure and, as the fault
// is not sticky, resets the code, so the fourth goes through.
uint16_t FaultyFileSystem::Faults::Take(Op op) {
  Fault& f = by_op[static_cast<int>(op)];
  uint16_t code = f.code;
  if (code == dos::kOk) return code;
  if (f.pass > 0) {
    --f.pass;
    return dos::kOk;
  }
  ++f.failures;
  if (!f.sticky) f.code = dos::kOk;
  return code;
}

FaultyFileSystem::FaultyFileSystem(FileSystem& base)
    : base_(base), faults_(std::make_shared<Faults>()) {}

void FaultyFileSystem::FailNext(Op op, uint16_t code) {
  Faults::Fault& f = faults_->by_op[static_cast<int>(op)];
  f.code = code;
  f.sticky = false;
  f.pass = 0;
}

void FaultyFileSystem::FailAfter(Op op, int successes, uint16_t code) {
  FailNext(op, code);
  // Must follow FailNext, which sets pass back to 0.
  faults_->by_op[static_cast<int>(op)].pass = successes;
}

void FaultyFileSystem::FailAll(Op op, uint16_t code) {
  Faults::Fault& f = faults_->by_op[static_cast<int>(op)];
  f.code = code;
  f.sticky = true;
  f.pass = 0;
}

// Take looks at the code first, so resetting it is enough; a leftover pass or sticky is
// overwritten by the next Fail call.
void FaultyFileSystem::Clear(Op op) { faults_->by_op[static_cast<int>(op)].code = dos::kOk; }

void FaultyFileSystem::ClearAll() {
  for (int i = 0; i < kOpCount; ++i) faults_->by_op[i].code = dos::kOk;
}

int FaultyFileSystem::failures(Op op) const {
  return faults_->by_op[static_cast<int>(op)].failures;
}

uint16_t FaultyFileSystem::Open(std::string_view path, Access access, Share share,
                                std::unique_ptr<File>* out) {
  // Comes before the path check, so a one-shot open fault is used up even when the path would have
  // failed anyway.
  if (uint16_t code = faults_->Take(Op::kOpen)) return code;
  if (!failing_open_path_.empty() && path == failing_open_path_) return failing_open_code_;
  std::unique_ptr<File> file;
  uint16_t err = base_.Open(path, access, share, &file);
  // Wrapped so that later reads and writes meet the faults too; on an error *out is left as it
  // was.
  if (err == dos::kOk) *out = std::make_unique<FaultyFile>(std::move(file), faults_);
  return err;
}

uint16_t FaultyFileSystem::Delete(std::string_view path) {
  if (uint16_t code = faults_->Take(Op::kDelete)) return code;
  return base_.Delete(path);
}

uint16_t FaultyFileSystem::Create(std::string_view path, Privacy privacy,
                                  std::unique_ptr<File>* out) {
  if (uint16_t code = faults_->Take(Op::kCreate)) return code;
  std::unique_ptr<File> file;
  uint16_t err = base_.Create(path, privacy, &file);
  if (err == dos::kOk) *out = std::make_unique<FaultyFile>(std::move(file), faults_);
  return err;
}

uint16_t FaultyFileSystem::OpenAppend(std::string_view path, Privacy privacy,
                                      std::unique_ptr<File>* out) {
  // Shares kOpen with Open, so a single FailNext(kOpen) hits whichever of the two is called first.
  if (uint16_t code = faults_->Take(Op::kOpen)) return code;
  std::unique_ptr<File> file;
  uint16_t err = base_.OpenAppend(path, privacy, &file);
  if (err == dos::kOk) *out = std::make_unique<FaultyFile>(std::move(file), faults_);
  return err;
}

}  // namespace platform
