/*
 * Carries out file, directory and path calls that take 1252 names with backslashes on top of the
 * POSIX ones. Names pass through ToNativePath on the way in and FromNativePath on the way out.
 * Reasons for failure are kept as Windows error numbers for GetLastOSError, and a few calls answer
 * the number directly, with 0 for success. Read the number right after a failure, since success
 * does not reset it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/posix/native_path.h"

namespace {

// One per thread, like the system's own last error, so a failure in one thread does not overwrite
// the code another is about to read.
thread_local int32_t lastError = 0;

// Windows error numbers, so that callers see the same codes on both backends.
int32_t WindowsError(int e) {
  switch (e) {
    case 0: return 0;
    case ENOENT: return 2;   // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE: return 4;   // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR: return 5;          // ERROR_ACCESS_DENIED
    case EBADF: return 6;           // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;          // ERROR_NOT_ENOUGH_MEMORY
    case EROFS: return 19;          // ERROR_WRITE_PROTECT
    case EBUSY: return 32;          // ERROR_SHARING_VIOLATION
    case EEXIST: return 183;        // ERROR_ALREADY_EXISTS
    case ENOSPC: return 112;        // ERROR_DISK_FULL
    case EINVAL: return 87;         // ERROR_INVALID_PARAMETER
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case ENOTEMPTY: return 145;     // ERROR_DIR_NOT_EMPTY
    // Unlisted errors are moved above 1000, clear of the Windows numbers used here;
    // SysErrorMessage takes the 1000 off again to find the text. On Linux EXDEV, 18, becomes 1018.
    default: return 1000 + e;
  }
}

bool IsDirectory(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void SetLastOSErrorFromErrno() { lastError = WindowsError(errno); }

// Converted to UTF-8 before the separators are swapped; the bytes of a multi-byte character are
// all 0x80 or above, so none can be taken for a backslash.
std::string ToNativePath(const std::string& windowsName) {
  std::string s = AnsiToUtf8(windowsName);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string FromNativePath(const std::string& nativePath) {
  std::string s = Utf8ToAnsi(nativePath);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

THandle FileOpen(const std::string& fileName, uint16_t mode) {
  int flags = O_RDONLY;
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  const std::string native = ToNativePath(fileName);
  const int fd = ::open(native.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    SetLastOSErrorFromErrno();
    return kInvalidHandle;
  }
  // Windows opens no directory as a file.
  struct stat st {};
  // POSIX lets a directory be opened for reading, so this has to be asked afterwards; the code set
  // is the one EISDIR gives when opening for writing.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    lastError = 5;
    return kInvalidHandle;
  }
  return fd;
}

THandle FileCreate(const std::string& fileName) {
  const std::string native = ToNativePath(fileName);
  const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastOSErrorFromErrno();
    return kInvalidHandle;
  }
  return fd;
}

THandle FileCreateNew(const std::string& fileName) {
  const std::string native = ToNativePath(fileName);
  // O_EXCL makes the test for an existing name and the creation one step, so two processes cannot
  // both succeed.
  const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastOSErrorFromErrno();
    // Replaces the 183 from the general table, which CreateDir still reports for the same errno.
    if (errno == EEXIST) lastError = 80;  // what CREATE_NEW answers
    return kInvalidHandle;
  }
  return fd;
}

// Reads on until count bytes are in, so a short answer means the end of the file or an error. An
// error after some bytes answers those bytes; -1 comes only when nothing was read, and 0 for the
// end or a count of zero or less.
int32_t FileRead(THandle handle, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(int(handle), p + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastOSErrorFromErrno();
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += int32_t(n);
  }
  return done;
}

int32_t FileWrite(THandle handle, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(int(handle), p + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetLastOSErrorFromErrno();
      return done > 0 ? done : -1;
    }
    done += int32_t(n);
  }
  return done;
}

int32_t FileSeek(THandle handle, int32_t offset, int origin) {
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t pos = ::lseek(int(handle), offset, whence);
  if (pos < 0) {
    SetLastOSErrorFromErrno();
    return -1;
  }
  // Files past 2 GiB are beyond the 32-bit format; their positions saturate.
  return pos > INT32_MAX ? INT32_MAX : int32_t(pos);
}

bool FileTruncate(THandle handle) {
  // Cuts at the current position, so the caller seeks first; the position itself does not move.
  const off_t pos = ::lseek(int(handle), 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(int(handle), pos) != 0) {
    SetLastOSErrorFromErrno();
    return false;
  }
  return true;
}

// An optional saving: the space is set aside but the file's visible size stays as it was. False,
// also the answer for a size of zero or less, means only that nothing was reserved, and no error
// number is stored.
bool FileReserve(THandle handle, int64_t size) {
#if defined(__linux__)
  // Allocated in one call, not block by block as the writes come in.
  return size > 0 && ::fallocate(int(handle), FALLOC_FL_KEEP_SIZE, 0, size) == 0;
#else
  (void)handle;
  (void)size;
  return false;
#endif
}

void FileClose(THandle handle) { ::close(int(handle)); }

int32_t GetLastOSError() { return lastError; }

std::string SysErrorMessage(int32_t errorCode) {
  switch (errorCode) {
    case 2: return "The system cannot find the file specified";
    case 3: return "The system cannot find the path specified";
    case 5: return "Access is denied";
    case 19: return "The media is write protected";
    case 32:
      return "The process cannot access the file because it is being used by another process";
    case 112: return "There is not enough space on the disk";
    case 145: return "The directory is not empty";
    case 183: return "Cannot create a file when that file already exists";
    case 206: return "The filename or extension is too long";
    default:
      if (errorCode > 1000) return std::strerror(errorCode - 1000);
      return Format("System error.  Code: %d", {errorCode});
  }
}

int32_t FileGetAttr(const std::string& fileName) {
  struct stat st {};
  if (::stat(ToNativePath(fileName).c_str(), &st) != 0) {
    SetLastOSErrorFromErrno();
    return -1;
  }
  int32_t attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
  return attr;
}

int32_t FileSetAttr(const std::string& fileName, int32_t attr) {
  // Of the entry's attributes only read-only reaches the file system.
  if ((attr & faReadOnly) == 0) return 0;
  const std::string native = ToNativePath(fileName);
  struct stat st {};
  // lstat, because chmod follows links: a symbolic link is not a regular file here and its target
  // is left alone.
  if (::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastOSErrorFromErrno();
    return lastError != 0 ? lastError : 5;
  }
  // Takes away the write bits for everyone and the set-user and set-group bits: 04755 becomes
  // 0555.
  if (::chmod(native.c_str(), st.st_mode & 07555 & ~mode_t(S_ISUID | S_ISGID)) != 0) {
    SetLastOSErrorFromErrno();
    return lastError;
  }
  return 0;
}

namespace {

// mktime reads the zone description again on every call (a stat of /etc/localtime at the
// least), and the entries of an archive share few times: the answers are kept for the zone
// that TZ names, and asked again when it names another.
class TDosTimeCache {
public:
  // The time for date and time in the local zone, or -1 when the fields name none.
  time_t Find(uint32_t dosDateTime) {
    const char* tz = std::getenv("TZ");
    const bool tzSet = tz != nullptr;
    // No TZ and an empty TZ are different zones, so presence is compared apart from the text.
    if (tzSet != tzSet_ || (tzSet && zone_ != tz)) {
      for (TSlot& slot : slots_) slot.valid = false;
      tzSet_ = tzSet;
      zone_ = tzSet ? tz : "";
    }
    // Date and time halves are mixed and one of 16 slots is chosen; a later value for the same
    // slot replaces the earlier one, which costs only a new conversion.
    TSlot& slot = slots_[(dosDateTime ^ (dosDateTime >> 16)) % kSlots];
    if (!slot.valid || slot.dosDateTime != dosDateTime) {
      slot.time = Convert(dosDateTime);
      slot.dosDateTime = dosDateTime;
      slot.valid = true;
    }
    return slot.time;
  }

private:
  // Splits the packed value, date in the high half. 0x586F is 44, 3, 15 and 0x6DAF is 13, 45, 15:
  // 15 March 2024, 13:45:30, as years count from 1980 and seconds are stored halved.
  static time_t Convert(uint32_t v) {
    const uint32_t date = v >> 16;
    const uint32_t time = v & 0xFFFF;
    std::tm tm{};
    tm.tm_year = int((date >> 9) & 0x7F) + 80;
    tm.tm_mon = int((date >> 5) & 0x0F) - 1;
    tm.tm_mday = int(date & 0x1F);
    tm.tm_hour = int(time >> 11);
    tm.tm_min = int((time >> 5) & 0x3F);
    tm.tm_sec = int(time & 0x1F) * 2;
    tm.tm_isdst = -1;
    // Checked first because mktime would carry such fields over into a neighbouring month, day or
    // minute instead of refusing them.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday == 0 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
      return time_t(-1);
    return std::mktime(&tm);
  }

  static constexpr uint32_t kSlots = 16;
  struct TSlot {
    uint32_t dosDateTime = 0;
    time_t time = 0;
    // Needed because 0 is itself a possible key.
    bool valid = false;
  };
  TSlot slots_[kSlots];
  bool tzSet_ = false;
  std::string zone_;
};

}  // namespace

int32_t FileSetDate(THandle handle, int32_t dosDateTime) {
  thread_local TDosTimeCache cache;
  // The cast keeps the shifts unsigned: from 2044 on the year field reaches 64 and sets the top
  // bit.
  const time_t t = cache.Find(uint32_t(dosDateTime));
  if (t == time_t(-1)) return 87;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  if (::futimens(int(handle), times) != 0) {
    SetLastOSErrorFromErrno();
    return lastError;
  }
  return 0;
}

bool FileExists(const std::string& fileName) {
  struct stat st {};
  // Anything but a directory counts, and links are followed, so a link without a target does not
  // exist.
  return ::stat(ToNativePath(fileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& dirName) { return IsDirectory(ToNativePath(dirName)); }

bool DeleteFile(const std::string& fileName) {
  if (::unlink(ToNativePath(fileName).c_str()) != 0) {
    SetLastOSErrorFromErrno();
    return false;
  }
  return true;
}

bool FileReplace(const std::string& source, const std::string& target) {
  // rename replaces a file whatever its permissions, and refuses a directory.
  if (::rename(ToNativePath(source).c_str(), ToNativePath(target).c_str()) != 0) {
    SetLastOSErrorFromErrno();
    return false;
  }
  return true;
}

bool CreateDir(const std::string& dirName) {
  if (::mkdir(ToNativePath(dirName).c_str(), 0777) != 0) {
    SetLastOSErrorFromErrno();
    // A missing parent is a missing path to Windows, not a missing file.
    if (errno == ENOENT) lastError = 3;
    return false;
  }
  return true;
}

bool RemoveDir(const std::string& dirName) {
  if (::rmdir(ToNativePath(dirName).c_str()) != 0) {
    SetLastOSErrorFromErrno();
    return false;
  }
  return true;
}

void MkDir(const std::string& dirName) {
  if (!CreateDir(dirName)) throw EInOutError(Format("I/O error %d", {lastError}), lastError);
}

std::string GetTempDir() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = FromNativePath(env != nullptr && *env != '\0' ? env : "/tmp");
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

std::string GetCurrentDir() {
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return std::string();
  return FromNativePath(buf.data());
}

std::string ExpandFileName(const std::string& fileName) {
  std::string full = fileName;
  const bool absolute = (!full.empty() && full[0] == '\\') || (full.size() >= 2 && full[1] == ':');
  if (!absolute) {
    std::string cwd = GetCurrentDir();
    if (cwd.empty() || cwd.back() != '\\') cwd += '\\';
    full = cwd + full;
  }
  // Fold "." and ".." steps as the system's full-path routine does.
  std::vector<std::string> parts;
  size_t start = 0;
  const bool rooted = !full.empty() && full[0] == '\\';
  // The bound includes the end itself: an empty last piece is harmless, and start then passes the
  // end and stops the loop. From \a\b\..\c the parts a and c remain.
  while (start <= full.size()) {
    size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string out = rooted ? "\\" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
  // Folding loses a closing backslash, so it is put back unless the root alone already ends in
  // one.
  if (!fileName.empty() && fileName.back() == '\\' && (out.empty() || out.back() != '\\'))
    out += '\\';
  return out;
}

std::string ParamStr0() {
  std::vector<char> buf(4096);
  // readlink writes no terminator, so one byte is kept back for it.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  buf[size_t(n)] = '\0';
  return FromNativePath(buf.data());
}
