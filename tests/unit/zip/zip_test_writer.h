// A small ZIP writer for tests: every field of every record is written by hand here, so that
// hostile and unusual archives can be made byte by byte, independently of the code under test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace zip_test {

// Bitwise CRC-32 (reflected 0xEDB88320), the oracle for stored data.
inline uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

struct Entry {
  std::string name;
  std::string data;  // written as is: stored bytes, or whatever the method field claims
  uint16_t method = 0;
  uint16_t flag = 0;
  uint16_t time = 0x6000;                    // 12:00:00
  uint16_t date = 0x5A21;                    // 2025-01-01
  std::optional<uint32_t> crc;               // default: CRC-32 of data
  std::optional<uint32_t> uncompressedSize;  // default: data size
  std::optional<uint32_t> compressedSize;    // default: data size
  uint32_t externalAttributes = 0x20;
  uint16_t versionMadeBy = 20;
  uint16_t versionNeeded = 20;
  std::string extra;
  std::string comment;
};

struct Layout {
  std::string stub;             // bytes in front of the ZIP data
  bool offsetsFromStub = true;  // offsets count from the start of the whole file
  std::string comment;          // the archive comment
  std::optional<uint16_t> totalEntries;
  std::optional<uint32_t> directoryOffset;
  std::string trailer;  // bytes behind the end record's comment
};

inline std::string Build(const std::vector<Entry>& entries, const Layout& layout = {}) {
  std::string out = layout.stub;
  const uint32_t base = layout.offsetsFromStub ? 0 : uint32_t(layout.stub.size());
  std::vector<uint32_t> offsets;
  for (const Entry& e : entries) {
    offsets.push_back(uint32_t(out.size()) - base);
    const uint32_t crc = e.crc.value_or(Crc32(e.data));
    Put32(out, 0x04034B50);
    Put16(out, e.versionNeeded);
    Put16(out, e.flag);
    Put16(out, e.method);
    Put16(out, e.time);
    Put16(out, e.date);
    Put32(out, crc);
    Put32(out, e.compressedSize.value_or(uint32_t(e.data.size())));
    Put32(out, e.uncompressedSize.value_or(uint32_t(e.data.size())));
    Put16(out, uint32_t(e.name.size()));
    Put16(out, uint32_t(e.extra.size()));
    out += e.name;
    out += e.extra;
    out += e.data;
  }
  const uint32_t directoryStart = uint32_t(out.size()) - base;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    Put32(out, 0x02014B50);
    Put16(out, e.versionMadeBy);
    Put16(out, e.versionNeeded);
    Put16(out, e.flag);
    Put16(out, e.method);
    Put16(out, e.time);
    Put16(out, e.date);
    Put32(out, e.crc.value_or(Crc32(e.data)));
    Put32(out, e.compressedSize.value_or(uint32_t(e.data.size())));
    Put32(out, e.uncompressedSize.value_or(uint32_t(e.data.size())));
    Put16(out, uint32_t(e.name.size()));
    Put16(out, uint32_t(e.extra.size()));
    Put16(out, uint32_t(e.comment.size()));
    Put16(out, 0);  // disk number start
    Put16(out, 0);  // internal attributes
    Put32(out, e.externalAttributes);
    Put32(out, offsets[i]);
    out += e.name;
    out += e.extra;
    out += e.comment;
  }
  const uint32_t directorySize = uint32_t(out.size()) - base - directoryStart;
  Put32(out, 0x06054B50);
  Put16(out, 0);  // this disk
  Put16(out, 0);  // disk of the directory
  Put16(out, layout.totalEntries.value_or(uint16_t(entries.size())));
  Put16(out, layout.totalEntries.value_or(uint16_t(entries.size())));
  Put32(out, directorySize);
  Put32(out, layout.directoryOffset.value_or(directoryStart));
  Put16(out, uint32_t(layout.comment.size()));
  out += layout.comment;
  out += layout.trailer;
  return out;
}

inline Entry Named(std::string name, std::string data) {
  Entry e;
  e.name = std::move(name);
  e.data = std::move(data);
  return e;
}

inline Layout WithComment(std::string comment) {
  Layout l;
  l.comment = std::move(comment);
  return l;
}

inline Layout WithStub(std::string stub, bool offsetsFromStub = true) {
  Layout l;
  l.stub = std::move(stub);
  l.offsetsFromStub = offsetsFromStub;
  return l;
}

inline Layout WithDirectoryOffset(uint32_t offset) {
  Layout l;
  l.directoryOffset = offset;
  return l;
}

// The bytes in a memory stream standing at position 0.
inline void Fill(TMemoryStream& stream, const std::string& bytes) {
  stream.SetSize(0);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int32_t(bytes.size()));
  stream.SetPosition(0);
}

}  // namespace zip_test
