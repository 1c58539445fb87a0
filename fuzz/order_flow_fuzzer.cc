// Caller keys into the order entry door: the customer's questions, browsing the catalog, the cart
// and the checkout through the payment door, on the test host with a catalog of three items.
// The payment door is the test host's recorded runner; whether it took the money is set by the
// input, so both endings of a checkout are reached.

#include "fuzz/door_fixture.h"
#include "kit/config.h"
#include "mrk/catalog.h"
#include "mrk/order_flow.h"
#include "mrk/real48.h"

namespace {

constexpr std::string_view kConfigFile = "PYX.CFG";
constexpr std::string_view kConfig =
    "MRKTITLE=Widget World\r\nMRKPROGRAM=PYX\r\nMRKTAXRATE=8\r\nMRKSHIPFLAT=5\r\n"
    "MRKSHIPPOUND=0.5\r\nMRKTAXSTATE=California\r\n";
// How the payment door ends when it took the money: normally, with exit code 1.
constexpr platform::RunResult kPaid{0, static_cast<uint16_t>(platform::ending::kNormal | 1)};

mrk::CatalogItem Item(const std::string& name, double price, double weight, uint8_t flags) {
  mrk::CatalogItem item;
  item.texts[0] = name;
  item.texts[1] = name + " description";
  item.price = mrk::Real48::FromDouble(price);
  item.weight = mrk::Real48::FromDouble(weight);
  item.taxable = flags & 1;
  item.shipped = (flags >> 1) & 1;
  item.ask_quantity = (flags >> 2) & 1;
  return item;
}

std::string SampleCatalog() {
  mrk::Catalog catalog;
  mrk::CatalogCategory gadgets;
  gadgets.texts[0] = "Gadgets";
  gadgets.texts[1] = "Things that go";
  gadgets.items = {Item("Widget", 10.00, 2, 7), Item("Manual", 5.00, 1, 0),
                   Item("Gold bar", 9999.99, 0, 4)};
  catalog.categories = {gadgets};
  return mrk::EncodeCatalog(catalog);
}

// The configuration as the door reads it, and where it came from.
struct Installation {
  mrk::OrderConfig config;
  kit::ConfigSource source;
};

// Writes the catalog and the configuration; returns the configuration as the door reads it.
Installation SetUpInstallation(fuzz::DoorFixture& fixture) {
  platform::FakeHost& host = fixture.t().host;
  host.WriteFile(std::string(mrk::kCatalogFileName), SampleCatalog());
  host.WriteFile(std::string(kConfigFile), std::string(kConfig));
  fixture.Keep(std::string(mrk::kCatalogFileName));
  fixture.Keep(std::string(kConfigFile));
  Installation installation;
  installation.source = kit::ReadConfig(
      host.files(), kConfigFile, kit::SinkInto(installation.config), [](const std::string&) {});
  return installation;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::DoorFixture& fixture = fuzz::SharedDoor();
  static const Installation installation = SetUpInstallation(fixture);
  // The first byte sets up the session (bit 2: the payment door takes the money, bit 3: the
  // receipt goes out, bit 4: else the receiver skips it).
  const uint8_t setup = data[0];
  kit::Door& door = fixture.NextSession(setup);
  door.config.config_file_name = installation.source.file_name;
  door.config.config_from_command_line = installation.source.from_command_line;
  door.arguments = kit::DoorArguments{{"LOCAL"}};
  platform::RecordingProcessRunner& payment = fixture.t().host.processes();
  payment.calls.clear();
  payment.results.assign(1, (setup & 4) ? kPaid : platform::RunResult{});

  mrk::OrderFlow flow(door, installation.config);
  // Each receipt transfer delivers, fails or is skipped by the receiver, as the setup says.
  flow.set_receipt_sender([&](char, const std::string&) {
    if (setup & 8) return mrk::ReceiptResult::kSent;
    return (setup & 16) ? mrk::ReceiptResult::kSkipped : mrk::ReceiptResult::kFailed;
  });
  fuzz::RunSession([&] { flow.Start(); }, flow, fuzz::Bytes(data + 1, size - 1),
                   [&] { return flow.Finished(); });
  return 0;
}
