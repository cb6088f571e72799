// The class library's streams: the abstract stream and its handle, file and memory kinds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/object.h"

// Seek origins.
inline constexpr uint16_t soFromBeginning = 0;
inline constexpr uint16_t soFromCurrent = 1;
inline constexpr uint16_t soFromEnd = 2;

class TStream : public TObject {
public:
  // Both return the number of bytes moved; fewer than asked is not an error here.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Returns the new position.
  virtual int32_t Seek(int32_t offset, uint16_t origin) = 0;

  int32_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int32_t pos) { Seek(pos, soFromBeginning); }
  virtual int32_t Size();
  virtual void SetSize(int32_t newSize);

  // Raise EReadError / EWriteError when not every byte moves.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source (count 0: all of source from its start); returns count.
  int32_t CopyFrom(TStream& source, int32_t count);
};

// A stream over an operating-system file handle that it does not own.
class THandleStream : public TStream {
public:
  explicit THandleStream(THandle handle) : handle_(handle) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  // Sets the end of the file at newSize (truncating or extending); EWriteError on failure.
  void SetSize(int32_t newSize) override;

  THandle Handle() const { return handle_; }

protected:
  THandle handle_;
};

// A stream over a named file, opened by mode (fmCreate or fmOpen* | fmShare*), closed on destruction.
class TFileStream : public THandleStream {
public:
  // Raises EFCreateError or EFOpenError.
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;

  const std::string& FileName() const { return fileName_; }

private:
  std::string fileName_;
};

class TMemoryStream : public TStream {
public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  int32_t Size() override { return static_cast<int32_t>(data_.size()); }
  void SetSize(int32_t newSize) override;

  uint8_t* Memory() { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  void Clear();
  void LoadFromStream(TStream& source);

private:
  std::vector<uint8_t> data_;
  int32_t position_ = 0;
};

// Reads a stream through a buffer of its own. When destroyed it sets the stream back to the
// first byte it did not hand out, whatever it fetched ahead.
class TBufferedReader {
public:
  explicit TBufferedReader(TStream& stream, int32_t bufferSize = 4096);
  ~TBufferedReader();
  TBufferedReader(const TBufferedReader&) = delete;
  TBufferedReader& operator=(const TBufferedReader&) = delete;

  // Returns the bytes delivered, fewer only at the end of the stream.
  int32_t Read(void* buffer, int32_t count);
  // Raises EReadError ("Stream read error") when the stream ends first.
  void ReadBuffer(void* buffer, int32_t count);

  // Buffers up to this size live in the reader itself: a record's reader is made for every
  // directory entry and every local header, and a heap block for each is most of its cost.
  static constexpr int32_t InlineSize = 512;

private:
  TStream& stream_;
  std::unique_ptr<uint8_t[]> heap_;  // a buffer larger than InlineSize
  uint8_t* buffer_;                  // only the bytes fetched are ever read
  int32_t size_;
  int32_t pos_ = 0;
  int32_t end_ = 0;
  uint8_t inline_[InlineSize];
};

// Writes a stream through a buffer of its own; Flush (or destruction) hands the rest over.
class TBufferedWriter {
public:
  explicit TBufferedWriter(TStream& stream, int32_t bufferSize = 4096);
  // Flushes; a failure here is swallowed, so call Flush to see it.
  ~TBufferedWriter();
  TBufferedWriter(const TBufferedWriter&) = delete;
  TBufferedWriter& operator=(const TBufferedWriter&) = delete;

  // Raises EWriteError ("Stream write error") when the stream takes fewer bytes.
  void WriteBuffer(const void* buffer, int32_t count);
  void Flush();

private:
  TStream& stream_;
  std::vector<uint8_t> buffer_;
  int32_t used_ = 0;
};
