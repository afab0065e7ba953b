// Tessaly tests: every input the fuzzers ever found troublesome (a crash, a
// leak, a timeout, too much memory) is kept under tests/data/hostile/<target>/
// by scripts/fuzz and replayed here under the sanitizers: through the very
// fuzz target that found it, and through a plain load that must end in a
// clean failure with a reason. A file whose name begins with "loads-" is a
// valid picture that once troubled a writer: it must load.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "io/file_types.h"
#include "io/image_io.h"
#include "platform/stream.h"
#include "support/test_support.h"

// The targets themselves, each under its own name.
#define LLVMFuzzerTestOneInput FuzzBmp
#include "fuzz/bmp_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzDcx
#include "fuzz/dcx_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzGif
#include "fuzz/gif_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzIco
#include "fuzz/ico_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzJp2
#include "fuzz/jp2_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzJpeg
#include "fuzz/jpeg_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzJpegMeta
#include "fuzz/jpeg_meta_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzPcx
#include "fuzz/pcx_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzPng
#include "fuzz/png_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzPnm
#include "fuzz/pnm_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzTga
#include "fuzz/tga_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzTiff
#include "fuzz/tiff_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzWbmp
#include "fuzz/wbmp_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzPipeline
#include "fuzz/pipeline_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzRoundTrip
#include "fuzz/roundtrip_fuzzer.cpp"
#undef LLVMFuzzerTestOneInput

namespace tessaly {
namespace {

namespace fs = std::filesystem;

struct TTarget {
  const char* folder;
  int (*run)(const uint8_t*, size_t);
  int file_type;  // the plain load's format; ftUnknown: by content
};

const TTarget kTargets[] = {
    {"bmp", FuzzBmp, ftBMP},         {"dcx", FuzzDcx, ftDCX},          {"gif", FuzzGif, ftGIF},
    {"ico", FuzzIco, ftICO},         {"jp2", FuzzJp2, ftJP2},      {"jpeg", FuzzJpeg, ftJPEG},
    {"jpeg_meta", FuzzJpegMeta, ftUnknown}, {"pcx", FuzzPcx, ftPCX}, {"png", FuzzPng, ftPNG},
    {"pnm", FuzzPnm, ftPXM},         {"tga", FuzzTga, ftTGA},          {"tiff", FuzzTiff, ftTIFF},
    {"wbmp", FuzzWbmp, ftWBMP},      {"pipeline", FuzzPipeline, ftUnknown},
    {"roundtrip", FuzzRoundTrip, ftUnknown},
};

TEST(HostileCorpus, EveryKeptInputEndsCleanly) {
  const fs::path root = testing::DataFile("hostile");
  ASSERT_TRUE(fs::is_directory(root)) << root;
  for (const auto& folder : fs::directory_iterator(root)) {
    if (!folder.is_directory()) continue;
    const std::string name = folder.path().filename().string();
    const TTarget* target = nullptr;
    for (const TTarget& t : kTargets) {
      if (name == t.folder) target = &t;
    }
    ASSERT_NE(target, nullptr) << "no fuzz target for " << folder.path();
    for (const auto& file : fs::directory_iterator(folder.path())) {
      if (!file.is_regular_file()) continue;
      SCOPED_TRACE(file.path().string());
      const std::vector<uint8_t> bytes = testing::ReadFileBytes(file.path().string());
      // The sanitizers end the test program on any fault in here.
      target->run(bytes.data(), bytes.size());

      TBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
      TImageIO io;
      if (target->file_type == ftUnknown) {
        io.LoadStream(stream);
      } else {
        io.LoadStreamOfType(stream, target->file_type);
      }
      const bool must_load = file.path().filename().string().rfind("loads-", 0) == 0;
      if (must_load) {
        EXPECT_FALSE(io.Aborted) << io.AbortReason;
      } else {
        EXPECT_TRUE(io.Aborted);
        EXPECT_FALSE(io.AbortReason.empty());
      }
    }
  }
}

}  // namespace
}  // namespace tessaly
