/*
 * Buffers file access through one-megabyte chunks, so callers can move small blocks without a
 * system call for each. The reader hands out the bytes between pos_ and end_ and refills only once
 * they are used up. The writer gathers bytes up to used_ and flushes a full chunk when more
 * arrive, or at Close. In both, failed_ is never reset, so an error outlasts later calls, even a
 * Seek.
 */
#include "installer/chunked_file.h"

#include <algorithm>
#include <cstring>

TChunkedReader::TChunkedReader(const std::string& fileName)
    : handle_(FileOpen(fileName, fmOpenRead | fmShareDenyNone)) {}

TChunkedReader::~TChunkedReader() { Close(); }

void TChunkedReader::Close() {
  if (!IsOpen()) return;
  FileClose(handle_);
  handle_ = kInvalidHandle;
}

bool TChunkedReader::Seek(int32_t offset) {
  pos_ = end_ = 0;
  atEnd_ = false;
  return FileSeek(handle_, offset, 0) == offset;
}

int32_t TChunkedReader::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    if (pos_ == end_) {
      if (failed_) return -1;
      if (atEnd_) break;
      if (chunk_.empty()) chunk_.resize(kChunkSize);
      const int32_t n = FileRead(handle_, chunk_.data(), kChunkSize);
      pos_ = 0;
      end_ = 0;
      // Bytes already copied by this call are given up: the caller gets -1, not a short count.
      if (n < 0) {
        failed_ = true;
        return -1;
      }
      if (n == 0) {
        atEnd_ = true;
        break;
      }
      end_ = n;
    }
    const int32_t n = std::min(count - done, end_ - pos_);
    std::memcpy(out + done, chunk_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    done += n;
  }
  return done;
}

int32_t TChunkedReader::ReadInPlace(const uint8_t*& data, int32_t count, uint8_t* scratch) {
  // A fresh reader has nothing buffered, so its first non-empty read goes through scratch and
  // fills the chunk.
  if (end_ - pos_ >= count) {
    data = chunk_.data() + pos_;
    pos_ += count;
    return count;
  }
  data = scratch;
  return Read(scratch, count);
}

TChunkedWriter::TChunkedWriter(const std::string& fileName) : handle_(FileCreate(fileName)) {}

TChunkedWriter::~TChunkedWriter() { Close(); }

bool TChunkedWriter::Write(const void* buffer, int32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (chunk_.empty()) chunk_.resize(kChunkSize);
  while (count > 0 && !failed_) {
    if (used_ == kChunkSize) Flush();
    // With 1,048,000 bytes held and 1,000 to add, 576 fit; the other 424 follow the flush.
    const int32_t n = std::min(count, kChunkSize - used_);
    std::memcpy(chunk_.data() + used_, in, static_cast<size_t>(n));
    used_ += n;
    in += n;
    count -= n;
  }
  return !failed_;
}

bool TChunkedWriter::Flush() {
  int32_t done = 0;
  while (done < used_ && !failed_) {
    const int32_t n = FileWrite(handle_, chunk_.data() + done, used_ - done);
    // Zero counts as failure too, or this loop would never end.
    if (n <= 0)
      failed_ = true;
    else
      done += n;
  }
  used_ = 0;
  return !failed_;
}

bool TChunkedWriter::Close() {
  if (!IsOpen()) return false;
  Flush();
  FileClose(handle_);
  handle_ = kInvalidHandle;
  return !failed_;
}
