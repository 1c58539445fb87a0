#ifndef PYXSYSOP_DELIVERY_LOG_H_
#define PYXSYSOP_DELIVERY_LOG_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class FileSystem;
}

namespace pyxsysop {

// What a close-out did with each file, whichever way its archives leave: a line for every
// file packed, sent (its size and CRC-32), skipped by the receiver or kept for the next run.
// An archive is removed as soon as its own file is acknowledged, so a run broken off later
// never sends it again; an archive that did not leave whole stays for the next run.
class DeliveryLog {
 public:
  // report shows a line on the console and writes it to the program's log.
  DeliveryLog(platform::FileSystem& files, std::function<void(std::string_view)> report);

  // The day file was packed into the archive and marked sent.
  void Packed(std::string_view data_file, std::string_view archive);
  // The day file was not packed this time (why: the cause); it stays pending.
  void LeftPending(std::string_view data_file, std::string_view why);
  // The archives about to be offered to the receiver.
  void Offering(const std::vector<std::string>& archives);
  // The receiver acknowledged the whole archive: logged with its size and CRC-32, then removed.
  void Delivered(std::string_view archive);
  // The receiver refused the archive; it is kept.
  void Skipped(std::string_view archive);
  // Every archive offered that was neither delivered nor skipped is logged as kept (why: the
  // cause, shown once per archive).
  void KeepTheRest(std::string_view why);

  // True when every archive offered was delivered.
  bool AllDelivered() const;
  size_t delivered() const { return delivered_.size(); }
  size_t not_delivered() const { return skipped_.size() + kept_.size(); }
  // "N packed, N sent, N skipped, N kept for the next run".
  std::string Summary() const;

 private:
  bool Settled(const std::string& archive) const;

  platform::FileSystem& files_;
  std::function<void(std::string_view)> report_;
  size_t packed_ = 0;
  std::vector<std::string> offered_;
  std::set<std::string> delivered_;
  std::set<std::string> skipped_;
  std::set<std::string> kept_;
};

// The CRC-32 of a whole file and its size; false when it cannot be read.
bool FileCrc32(platform::FileSystem& files, std::string_view name, uint32_t* crc, int64_t* size);

}  // namespace pyxsysop

#endif  // PYXSYSOP_DELIVERY_LOG_H_
