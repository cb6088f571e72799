// Test support for extraction: scratch directories, archives on disk, a traditional-encryption
// writer and a deflate bit writer, each written here independently of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "tests/support/temp_name.h"
#include "tests/unit/zip/zip_test_writer.h"

namespace extract_test {

namespace fs = std::filesystem;

// A fresh directory for one test, removed afterwards.
class ScratchDir {
public:
  ScratchDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test_support::TempName(std::string("orvex_") + info->test_suite_name() +
                                              "_" + info->name());
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    // Read-only files would stop the removal on Windows.
    for (const auto& e : fs::recursive_directory_iterator(path_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& child) const { return path_ / child; }

private:
  fs::path path_;
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file below root, as generic paths relative to it.
inline std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).generic_string());
  return files;
}

// A stored entry, with whatever else a case changes in it.
inline zip_test::Entry Stored(const std::string& name, const std::string& data,
                              const std::function<void(zip_test::Entry&)>& tweak = {}) {
  zip_test::Entry e;
  e.name = name;
  e.data = data;
  if (tweak) tweak(e);
  return e;
}

// Traditional PKWARE encryption, for making encrypted entries.
class TraditionalCipher {
public:
  explicit TraditionalCipher(const std::string& password) {
    for (unsigned char c : password) Update(c);
  }
  std::string Encrypt(const std::string& plain) {
    std::string out = plain;
    for (char& c : out) {
      const uint8_t p = static_cast<uint8_t>(c);
      c = static_cast<char>(p ^ KeyStream());
      Update(p);
    }
    return out;
  }

private:
  static uint32_t CrcByte(uint32_t crc, uint8_t b) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
  }
  uint8_t KeyStream() const {
    const uint32_t t = (key2_ | 2) & 0xFFFF;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  void Update(uint8_t c) {
    key0_ = CrcByte(key0_, c);
    key1_ = (key1_ + (key0_ & 0xFF)) * 134775813u + 1;
    key2_ = CrcByte(key2_, static_cast<uint8_t>(key1_ >> 24));
  }
  uint32_t key0_ = 0x12345678;
  uint32_t key1_ = 0x23456789;
  uint32_t key2_ = 0x34567890;
};

// The 12-byte encryption header followed by the encrypted data; checkByte is what the header's
// last byte decrypts to (the CRC-32's high byte, or the time's for bit-3 writers).
inline std::string EncryptEntryData(const std::string& password, const std::string& data,
                                    uint8_t checkByte) {
  std::string header = "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA";
  header += static_cast<char>(0x5C);  // byte 10: checked only by the two-byte check
  header += static_cast<char>(checkByte);
  TraditionalCipher cipher(password);
  return cipher.Encrypt(header + data);
}

// LSB-first bit writer for deflate streams; Huffman codes go in most significant bit first.
class BitWriter {
public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1u);
  }
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1u);
  }
  std::string Finish() {
    if (used_ > 0) out_ += static_cast<char>(current_);
    used_ = 0;
    current_ = 0;
    return out_;
  }

private:
  void Bit(uint32_t b) {
    current_ = static_cast<uint8_t>(current_ | (b << used_));
    if (++used_ == 8) {
      out_ += static_cast<char>(current_);
      used_ = 0;
      current_ = 0;
    }
  }
  std::string out_;
  uint8_t current_ = 0;
  int used_ = 0;
};

// One final fixed-Huffman block of literals (RFC 1951, 3.2.6).
inline std::string DeflateFixedLiterals(const std::string& text) {
  BitWriter w;
  w.Bits(1, 1);  // BFINAL
  w.Bits(1, 2);  // BTYPE 01: fixed codes
  for (unsigned char c : text) {
    if (c < 144)
      w.Code(0x30u + c, 8);
    else
      w.Code(0x190u + (c - 144u), 9);
  }
  w.Code(0, 7);  // end of block (256)
  return w.Finish();
}

// A final dynamic block that inflates to one zero byte followed by matchCount copies of 258
// zero bytes at distance 1: 3 bits per 258 bytes.
inline std::string DeflateZeroBomb(uint32_t matchCount) {
  BitWriter w;
  w.Bits(1, 1);   // BFINAL
  w.Bits(2, 2);   // BTYPE 10: dynamic codes
  w.Bits(29, 5);  // HLIT: 286 literal/length codes
  w.Bits(1, 5);   // HDIST: 2 distance codes
  w.Bits(14, 4);  // HCLEN: 18 code length codes
  // Code length code lengths in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1:
  // 18 gets 1 bit, 1 and 2 get 2 bits.
  const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  for (int symbol : order) w.Bits(symbol == 18 ? 1 : (symbol == 1 || symbol == 2) ? 2 : 0, 3);
  // Canonical codes: 18 -> 0, 1 -> 10, 2 -> 11.
  auto zeros = [&w](uint32_t n) {
    while (n > 0) {
      const uint32_t run = n > 138 ? 138 : n;
      w.Code(0, 1);         // 18: repeat zero
      w.Bits(run - 11, 7);  // 11 + extra
      n -= run;
    }
  };
  w.Code(2, 2);  // literal 0: length 1
  zeros(255);    // literals 1 to 255
  w.Code(3, 2);  // 256 end of block: length 2
  zeros(28);     // 257 to 284
  w.Code(3, 2);  // 285 (length 258): length 2
  w.Code(2, 2);  // distance 0: length 1
  w.Code(2, 2);  // distance 1: length 1
  // Literal/length codes: 0 -> 0, 256 -> 10, 285 -> 11; distances 0 -> 0, 1 -> 1.
  w.Code(0, 1);  // literal 0
  for (uint32_t i = 0; i < matchCount; ++i) {
    w.Code(3, 2);  // length 258
    w.Code(0, 1);  // distance 1
  }
  w.Code(2, 2);  // end of block
  return w.Finish();
}

}  // namespace extract_test
