// PYX.DAT, the prompt texts: every record the doors ask for read from the test host's files, and
// each record decoded on its own.

#include "fuzz/fuzz_host.h"
#include "kit/prompt_file.h"

namespace {

// Records past the ones the doors use are read too, so the end of the file is crossed.
constexpr int16_t kRecordsRead = 120;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::FakeHost& host = fuzz::SharedHost();
  std::string_view bytes = fuzz::Bytes(data, size);
  host.WriteFile(std::string(kit::kPromptFileName), std::string(bytes));
  fuzz::Tolerating([&] {
    kit::PromptFile prompts;
    if (!prompts.Open(host.files())) return;
    for (int16_t n = -1; n < kRecordsRead; ++n) {
      fuzz::Require(prompts.PromptText(n).size() <= kit::kPromptTextMax,
                    "a prompt fits its record");
    }
  });
  for (size_t at = 0; at < bytes.size(); at += kit::kPromptRecordSize) {
    std::string_view record = bytes.substr(at, kit::kPromptRecordSize);
    std::string text = kit::DecodePromptRecord(record);
    fuzz::Require(text.size() <= kit::kPromptTextMax, "a decoded text fits its record");
    fuzz::Require(kit::DecodePromptRecord(kit::EncodePromptRecord(text)) == text,
                  "a decoded text encodes back to itself");
  }
  return 0;
}
