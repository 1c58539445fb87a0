// Builds the order entry door's catalog CATALOG.MRK from its readable source, and dumps a
// CATALOG.MRK back to that source.
//
// Source: one entry per line, a keyword, one blank and the text (code page 437 bytes):
//   CATEGORY name, DESC line (up to five per category or item), ITEM name, AUX text,
//   PRICE dollars, WEIGHT pounds, FLAGS [TAXABLE] [SHIPPED] [QUANTITY].
// Keywords may be indented; empty lines and lines beginning with "#" are comments. The full
// description is in mrk/catalog_text.h. A dump is in the canonical form, which builds back
// to the same bytes and, built and dumped again, gives the same text.
//
//   mrkcat build SOURCE.TXT CATALOG.MRK
//   mrkcat dump CATALOG.MRK [SOURCE.TXT]
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "mrk/catalog.h"
#include "mrk/catalog_text.h"
#include "platform/program_info.h"
#include "tools/whole_file.h"

namespace {

using tools::ReadWhole;
using tools::WriteWhole;

constexpr std::string_view kUsage =
    "usage: mrkcat build SOURCE.TXT CATALOG.MRK\n"
    "       mrkcat dump CATALOG.MRK [SOURCE.TXT]\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Build(const std::string& source_path, const std::string& catalog_path) {
  std::string source;
  if (!ReadWhole(source_path, &source)) {
    std::cerr << source_path << ": cannot read\n";
    return 1;
  }
  mrk::Catalog catalog;
  std::string error;
  if (!mrk::ParseCatalogText(source, &catalog, &error)) {
    std::cerr << source_path << ": " << error << "\n";
    return 1;
  }
  if (!WriteWhole(catalog_path, mrk::EncodeCatalog(catalog))) {
    std::cerr << catalog_path << ": cannot write\n";
    return 1;
  }
  return 0;
}

int Dump(const std::string& catalog_path, const std::string& out_path) {
  std::string bytes;
  if (!ReadWhole(catalog_path, &bytes)) {
    std::cerr << catalog_path << ": cannot read\n";
    return 1;
  }
  mrk::Catalog catalog;
  std::string error;
  if (!mrk::DecodeCatalog(bytes, &catalog, &error)) {
    std::cerr << catalog_path << ": damaged: " << error << "\n";
    return 1;
  }
  std::string text = mrk::FormatCatalogText(catalog);
  if (out_path.empty()) {
    std::cout << text;
    return 0;
  }
  if (!WriteWhole(out_path, text)) {
    std::cerr << out_path << ": cannot write\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::AnswerInfoRequest(argc, argv, "mrkcat", kUsage)) return 0;
  if (argc < 3) return Usage();
  std::string verb = argv[1];
  if (verb == "build" && argc == 4) return Build(argv[2], argv[3]);
  if (verb == "dump" && (argc == 3 || argc == 4)) return Dump(argv[2], argc == 4 ? argv[3] : "");
  return Usage();
}
