#include "pyxsysop/zmodem_uploader.h"

#include "comm/comm_kit.h"
#include "comm/zmodem_sender.h"

namespace pyxsysop {

namespace {

// The archives go out through the communications kit's Zmodem sender: one archive by its
// name as the file mask, several as a batch through a next-file function.
class ZmodemUploader : public Uploader {
 public:
  explicit ZmodemUploader(platform::FileSystem& files) : files_(files) {}

  std::string ProtocolName() const override {
    return std::string(comm::ProtocolName(comm::ProtocolKind::kZmodem));
  }

  comm::CommStatus Prepare(comm::CommKit& comm, comm::ComPort& port) override {
    comm_ = &comm;
    port_ = &port;
    comm::InitZmodem(sender_, comm, files_, port);
    return sender_ ? comm::status::kOk : comm.status();
  }

  comm::CommStatus Send(const std::vector<std::string>& files,
                        const UploadEvents& events) override {
    comm::TransferSession& session = sender_->session();
    comm_->SetAbortCheck(*port_, events.abort);
    session.SetStatusProc([&events](comm::TransferSession& s, bool starting, bool ending) {
      if (starting) {
        events.starting();
      } else if (ending) {
        events.ending();
      } else {
        events.progress(s.GetFileName(), static_cast<uint32_t>(s.BytesTransferred()),
                        static_cast<uint32_t>(s.BytesRemaining()));
      }
    });
    session.SetLogProc([&events](comm::TransferSession& s, uint8_t event) {
      if (event == comm::log_event::kFileSent) events.delivered(s.path_name());
      if (event == comm::log_event::kFileSkipped) events.skipped(s.path_name());
    });
    size_t position = 0;
    if (files.size() >= 2) {
      session.SetNextFileFunc([&files, &position](comm::TransferSession& s, std::string& name) {
        s.set_status(comm::status::kOk);
        if (position >= files.size()) return false;
        name = files[position++];
        return true;
      });
    } else if (!files.empty()) {
      session.SetFileMask(files.front());
    }
    comm::ZmodemSend(*sender_);
    comm::CommStatus result = comm_->status();
    comm_->SetAbortCheck(*port_, [] { return false; });
    session.SetLogProc([](comm::TransferSession&, uint8_t) {});
    return result;
  }

  void Release() override { comm::DoneZmodem(sender_); }

 private:
  platform::FileSystem& files_;
  comm::CommKit* comm_ = nullptr;
  comm::ComPort* port_ = nullptr;
  std::unique_ptr<comm::ZmodemSender> sender_;
};

}  // namespace

std::unique_ptr<Uploader> MakeZmodemUploader(platform::FileSystem& files) {
  return std::make_unique<ZmodemUploader>(files);
}

}  // namespace pyxsysop
