#include "platform/files.h"

#include <climits>
#include <vector>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/win32/win32_api.h"

namespace {

// The reason of our last failing call; the system's own value may be overwritten by whatever
// runs between the failure and the question.
thread_local int32_t lastError = 0;

int32_t RecordLastError() {
  lastError = static_cast<int32_t>(GetLastError());
  // Some calls fail on bad arguments without setting an error; a failure never reads as 0.
  if (lastError == 0) lastError = ERROR_INVALID_PARAMETER;
  return lastError;
}

HANDLE ToHandle(THandle handle) { return reinterpret_cast<HANDLE>(handle); }

THandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<THandle>(handle);
}

// Calls fill(buffer, size) until the answer fits; fill returns the length it needs or wrote,
// 0 on failure, like the system's string getters.
template <typename Fill>
std::string FetchString(Fill fill) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      RecordLastError();
      return std::string();
    }
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(static_cast<size_t>(n) + 1);
  }
}

}  // namespace

THandle FileOpen(const std::string& fileName, uint16_t mode) {
  constexpr DWORD kAccess[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  // Compatibility and exclusive share nothing; then deny write, deny read, deny none.
  constexpr DWORD kShare[5] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE};
  const unsigned access = mode & 3;
  const unsigned share = (mode & 0xF0) >> 4;
  if (access > 2 || share > 4) {
    lastError = ERROR_INVALID_PARAMETER;
    return kInvalidHandle;
  }
  const HANDLE h = CreateFileA(fileName.c_str(), kAccess[access], kShare[share], nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RecordLastError();
  return FromHandle(h);
}

THandle FileCreate(const std::string& fileName) {
  const HANDLE h = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RecordLastError();
  return FromHandle(h);
}

THandle FileCreateNew(const std::string& fileName) {
  // Shared for deletion only: the interruption handler deletes a file still being written.
  const HANDLE h = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RecordLastError();
  return FromHandle(h);
}

int32_t FileRead(THandle handle, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  DWORD done = 0;
  if (!ReadFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    RecordLastError();
    return -1;
  }
  return static_cast<int32_t>(done);
}

int32_t FileWrite(THandle handle, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  DWORD done = 0;
  if (!WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    RecordLastError();
    return -1;
  }
  return static_cast<int32_t>(done);
}

int32_t FileSeek(THandle handle, int32_t offset, int origin) {
  if (origin < 0 || origin > 2) {
    lastError = ERROR_INVALID_PARAMETER;
    return -1;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER pos;
  // FILE_BEGIN, FILE_CURRENT and FILE_END are 0, 1 and 2, as our origins.
  if (!SetFilePointerEx(ToHandle(handle), distance, &pos, static_cast<DWORD>(origin))) {
    RecordLastError();
    return -1;
  }
  // Files past 2 GiB are beyond the 32-bit format; their positions saturate.
  return pos.QuadPart > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pos.QuadPart);
}

bool FileTruncate(THandle handle) {
  if (!SetEndOfFile(ToHandle(handle))) {
    RecordLastError();
    return false;
  }
  return true;
}

// Not asked of Windows: the installer's files are small, and what it would gain there is not
// measured.
bool FileReserve(THandle, int64_t) { return false; }

void FileClose(THandle handle) { CloseHandle(ToHandle(handle)); }

int32_t GetLastOSError() { return lastError; }

std::string SysErrorMessage(int32_t errorCode) {
  char buffer[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(errorCode), 0, buffer, sizeof(buffer), nullptr);
  // The system's texts end in a full stop and a line break; ours end with the last word.
  while (n > 0 && (static_cast<unsigned char>(buffer[n - 1]) <= ' ' || buffer[n - 1] == '.')) --n;
  if (n == 0) return Format("System error.  Code: %d", {errorCode});
  return std::string(buffer, n);
}

int32_t FileGetAttr(const std::string& fileName) {
  const DWORD attr = GetFileAttributesA(fileName.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) {
    RecordLastError();
    return -1;
  }
  return static_cast<int32_t>(attr);
}

int32_t FileSetAttr(const std::string& fileName, int32_t attr) {
  if (!SetFileAttributesA(fileName.c_str(), static_cast<DWORD>(attr))) return RecordLastError();
  return 0;
}

int32_t FileSetDate(THandle handle, int32_t dosDateTime) {
  const auto v = static_cast<uint32_t>(dosDateTime);
  FILETIME local;
  FILETIME utc;
  if (!DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v & 0xFFFF), &local) ||
      !LocalFileTimeToFileTime(&local, &utc) ||
      !SetFileTime(ToHandle(handle), nullptr, nullptr, &utc))
    return RecordLastError();
  return 0;
}

bool FileExists(const std::string& fileName) {
  const DWORD attr = GetFileAttributesA(fileName.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& dirName) {
  const DWORD attr = GetFileAttributesA(dirName.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteFile(const std::string& fileName) {
  if (!DeleteFileA(fileName.c_str())) {
    RecordLastError();
    return false;
  }
  return true;
}

bool FileReplace(const std::string& source, const std::string& target) {
  if (MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  // MoveFileEx refuses to replace a read-only file: the bit is cleared and the move tried
  // again, and the bit put back when it fails after all. Asked only after a refusal, so that
  // the common move costs one call.
  int32_t error = RecordLastError();
  const DWORD attr = GetFileAttributesA(target.c_str());
  const bool readOnly = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                        (attr & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) {
    const DWORD writable = attr & ~DWORD{FILE_ATTRIBUTE_READONLY};
    SetFileAttributesA(target.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL);
    if (MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = RecordLastError();
    SetFileAttributesA(target.c_str(), attr);
  }
  lastError = error;
  return false;
}

bool CreateDir(const std::string& dirName) {
  if (!CreateDirectoryA(dirName.c_str(), nullptr)) {
    RecordLastError();
    return false;
  }
  return true;
}

bool RemoveDir(const std::string& dirName) {
  if (!RemoveDirectoryA(dirName.c_str())) {
    RecordLastError();
    return false;
  }
  return true;
}

void MkDir(const std::string& dirName) {
  if (!CreateDir(dirName)) throw EInOutError(Format("I/O error %d", {lastError}), lastError);
}

std::string GetTempDir() {
  return FetchString([](char* buffer, DWORD size) { return GetTempPathA(size, buffer); });
}

std::string GetCurrentDir() {
  return FetchString([](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
}

std::string ExpandFileName(const std::string& fileName) {
  if (fileName.empty()) return GetCurrentDir();
  return FetchString([&fileName](char* buffer, DWORD size) {
    return GetFullPathNameA(fileName.c_str(), size, buffer, nullptr);
  });
}

std::string ParamStr0() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), size);
    if (n == 0) {
      RecordLastError();
      return std::string();
    }
    // A full buffer means the name was cut short.
    if (n < size) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}
