// Tessaly tests: shared helpers (temporary folders, files, external programs).
#include "support/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessaly::testing {

// mkdtemp rewrites the XXXXXX in place, so the string's own buffer is passed. It throws on
// failure, so a constructed TempDir always names a directory that was created.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps the destructor from throwing if removal fails.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  // -1 when the shell could not run or the command did not exit normally, for example when it was
  // killed by a signal; otherwise its exit code.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool HaveProgram(const std::string& name) {
  // True when the shell's command -v finds the name; all output is discarded.
  return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

// TESSALY_TEST_DATA is prefixed with a slash between it and the relative path.
std::string DataFile(const std::string& relative) { return std::string(TESSALY_TEST_DATA) + "/" + relative; }

// The file starts with a text line "width height", followed by raw RGBA bytes. It succeeds only
// when exactly width * height * 4 bytes follow; a missing file, a missing newline or an unreadable
// header gives false.
bool ReadRawRgba(const std::string& path, TRawRgba& out) {
  const std::vector<uint8_t> bytes = FileExists(path) ? ReadFileBytes(path) : std::vector<uint8_t>{};
  const auto newline = std::find(bytes.begin(), bytes.end(), '\n');
  if (newline == bytes.end()) return false;
  if (std::sscanf(std::string(bytes.begin(), newline).c_str(), "%d %d", &out.width, &out.height) != 2) return false;
  out.rgba.assign(newline + 1, bytes.end());
  return out.rgba.size() == static_cast<size_t>(out.width) * out.height * 4;
}

}  // namespace tessaly::testing
