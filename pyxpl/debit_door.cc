#include "pyxpl/debit_door.h"

#include <memory>

#include "kit/day_file_name.h"
#include "kit/door.h"
#include "kit/door_run.h"
#include "kit/fixed_amount.h"
#include "kit/written_file_link.h"
#include "platform/files.h"
#include "platform/run_time_error.h"
#include "pyxpl/debit_record.h"

namespace pyxpl {

namespace {

// The probe's extension: a file of the day file's name that is made and removed at once.
constexpr std::string_view kProbeExtension = ".$$$";

void Check(uint16_t error) {
  if (error != platform::dos::kOk) throw platform::RunTimeError(error);
}

// Raises the DOS error that would keep a debit's line from being appended to file_name. An
// existing file is opened for writing; a missing one is not created (an empty day file would
// be packed and sent as a batch of its own): a probe file beside it is made and removed.
void RequireWritable(platform::FileSystem& files, const std::string& file_name) {
  std::unique_ptr<platform::File> file;
  platform::DirEntry entry;
  if (files.Stat(file_name, &entry) == platform::dos::kOk) {  // a file, or a directory in its way
    Check(files.Open(file_name, platform::Access::kWrite, platform::Share::kDenyNone, &file));
    return;
  }
  std::string probe = file_name.substr(0, file_name.rfind('.')) + std::string(kProbeExtension);
  Check(files.Create(probe, platform::Privacy::kPrivate, &file));
  file.reset();
  uint16_t error = files.Delete(probe);
  // Another node's probe of the same name may have gone first.
  if (error != platform::dos::kFileNotFound) Check(error);
}

}  // namespace

DebitDoor::DebitDoor(kit::Door& door)
    : FlowDoor(door, [this](DebitTransaction& debit) {
        day_file_name_ = WriteDebitTransaction(this->door(), debit, day_file_name_);
      }) {}

void DebitDoor::StartUp() {
  kit::RequireMerchantCode(door(), kit::kPlMerchantCodeKey, config().merchant.pl_merchant_code);
  flow().ResetTransaction();
}

void DebitDoor::PrepareSession() {
  kit::CheckFixedAmount(door(), config().hand_off.force_amount);
  day_file_name_ = kit::DayFileName(*door().host.files, door().host.clock->Now(),
                                    config().merchant.pl_merchant_code);
  kit::RefuseLinkAt(door(), day_file_name_ + std::string(kDebitFileExtension));
  std::string file_name = day_file_name_ + std::string(kDebitFileExtension);
  kit::RequireWritableDayFile(door(), file_name,
                              [&] { RequireWritable(*door().host.files, file_name); });
}

}  // namespace pyxpl
