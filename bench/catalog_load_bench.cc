// Loading a CATALOG.MRK of 10,000 items (100 categories of 100, every text at its full length:
// 4 MB) from a file, as the order door does when its session starts. bench/startup_bench.py
// measures what the same catalog adds to the door's first question.
//
//   catalog_load_bench [ITEMS]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mrk/catalog.h"
#include "platform/files_posix.h"

namespace mrk {
namespace {

constexpr int kItemsPerCategory = 100;

// Every text filled to its maximum.
std::string FullText(const std::string& start, size_t length) {
  return (start + std::string(length, 'x')).substr(0, length);
}

Catalog LargeCatalog(int items) {
  Catalog catalog;
  for (int number = 0; number < items; ++number) {
    if (number % kItemsPerCategory == 0) {
      CatalogCategory& category = catalog.categories.emplace_back();
      for (size_t i = 0; i < kCatalogTextCount; ++i) {
        category.texts[i] = FullText("Category " + std::to_string(number), kCatalogTextMax);
      }
    }
    CatalogItem& item = catalog.categories.back().items.emplace_back();
    for (size_t i = 0; i < kCatalogTextCount; ++i) {
      item.texts[i] = FullText("Item " + std::to_string(number), kCatalogTextMax);
    }
    item.aux_text = FullText("Aux", kAuxTextMax);
    item.price = Real48::FromDouble(19.95);
    item.weight = Real48::FromDouble(1.5);
    item.taxable = item.shipped = item.ask_quantity = 1;
  }
  return catalog;
}

int g_items = 10000;

void BM_LoadCatalog(benchmark::State& state) {
  char pattern[] = "/tmp/catalog_load_bench.XXXXXX";
  std::string directory = mkdtemp(pattern);
  std::string bytes = EncodeCatalog(LargeCatalog(g_items));
  std::ofstream(directory + "/" + std::string(kCatalogFileName), std::ios::binary) << bytes;
  platform::PosixFileSystem files(directory);
  size_t items = 0;
  for (auto _ : state) {
    std::unique_ptr<Catalog> catalog = LoadCatalog(files, [](std::string_view) {});
    items = 0;
    for (const CatalogCategory& category : catalog->categories) items += category.ItemCount();
    state.PauseTiming();
    catalog.reset();  // freeing is not part of the load
    state.ResumeTiming();
  }
  std::filesystem::remove_all(directory);
  state.counters["items"] = static_cast<double>(items);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_LoadCatalog)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mrk

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) mrk::g_items = std::atoi(argv[1]);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
