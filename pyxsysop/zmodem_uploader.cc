#include "pyxsysop/uploader.h"

namespace sysop {

namespace {

// Until the communications kit carries its Zmodem sender, the upload cannot be set up; the
// close-out says so and keeps the archives for a later run.
class MissingZmodemUploader : public Uploader {
 public:
  std::string ProtocolName() const override { return "Zmodem"; }
  comm::CommStatus Prepare(comm::CommKit&, comm::ComPort&) override {
    return comm::status::kNotSupported;
  }
  comm::CommStatus Send(const std::vector<std::string>&, const UploadEvents&) override {
    return comm::status::kNotSupported;
  }
  void Release() override {}
};

}  // namespace

std::unique_ptr<Uploader> MakeZmodemUploader() { return std::make_unique<MissingZmodemUploader>(); }

}  // namespace sysop
