// Tessaly: temporary files that hold the pixels of large bitmaps.
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

namespace tessaly {

namespace {

// Guards g_folder, which SetTemporaryDirectory writes and TemporaryDirectory reads from any
// thread.
std::mutex g_folder_lock;
std::string g_folder;  // the process-wide setting; empty = the system's folder

// Used only while no folder has been set: a non-empty TMPDIR wins, and an unset or empty one gives
// /tmp.
std::string SystemTemporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && *env != '\0') return env;
  return "/tmp";
}

// One engine for the process, seeded once; the lock is needed because mt19937 keeps state and
// Create may run on several threads at once. Draws lie in 0..2147483646, so they print as at most
// eight hexadecimal digits.
uint32_t RandomBelowInt32Max() {
  static std::mutex lock;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard<std::mutex> hold(lock);
  return std::uniform_int_distribution<uint32_t>(0, 2147483646u)(engine);
}

// A name collision draws again; a folder that cannot hold the file at all
// gives up at once, and a folder full of our names gives up eventually.
constexpr int kNameAttempts = 64;

}  // namespace

void SetTemporaryDirectory(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_folder_lock);
  g_folder = folder;
}

std::string TemporaryDirectory() {
  std::lock_guard<std::mutex> hold(g_folder_lock);
  return g_folder.empty() ? SystemTemporaryFolder() : g_folder;
}

std::unique_ptr<TImTemporaryFileStream> TImTemporaryFileStream::Create(const std::string& prefix, int64_t size) {
  std::string folder = TemporaryDirectory();
  // A trailing slash is dropped, so "/tmp/" with prefix "pix" and a draw of 255 gives
  // "/tmp/pix-000000FF.tmp", without a doubled slash.
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  std::string name;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", RandomBelowInt32Max());
    name = folder + "/" + prefix + "-" + digits + ".tmp";
    // O_EXCL makes the call fail rather than open a file that already has this name; mode 0600
    // limits it to the owner, and O_CLOEXEC keeps it out of child processes.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a name clash is worth another draw; any other error leaves the loop for the throw.
      if (errno == EEXIST) continue;
      break;
    }
    // Gone from the folder before anything else can fail or the process can die.
    ::unlink(name.c_str());
    // From here the stream owns the descriptor, and its destructor closes it, also when the
    // reservation below fails.
    std::unique_ptr<TImTemporaryFileStream> stream(new TImTemporaryFileStream(fd, name));
    // posix_fallocate reports failure by its return value, not errno. On failure the stream is
    // dropped and the descriptor closed, and since the name is already unlinked nothing is left on
    // disk.
    if (size > 0 && ::posix_fallocate(fd, 0, size) != 0) break;
    return stream;
  }
  // Reached after 64 clashes, after an open error other than a clash, or after a failed
  // reservation; name is the last one tried.
  throw EStreamError("Unable to create " + name);
}

TImTemporaryFileStream::~TImTemporaryFileStream() { ::close(fd_); }

int64_t TImTemporaryFileStream::ReadAt(int64_t offset, void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // pread may move fewer bytes than asked, so the loop goes on at offset + done. It never uses
    // the descriptor's own file offset, which is why position_ is kept separately.
    const ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(count - done), offset + done);
    // An interrupted call is retried. End of file (0) or any other error stops the loop, and the
    // bytes done so far are returned.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TImTemporaryFileStream::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TImTemporaryFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // position_ moves only by the bytes actually read, so a short read leaves it just past what
  // arrived.
  const int64_t done = ReadAt(position_, buffer, count);
  position_ += done;
  return done;
}

int64_t TImTemporaryFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t done = WriteAt(position_, buffer, count);
  position_ += done;
  return done;
}

int64_t TImTemporaryFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position_;
  if (origin == TSeekOrigin::soEnd) base = Size();
  // A target before the start is clamped to 0. A target past the end is kept, and a later write
  // there lengthens the file.
  position_ = base + offset < 0 ? 0 : base + offset;
  return position_;
}

int64_t TImTemporaryFileStream::Size() {
  struct stat st{};
  // A failed fstat reads as size 0.
  return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool TImTemporaryFileStream::SetSize(int64_t size) { return size >= 0 && ::ftruncate(fd_, size) == 0; }

}  // namespace tessaly
