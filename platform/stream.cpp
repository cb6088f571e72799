/*
 * Implements byte streams over file handles and memory, and buffering on top of them. A concrete
 * stream supplies Read, Write and Seek; the base class builds size, all-or-nothing transfers and
 * copying from those. The buffered classes refer to a stream they do not own, which must outlive
 * them. While one is active the stream's position differs from what its caller sees: the reader
 * runs ahead until it is destroyed, the writer lags behind until Flush, so the stream should not
 * be used directly in between.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/exception.h"
#include "platform/format.h"

// Measures by seeking to the end and then restores the position, so a stream that cannot seek
// needs its own override.
int32_t TStream::Size() {
  const int32_t pos = Seek(0, soFromCurrent);
  const int32_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::SetSize(int32_t /*newSize*/) {}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(SWriteError);
}

int32_t TStream::CopyFrom(TStream& source, int32_t count) {
  // Only a count of 0 rewinds the source; any other count copies from where the source stands.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int32_t result = count;
  uint8_t buffer[0xF000];
  // 100000 bytes go as 61440 and then 38560. When the source runs short ReadBuffer raises, and the
  // chunks before that are already written.
  while (count > 0) {
    const int32_t n = std::min<int32_t>(count, sizeof(buffer));
    source.ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    count -= n;
  }
  return result;
}

// THandleStream ------------------------------------------------------------------------------

int32_t THandleStream::Read(void* buffer, int32_t count) {
  const int32_t n = FileRead(handle_, buffer, count);
  // A failure is reported as no bytes moved, which ReadBuffer then turns into an exception.
  return n < 0 ? 0 : n;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  const int32_t n = FileWrite(handle_, buffer, count);
  return n < 0 ? 0 : n;
}

int32_t THandleStream::Seek(int32_t offset, uint16_t origin) {
  return FileSeek(handle_, offset, origin);
}

void THandleStream::SetSize(int32_t newSize) {
  // FileTruncate is given no size: the new end reaches it through the file position, so the seek
  // must come first.
  Seek(newSize, soFromBeginning);
  if (!FileTruncate(handle_)) throw EWriteError(SWriteError);
}

// TFileStream --------------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(kInvalidHandle), fileName_(fileName) {
  if (mode == fmCreate) {
    handle_ = FileCreate(fileName);
    if (handle_ == kInvalidHandle)
      throw EFCreateError(Format("Cannot create file \"%s\". %s",
                                 {fileName, SysErrorMessage(GetLastOSError())}));
  } else {
    handle_ = FileOpen(fileName, mode);
    if (handle_ == kInvalidHandle)
      throw EFOpenError(Format("Cannot open file \"%s\". %s",
                               {fileName, SysErrorMessage(GetLastOSError())}));
  }
}

TFileStream::~TFileStream() {
  if (handle_ != kInvalidHandle) FileClose(handle_);
}

// TMemoryStream ------------------------------------------------------------------------------

namespace {

// Our failures are Exceptions; the run time's allocation failure becomes one here.
void ResizeOrRaise(std::vector<uint8_t>& data, size_t size) {
  try {
    data.resize(size);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

}  // namespace

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // Seek does not clamp, so the position may lie beyond the end; that reads as the end of the
  // stream.
  if (count <= 0 || position_ >= Size()) return 0;
  const int32_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0) return 0;
  // Added in 64 bits, since position plus count may exceed INT32_MAX. Such a write stores nothing
  // and returns 0.
  const int64_t end = int64_t(position_) + count;
  if (end > INT32_MAX) return 0;
  // Writing beyond the end fills the gap with zeros: with size 4, position 10 and count 2 the data
  // grows to 12 bytes, of which 4 to 9 are zero.
  if (end > Size()) ResizeOrRaise(data_, size_t(end));
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ = int32_t(end);
  return count;
}

int32_t TMemoryStream::Seek(int32_t offset, uint16_t origin) {
  // The result is not held to the data's range, and an unknown origin leaves the position alone.
  switch (origin) {
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ += offset; break;
    case soFromEnd: position_ = Size() + offset; break;
    default: break;
  }
  return position_;
}

void TMemoryStream::SetSize(int32_t newSize) {
  ResizeOrRaise(data_, size_t(std::max(newSize, 0)));
  if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int32_t size = source.Size();
  // The old contents are given up before the read, so a source that fails midway does not leave
  // them intact.
  SetSize(size);
  if (size != 0) source.ReadBuffer(data_.data(), size);
  position_ = 0;
}

// Buffered reader and writer -----------------------------------------------------------------

TBufferedReader::TBufferedReader(TStream& stream, int32_t bufferSize)
    : stream_(stream),
      heap_(bufferSize > InlineSize ? std::make_unique_for_overwrite<uint8_t[]>(size_t(bufferSize))
                                    : nullptr),
      buffer_(heap_ ? heap_.get() : inline_),
      size_(bufferSize) {}

// The step is negative: with 512 bytes fetched and 100 consumed, the stream goes back 412. It must
// therefore be able to seek.
TBufferedReader::~TBufferedReader() {
  // Hand back what was fetched ahead but never consumed.
  if (end_ > pos_) stream_.Seek(pos_ - end_, soFromCurrent);
}

int32_t TBufferedReader::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // Buffered bytes go out first, which keeps the order when a large request bypasses the buffer.
    // With a 512-byte buffer holding 100 bytes, a request for 1000 copies those 100 and asks the
    // stream directly for the other 900.
    if (pos_ == end_) {
      // A large request bypasses the buffer.
      if (count - done >= size_) {
        const int32_t n = stream_.Read(out + done, count - done);
        if (n <= 0) break;
        done += n;
        continue;
      }
      pos_ = 0;
      end_ = stream_.Read(buffer_, size_);
      if (end_ <= 0) {
        // A negative result left in end_ would differ from pos_ and pass for buffered data on the
        // next call.
        end_ = 0;
        break;
      }
    }
    const int32_t n = std::min(count - done, end_ - pos_);
    std::memcpy(out + done, buffer_ + pos_, size_t(n));
    pos_ += n;
    done += n;
  }
  return done;
}

void TBufferedReader::ReadBuffer(void* buffer, int32_t count) {
  if (Read(buffer, count) != count) throw EReadError(SReadError);
}

// bufferSize must be above 0: with no room in the buffer, WriteBuffer would loop without getting
// anywhere.
TBufferedWriter::TBufferedWriter(TStream& stream, int32_t bufferSize)
    : stream_(stream), buffer_(size_t(bufferSize)) {}

TBufferedWriter::~TBufferedWriter() {
  // An exception leaving a destructor would end the program.
  try {
    Flush();
  } catch (const Exception&) {
    // Callers that care call Flush themselves and see the error there.
  }
}

void TBufferedWriter::WriteBuffer(const void* buffer, int32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    // A full buffer is flushed only when more bytes follow, so a write that just fills it stays in
    // memory until then.
    if (used_ == int32_t(buffer_.size())) Flush();
    const int32_t n = std::min(count, int32_t(buffer_.size()) - used_);
    std::memcpy(buffer_.data() + used_, in, size_t(n));
    used_ += n;
    in += n;
    count -= n;
  }
}

void TBufferedWriter::Flush() {
  const int32_t n = used_;
  // Reset before the write, so that bytes whose write failed are dropped and the destructor does
  // not send them again.
  used_ = 0;
  stream_.WriteBuffer(buffer_.data(), n);
}
