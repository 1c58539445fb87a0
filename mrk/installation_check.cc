/*
 * Checks that an order entry installation is ready to run and reports its findings through the
 * ConfigCheck it is given. CheckInstallation reads the configuration first, because later checks
 * use the settings stored in order and merchant. CheckCatalog decodes the whole catalog rather
 * than just looking for the file. The program named by MRKPROGRAM then decides which merchant code
 * and day file are checked.
 */
#include "mrk/installation_check.h"

#include <memory>
#include <string>

#include "kit/day_file_name.h"
#include "kit/merchant_identity.h"
#include "kit/text.h"
#include "mrk/catalog.h"
#include "mrk/order_config.h"
#include "platform/files.h"
#include "table/dbf_format.h"

namespace mrk {

namespace {

constexpr std::string_view kPaperlessDoor = "PYXPL";
constexpr std::string_view kSalesLogPattern = "SALESLOG.*";
constexpr std::string_view kReceiptPattern = "RECEIPT.*";

// The catalog file: present and readable as a catalog, with the number of its categories.
void CheckCatalog(kit::ConfigCheck& check, platform::FileSystem& files) {
  std::string item(kCatalogFileName);
  if (!files.Exists(kCatalogFileName)) {
    check.Problem(item,
                  "missing: the store would show no items (build it: mrkcat build "
                  "catalog.txt CATALOG.MRK)");
    return;
  }
  std::unique_ptr<platform::File> file;
  int64_t size = 0;
  uint16_t error =
      files.Open(kCatalogFileName, platform::Access::kRead, platform::Share::kDenyNone, &file);
  // After a failed open, size is still 0 and the buffer below is empty, so the steps can run on to
  // the one error test.
  if (error == platform::dos::kOk) error = file->Size(&size);
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  if (error == platform::dos::kOk && size > 0) error = file->Read(bytes.data(), bytes.size(), &got);
  if (error != platform::dos::kOk) {
    check.Problem(item, "cannot be read: " + platform::DosErrorText(error));
    return;
  }
  // Keeps just the bytes read; after a short read DecodeCatalog would otherwise take the zero
  // filling as data.
  bytes.resize(got);
  Catalog catalog;
  std::string damage;
  if (!DecodeCatalog(bytes, &catalog, &damage)) {
    check.Problem(item, "damaged: " + damage);
    return;
  }
  check.Ok(item, std::to_string(catalog.CategoryCount()) + " categories");
}

}  // namespace

void CheckInstallation(kit::ConfigCheck& check, std::string_view config_name) {
  OrderConfig order;
  kit::MerchantIdentity merchant;
  check.CheckConfigFile(config_name, kit::SinkInto(order, merchant));
  check.CheckPromptFile();
  CheckCatalog(check, check.files());
  check.CheckProgram("MRKPROGRAM", order.mrk_program);
  // Reduces the command to the bare program name: C:\DOORS\PYXPL.EXE /N is cut at the first blank,
  // then after the last separator, leaving PYXPL.EXE. Without a blank, find gives npos and substr
  // keeps the whole command.
  std::string program = order.mrk_program.substr(0, order.mrk_program.find(' '));
  size_t separator = program.find_last_of("\\/:");
  if (separator != std::string::npos) program.erase(0, separator + 1);
  // A prefix match, so PYXPL and PYXPL.EXE both choose the paperless settings; an empty MRKPROGRAM
  // takes the other branch.
  if (kit::UpperCase(program).starts_with(kPaperlessDoor)) {
    check.CheckMerchantCode(kit::kPlMerchantCodeKey, merchant.pl_merchant_code);
    check.CheckDayFile("paperless file", merchant.pl_merchant_code, kit::kDebitFileExtension);
  } else {
    check.CheckMerchantCode(kit::kMerchantCodeKey, merchant.merchant_code);
    check.CheckDayFile("check table", merchant.merchant_code, table::kTableExtension);
  }
  check.CheckExistingFiles("activity and sales logs, receipts",
                           {std::string(kit::kActivityLogPattern), std::string(kSalesLogPattern),
                            std::string(kReceiptPattern)});
  check.CheckSetLines();
}

}  // namespace mrk
