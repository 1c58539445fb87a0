/*
 * Keeps a whole SFTP exchange in the maps of one server object. Connect hands out a session, and
 * the session's Create hands out a file whose writes go straight into the server's map. Sessions
 * and files hold only a reference to the server, so it must outlive them, and each sees the
 * others' changes at once.
 */
#include "platform/fake_sftp.h"

namespace platform {

namespace {

SftpOutcome Error(SftpError error, std::string detail) { return {error, std::move(detail), {}}; }

// Keeps the slash, to match the keys of directories: "/in/a.part" gives "/in/", and "a.part" gives
// "", which the server's constructor registers.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class FakeFile : public SftpFile {
 public:
  FakeFile(FakeSftpServer& server, std::string path) : server_(server), path_(std::move(path)) {}
  SftpOutcome Write(const void* data, size_t length) override {
    // Looked up by path on each write, so writing after a Remove or Rename starts a new entry
    // under the old path.
    std::string& content = server_.files[path_];
    // A failing write stores nothing: with a limit of 10 and 6 bytes held, 3 more pass but 4 fail
    // and leave 6.
    if (server_.fail_after_bytes >= 0 &&
        static_cast<int64_t>(content.size() + length) >= server_.fail_after_bytes) {
      return server_.write_failure;
    }
    content.append(static_cast<const char*>(data), length);
    return {};
  }
  SftpOutcome Close() override { return {}; }

 private:
  FakeSftpServer& server_;
  std::string path_;
};

class FakeSession : public SftpSession {
 public:
  explicit FakeSession(FakeSftpServer& server) : server_(server) {}
  SftpOutcome Stat(const std::string& path, int64_t* size) override {
    auto found = server_.files.find(path);
    if (found == server_.files.end()) return Error(SftpError::kNoSuchPath, "no such file");
    *size = static_cast<int64_t>(found->second.size());
    if (path.ends_with(".part")) *size -= server_.size_shown_less;
    return {};
  }
  SftpOutcome Create(const std::string& path, std::unique_ptr<SftpFile>* file) override {
    if (server_.directories.count(DirectoryOf(path)) == 0) {
      return Error(SftpError::kNoSuchPath, "no such file or directory: " + path);
    }
    server_.files[path].clear();
    *file = std::make_unique<FakeFile>(server_, path);
    return {};
  }
  SftpOutcome Rename(const std::string& from, const std::string& to) override {
    // Checked before the source, so renaming a file to itself also answers kExists.
    if (server_.files.count(to) != 0) return Error(SftpError::kExists, to + " exists");
    auto found = server_.files.find(from);
    if (found == server_.files.end()) return Error(SftpError::kNoSuchPath, "no such file");
    server_.files[to] = found->second;
    server_.files.erase(from);
    // Runs last, so the callback finds the file under its new name only.
    if (server_.renamed) server_.renamed(to);
    return {};
  }
  SftpOutcome Remove(const std::string& path) override {
    // Recorded before the lookup, so removing a missing file is listed too.
    server_.removed.push_back(path);
    if (server_.files.erase(path) == 0) return Error(SftpError::kNoSuchPath, "no such file");
    return {};
  }

 private:
  FakeSftpServer& server_;
};

}  // namespace

SftpOutcome FakeSftpServer::Connect(const SftpTarget& target,
                                    std::unique_ptr<SftpSession>* session) {
  // Refused attempts are recorded as well; they leave *session untouched.
  connections.push_back(target);
  if (!connect_outcome.ok()) return connect_outcome;
  *session = std::make_unique<FakeSession>(*this);
  return {};
}

}  // namespace platform
