// Tessaly: safe replacement of outputs and exclusive backup copies.
#include "app/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/stream.h"

namespace tessaly {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The trailing slash is kept so that folder plus file name joins directly: "a/b.jpg" gives "a/",
  // and "b.jpg" gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& file_name) {
  // Taking the name part first keeps a dot in a folder out of the result: "dir.v2/photo" gives "",
  // and "a/b.JPG" gives ".JPG".
  const std::string name = FileNameOf(file_name);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

namespace {

bool SyncFile(const std::string& path) {
  // The file is reopened by path, because fsync flushes the file's data through any descriptor
  // that refers to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Syncing the folder makes the rename itself last; an empty folder means the current one, and
// failures here are ignored.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

[[noreturn]] void ThrowCreateError(const std::string& path, int error) {
  throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorMessage(error));
}

}  // namespace

bool ReplaceFileSafely(const std::string& path, const std::function<bool(const std::string&)>& save) {
  const std::string folder = FolderOf(path);
  std::random_device entropy;
  std::string temporary;
  int fd = -1;
  // Up to 100 random names are tried; O_EXCL never reuses an existing file, only EEXIST leads to
  // another try, and any other open error raises at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof(tag), "%08x", static_cast<unsigned>(entropy()));
    // The name is hidden by its leading dot and lies in the same folder as path, so the rename
    // below stays on one file system: "out/a.jpg" gives something like
    // "out/.tessaly-1a2b3c4d-a.jpg".
    temporary = folder + ".tessaly-" + tag + "-" + FileNameOf(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) ThrowCreateError(path, errno);
  }
  if (fd < 0) ThrowCreateError(path, EEXIST);
  // A replaced file keeps its permissions.
  struct stat old_info {};
  // The descriptor is closed after the mode is set because save opens the temporary file again by
  // its path.
  if (::stat(path.c_str(), &old_info) == 0) ::fchmod(fd, old_info.st_mode & 07777);
  ::close(fd);

  bool ok = false;
  try {
    // If save raises, the temporary file is removed and the exception goes on to the caller, with
    // path untouched.
    ok = save(temporary);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The data is flushed before the rename, so after a crash path holds either the old file or the
  // complete new one.
  if (!ok || !SyncFile(temporary)) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    ThrowCreateError(path, error);
  }
  SyncFolder(folder);
  return true;
}

// The copy takes the source's permission bits (masked with 0777), and O_EXCL turns an existing
// dest into EEXIST.
int CopyFileExclusive(const std::string& source, const std::string& dest) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat info {};
  ::fstat(in, &info);
  const int out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, block, sizeof(block));
    // A read or write cut short by a signal (EINTR) is retried rather than treated as failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) { error = errno; break; }
    if (got == 0) break;
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = ::write(out, block + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      // A write that returns 0 makes no progress and is counted as ENOSPC, so the loop cannot
      // spin.
      if (put <= 0) { error = put < 0 ? errno : ENOSPC; break; }
      done += put;
    }
    if (error != 0) break;
  }
  // The copy is synced even after an error; only the first error is kept and returned.
  if (::fsync(out) != 0 && error == 0) error = errno;
  ::close(out);
  ::close(in);
  // A partial copy is no backup: remove it so the next run can try again.
  if (error != 0) ::unlink(dest.c_str());
  return error;
}

std::string BackUpFile(const std::string& photo_path) {
  // "pics/a.jpg" is backed up as "pics/backup/a.jpg"; a photo with no folder part uses "backup" in
  // the current folder.
  const std::string backup_folder = FolderOf(photo_path) + "backup";
  ::mkdir(backup_folder.c_str(), 0777);  // an existing folder is fine; any other trouble shows in the copy
  const int error = CopyFileExclusive(photo_path, backup_folder + "/" + FileNameOf(photo_path));
  // EEXIST counts as done, so reruns keep the first backup rather than overwriting it with a
  // changed photo.
  if (error == 0 || error == EEXIST) return {};
  return "could not back up " + photo_path + ": " + SystemErrorMessage(error);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  // Device and inode are compared, so two spellings of one path or two hard links match; a missing
  // file gives false.
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool WriteFileBytes(const std::string& path, TMemoryStream& content) {
  TFileStream file(path, TFileMode::fmCreate);
  const int64_t size = content.Size();
  // A short write or a failed flush both give false.
  return file.Write(content.Memory(), size) == size && file.Flush();
}

}  // namespace tessaly
