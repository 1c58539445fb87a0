// CATALOG.MRK, the order entry door's catalog of typed objects: decoded from memory and loaded
// through the file reader's buffer from the test host's files. Both readings agree, and a catalog
// that decodes encodes to bytes that decode to the same catalog.

#include "fuzz/fuzz_host.h"
#include "mrk/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::Bytes(data, size);
  mrk::Catalog decoded;
  std::string error;
  const bool ok = mrk::DecodeCatalog(bytes, &decoded, &error);
  fuzz::Require(ok == error.empty(), "an error is given exactly for damage");
  if (!ok) fuzz::Require(decoded.categories.empty(), "damage leaves the catalog empty");

  platform::FakeHost& host = fuzz::SharedHost();
  host.WriteFile(std::string(mrk::kCatalogFileName), std::string(bytes));
  std::unique_ptr<mrk::Catalog> loaded = mrk::LoadCatalog(host.files(), [](std::string_view) {});
  const std::string encoded = mrk::EncodeCatalog(decoded);
  fuzz::Require(mrk::EncodeCatalog(*loaded) == encoded, "the file reads as the bytes decode");

  if (ok) {
    mrk::Catalog again;
    fuzz::Require(mrk::DecodeCatalog(encoded, &again, &error), "an encoded catalog decodes");
    fuzz::Require(mrk::EncodeCatalog(again) == encoded, "decoding and encoding keep the catalog");
  }
  return 0;
}
