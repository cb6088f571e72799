// Files read and written in large chunks while the caller works in small blocks. A read error
// is told apart from the end of the file, and a write that the disk does not take is seen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

inline constexpr int32_t kChunkSize = 1 << 20;

class TChunkedReader {
public:
  // Opens for reading, shared with every other reader and writer; see IsOpen.
  explicit TChunkedReader(const std::string& fileName);
  ~TChunkedReader();
  TChunkedReader(const TChunkedReader&) = delete;
  TChunkedReader& operator=(const TChunkedReader&) = delete;

  bool IsOpen() const { return handle_ != kInvalidHandle; }
  // Moves to offset from the start; false when the system refuses.
  bool Seek(int32_t offset);
  // Up to count bytes, fewer only at the end of the file; -1 after a read error.
  int32_t Read(void* buffer, int32_t count);
  // The same, in place where it can be: data points into the reader's own chunk, or into
  // scratch (count bytes) when the bytes straddle two chunks. Valid until the next read.
  int32_t ReadInPlace(const uint8_t*& data, int32_t count, uint8_t* scratch);
  // Early, so that the file can be deleted (Windows keeps an open file).
  void Close();

private:
  THandle handle_;
  std::vector<uint8_t> chunk_;
  int32_t pos_ = 0;
  int32_t end_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

class TChunkedWriter {
public:
  // Creates the file, truncating one of that name; see IsOpen.
  explicit TChunkedWriter(const std::string& fileName);
  // Closes without reporting; call Close to learn whether everything reached the file.
  ~TChunkedWriter();
  TChunkedWriter(const TChunkedWriter&) = delete;
  TChunkedWriter& operator=(const TChunkedWriter&) = delete;

  bool IsOpen() const { return handle_ != kInvalidHandle; }
  // False once any byte so far could not be written.
  bool Write(const void* buffer, int32_t count);
  bool Close();

private:
  bool Flush();

  THandle handle_;
  std::vector<uint8_t> chunk_;
  int32_t used_ = 0;
  bool failed_ = false;
};
