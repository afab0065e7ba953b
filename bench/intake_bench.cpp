// Tessaly: what adding a folder of photos costs: the time intake takes to
// record every photo's size, and the bytes it reads from each file.
//
//   intake_bench FOLDER        prints photos, seconds, bytes read per photo
//                              (mean and largest) and the peak resident memory
//
// Bytes are the process's own read counter (/proc/self/io, rchar): the
// whole intake for the mean, and each photo's probe run alone, one after
// the other on this thread, for the largest.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/photo_measure.h"
#include "io/format_registry.h"
#include "io/image_io.h"

namespace {

int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

std::vector<std::string> Photos(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (!name.empty() && name[0] != '.' && tessaly::IsKnownImageFile(folder + "/" + name)) {
        names.push_back(folder + "/" + name);
      }
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: intake_bench FOLDER\n");
    return 2;
  }
  const std::vector<std::string> names = Photos(argv[1]);
  if (names.empty()) return 1;

  // The intake itself, as Add Folder runs it.
  const int64_t before = BytesRead();
  const auto start = std::chrono::steady_clock::now();
  {
    tessaly::TPhotoMeasurer measurer(names);
    for (size_t i = 0; i < names.size(); ++i) {
      int32_t w = 0, h = 0;
      measurer.Measure(i, w, h);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int64_t total = BytesRead() - before;
  rusage after_intake{};
  ::getrusage(RUSAGE_SELF, &after_intake);

  // Each probe alone, for the largest read.
  int64_t largest = 0;
  std::string largest_name;
  for (const std::string& name : names) {
    tessaly::TImageIO io;
    int32_t w = 0, h = 0;
    const int64_t at = BytesRead();
    io.MeasureFile(name, w, h);
    const int64_t read = BytesRead() - at;
    if (read > largest) {
      largest = read;
      largest_name = name;
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("photos %zu\nseconds %.3f\nbytes_per_photo_mean %.0f\nbytes_per_photo_max %lld (%s)\n"
              "peak_mb_intake %.1f\npeak_mb %.1f\n",
              names.size(), seconds, double(total) / double(names.size()), static_cast<long long>(largest),
              largest_name.c_str(), double(after_intake.ru_maxrss) / 1024.0, double(usage.ru_maxrss) / 1024.0);
  return 0;
}
