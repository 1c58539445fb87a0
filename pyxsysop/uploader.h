#ifndef PYXSYSOP_UPLOADER_H_
#define PYXSYSOP_UPLOADER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/status.h"

namespace comm {
class CommKit;
class ComPort;
}  // namespace comm

namespace pyxsysop {

// What an upload reports while it runs, and how it asks whether to stop.
struct UploadEvents {
  std::function<void()> starting;
  std::function<void()> ending;
  std::function<void(const std::string& file, uint32_t transferred, uint32_t remaining)> progress;
  std::function<bool()> abort;  // true stops the transfer
  // The receiver acknowledged this file whole, or refused it (a skip): each file of the batch
  // is reported the moment its answer arrives.
  std::function<void(const std::string& file)> delivered;
  std::function<void(const std::string& file)> skipped;
};

// Sends the archives to the remote board over the open port.
class Uploader {
 public:
  virtual ~Uploader() = default;
  // The protocol's name as the status lines show it.
  virtual std::string ProtocolName() const = 0;
  // Sets up a transfer session on the port: 0, or the status of the failure.
  virtual comm::CommStatus Prepare(comm::CommKit& comm, comm::ComPort& port) = 0;
  // Sends one file by its name, or several as a batch; 0 when the batch ran to its end (which
  // files arrived the events tell).
  virtual comm::CommStatus Send(const std::vector<std::string>& files,
                                const UploadEvents& events) = 0;
  // Frees the session.
  virtual void Release() = 0;
};

}  // namespace pyxsysop

#endif  // PYXSYSOP_UPLOADER_H_
