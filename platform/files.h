// File services of the platform. Names are in Windows form (backslashes, ANSI code page 1252);
// the POSIX backend maps them at the OS boundary.
#pragma once

#include <cstdint>
#include <string>

using THandle = intptr_t;
inline constexpr THandle kInvalidHandle = -1;

// Open modes of the file stream.
inline constexpr uint16_t fmCreate = 0xFFFF;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// File attributes, as Windows numbers them.
inline constexpr int32_t faReadOnly = 0x01;
inline constexpr int32_t faHidden = 0x02;
inline constexpr int32_t faSysFile = 0x04;
inline constexpr int32_t faVolumeID = 0x08;
inline constexpr int32_t faDirectory = 0x10;
inline constexpr int32_t faArchive = 0x20;

// Raw handle services; kInvalidHandle or -1 on failure, the reason in GetLastOSError.
THandle FileOpen(const std::string& fileName, uint16_t mode);
THandle FileCreate(const std::string& fileName);
// Creates a file that does not exist yet, open for reading and writing; kInvalidHandle with
// error 80 (ERROR_FILE_EXISTS) when something of that name exists.
THandle FileCreateNew(const std::string& fileName);
int32_t FileRead(THandle handle, void* buffer, int32_t count);
int32_t FileWrite(THandle handle, const void* buffer, int32_t count);
int32_t FileSeek(THandle handle, int32_t offset, int origin);
// Ends the file at the handle's current position.
bool FileTruncate(THandle handle);
// Asks the file system to set room aside for the file's first `size` bytes, its size left as
// it is, so that writes up to there find their room ready. A hint: false where the system
// does not take it, and the writes then find room as they go. Room set aside past the end
// goes when the file is ended there (FileTruncate).
bool FileReserve(THandle handle, int64_t size);
void FileClose(THandle handle);

int32_t GetLastOSError();
std::string SysErrorMessage(int32_t errorCode);

// GetFileAttributesA; -1 when the name does not exist or cannot be asked about.
int32_t FileGetAttr(const std::string& fileName);
// SetFileAttributesA; 0 on success, else the OS error. POSIX applies the read-only bit only.
int32_t FileSetAttr(const std::string& fileName, int32_t attr);
// Sets the last-write time from an MS-DOS date (high word) and time (low word) taken as local
// time; 0 on success, else the OS error.
int32_t FileSetDate(THandle handle, int32_t dosDateTime);
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dirName);
bool DeleteFile(const std::string& fileName);
// Moves the file source to target in one step, replacing a file target (a read-only one too:
// it is being replaced, so its read-only bit no longer stands in the way). False, with the
// reason in GetLastOSError, when target is a directory or cannot be replaced; it then stays.
bool FileReplace(const std::string& source, const std::string& target);
bool CreateDir(const std::string& dirName);
bool RemoveDir(const std::string& dirName);
// Creates one directory; raises EInOutError with the OS error on failure.
void MkDir(const std::string& dirName);
// The system's temporary directory, ending in a backslash.
std::string GetTempDir();
std::string GetCurrentDir();
std::string ExpandFileName(const std::string& fileName);
// The running program's file name.
std::string ParamStr0();

// File-name routines: the path part is everything up to and including the last backslash or
// colon, the name part the rest.
std::string ExtractFilePath(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);
