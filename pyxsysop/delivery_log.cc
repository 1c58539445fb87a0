/*
 * Records the outcome of each offered archive and reports it through a callback. Offering starts a
 * round; Delivered and Skipped then settle single archives, and KeepTheRest settles what remains.
 * The first outcome of an archive stands, because each of these checks Settled before adding to a
 * set.
 */
#include "pyxsysop/delivery_log.h"

#include <array>
#include <cstdio>
#include <memory>

#include "comm/crc.h"
#include "kit/text.h"
#include "platform/files.h"

namespace pyxsysop {

namespace {

constexpr size_t kReadChunk = 4096;

std::string Hex8(uint32_t value) {
  // Eight digits and the terminating zero; 0x1A2B gives "00001A2B".
  std::array<char, 9> text{};
  std::snprintf(text.data(), text.size(), "%08X", value);
  return text.data();
}

// Upper-casing makes spellings that differ only in case count as one archive.
std::string Key(std::string_view archive) { return kit::UpperCase(std::string(archive)); }

}  // namespace

// The outputs are written only on success. An empty file succeeds with size 0.
bool FileCrc32(platform::FileSystem& files, std::string_view name, uint32_t* crc, int64_t* size) {
  std::unique_ptr<platform::File> file;
  if (files.Open(name, platform::Access::kRead, platform::Share::kDenyNone, &file) !=
      platform::dos::kOk) {
    return false;
  }
  uint32_t register_value = comm::kCrc32Start;
  int64_t total = 0;
  std::array<uint8_t, kReadChunk> buffer;
  for (;;) {
    size_t got = 0;
    if (file->Read(buffer.data(), buffer.size(), &got) != platform::dos::kOk) return false;
    register_value = comm::Crc32(buffer.data(), got, register_value);
    total += static_cast<int64_t>(got);
    // A short read marks the end: 10000 bytes take reads of 4096, 4096 and 1808. An exact multiple
    // needs one more read, which returns 0.
    if (got < buffer.size()) break;
  }
  *crc = ~register_value;
  *size = total;
  return true;
}

DeliveryLog::DeliveryLog(platform::FileSystem& files, std::function<void(std::string_view)> report)
    : files_(files), report_(std::move(report)) {}

void DeliveryLog::Packed(std::string_view data_file, std::string_view archive) {
  ++packed_;
  report_("Packed " + std::string(data_file) + " into " + std::string(archive) + ".");
}

void DeliveryLog::LeftPending(std::string_view data_file, std::string_view why) {
  report_("Not packed: " + std::string(data_file) + " (" + std::string(why) +
          "), kept for the next run.");
}

// The packed count is not reset here, unlike the three outcome sets.
void DeliveryLog::Offering(const std::vector<std::string>& archives) {
  offered_ = archives;
  delivered_.clear();
  skipped_.clear();
  kept_.clear();
}

// Expects a name already passed through Key.
bool DeliveryLog::Settled(const std::string& key) const {
  return delivered_.count(key) != 0 || skipped_.count(key) != 0 || kept_.count(key) != 0;
}

void DeliveryLog::Delivered(std::string_view archive) {
  std::string key = Key(archive);
  if (Settled(key)) return;
  // Recorded before the removal, so an archive that cannot be deleted still counts as sent.
  delivered_.insert(key);
  uint32_t crc = 0;
  int64_t size = 0;
  // The checksum must be taken before the file is deleted below.
  if (FileCrc32(files_, archive, &crc, &size)) {
    report_("Sent " + std::string(archive) + ": " + std::to_string(size) + " bytes, CRC-32 " +
            Hex8(crc) + ".");
  } else {
    report_("Sent " + std::string(archive) + ".");
  }
  if (uint16_t error = files_.Delete(archive); error != platform::dos::kOk) {
    report_("Could not remove " + std::string(archive) + ": " + platform::DosErrorText(error));
  }
}

void DeliveryLog::Skipped(std::string_view archive) {
  std::string key = Key(archive);
  if (Settled(key)) return;
  skipped_.insert(key);
  report_("Skipped by the receiver: " + std::string(archive) + ", kept for the next run.");
}

// With A sent and B skipped out of A, B and C, only C is reported; a second call reports nothing.
void DeliveryLog::KeepTheRest(std::string_view why) {
  for (const std::string& archive : offered_) {
    std::string key = Key(archive);
    if (Settled(key)) continue;
    kept_.insert(key);
    report_("Not delivered: " + archive + " (" + std::string(why) + "), kept for the next run.");
  }
}

// True when nothing was offered. Comparing counts relies on offered names that differ by more than
// case.
bool DeliveryLog::AllDelivered() const { return delivered_.size() == offered_.size(); }

std::string DeliveryLog::Summary() const {
  return std::to_string(packed_) + " packed, " + std::to_string(delivered_.size()) + " sent, " +
         std::to_string(skipped_.size()) + " skipped, " + std::to_string(kept_.size()) +
         " kept for the next run";
}

}  // namespace pyxsysop
