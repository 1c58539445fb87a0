// PYX.CFG as the SysOp writes it, and the hand-off file the order entry door makes of it for the
// payment door: the copied configuration read from the test host's files first, then the hand-off
// read back. Whatever the copied file and the customer's answers hold, the payment door must read
// the amount, the display file and the answers the order door appended.

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_host.h"
#include "kit/config.h"
#include "kit/payment_hand_off.h"
#include "mrk/cart.h"
#include "mrk/customer_account.h"
#include "mrk/hand_off.h"
#include "pyxsysop/sysop_config.h"

namespace {

constexpr size_t kAnswerMax = 60;

mrk::CustomerAccount AccountFrom(FuzzedDataProvider& input) {
  mrk::CustomerAccount account;
  for (std::string* answer : {&account.name, &account.address1, &account.address2, &account.city,
                              &account.state, &account.zip, &account.phone, &account.country}) {
    *answer = input.ConsumeRandomLengthString(kAnswerMax);
  }
  return account;
}

template <typename Settings>
Settings Read(platform::FakeHost& host, std::string_view name) {
  Settings settings;
  kit::ReadConfig(host.files(), name, kit::SinkInto(settings), [](const std::string&) {});
  return settings;
}

void CheckHandOff(const kit::PaymentHandOff& read, double total, uint8_t node,
                  const mrk::CustomerAccount& account) {
  fuzz::Require(read.force_amount == mrk::FormatAmount(total), "the amount handed off");
  std::string stem = read.force_disp.substr(0, read.force_disp.find('.'));
  fuzz::Require(stem == "MRK" + std::to_string(node), "the amount display file handed off");
  fuzz::Require(read.temp_name == mrk::ConfigSafe(account.name), "the name handed off");
  fuzz::Require(read.temp_addr1 == mrk::ConfigSafe(account.address1), "address 1 handed off");
  fuzz::Require(read.temp_addr2 == mrk::ConfigSafe(account.address2), "address 2 handed off");
  fuzz::Require(read.temp_city == mrk::ConfigSafe(account.city), "the city handed off");
  fuzz::Require(read.temp_state == mrk::ConfigSafe(account.state), "the state handed off");
  fuzz::Require(read.temp_zip == mrk::ConfigSafe(account.zip), "the ZIP handed off");
  fuzz::Require(read.temp_phone == mrk::ConfigSafe(account.phone), "the telephone handed off");
  fuzz::Require(read.temp_country == mrk::ConfigSafe(account.country), "the country handed off");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::FakeHost& host = fuzz::SharedHost();
  FuzzedDataProvider input(data, size);
  const double total = input.ConsumeIntegralInRange<int>(1, 999999) / 100.0;
  const uint8_t node = input.ConsumeIntegralInRange<uint8_t>(1, 255);
  const mrk::CustomerAccount account = AccountFrom(input);
  const std::string copied = input.ConsumeRemainingBytesAsString();

  host.WriteFile("PYX.CFG", copied);
  fuzz::Tolerating([&] {
    pyxsysop::SysopConfig config = Read<pyxsysop::SysopConfig>(host, "");
    for (const pyxsysop::ModemEntry& modem : config.modems) {
      fuzz::Require(modem.modem_init.size() <= 40 && modem.modem_dial.size() <= 40,
                    "modem commands are cut to 40");
    }
  });

  const std::string hand_off_name = mrk::HandOffConfigName(node);
  host.WriteFile(hand_off_name, mrk::HandOffConfig(copied, total, node, account));
  CheckHandOff(Read<kit::PaymentHandOff>(host, hand_off_name), total, node, account);
  return 0;
}
