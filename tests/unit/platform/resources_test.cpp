/*
 * Compares resources embedded in the test program with the files on disk that they should equal,
 * byte for byte. Each case goes through find, load, lock, size, unlock and free in that order, and
 * every handle is asserted before the next call uses it.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file that cannot be opened gives an empty string, which the caller rejects. Binary mode keeps
// Windows from translating line ends and changing the length.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ResourcesTest, EmbeddedBlobsHoldTheirFilesBytes) {
  const TModuleHandle module = FindResourceHInstance(MainInstance());
  ASSERT_NE(module, nullptr);
  struct Case {
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {"TEST_ONE_ENTRY", "/tests/data/one_entry_str0.bin"},
      {"TEST_NOT_STR0", "/tests/data/not_str0.bin"},
      {"ABSRMGR_STRINGS", "/resources/str0/ABSRMGR_STRINGS.bin"},
      {"AB_STRINGS_ENGLISH", "/resources/str0/AB_STRINGS_ENGLISH.bin"},
  };
  for (const Case& c : cases) {
    const std::string expected = ReadFile(std::string(ORVEX_SOURCE_DIR) + c.file);
    ASSERT_FALSE(expected.empty()) << c.file;
    const TResourceInfo info = FindRcData(module, c.name);
    ASSERT_NE(info, nullptr) << c.name;
    const TResourceData data = LoadRcData(module, info);
    ASSERT_NE(data, nullptr) << c.name;
    const void* bytes = LockRcData(data);
    ASSERT_NE(bytes, nullptr) << c.name;
    // The reader takes 32-bit fields straight from the blob.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 4, 0u) << c.name;
    // This must be fatal: the next line reads expected.size() bytes from the blob and would run
    // past the end of a shorter one.
    ASSERT_EQ(SizeofRcData(module, info), expected.size()) << c.name;
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), expected.size()), expected) << c.name;
    EXPECT_FALSE(UnlockRcData(data));
    FreeRcData(data);
  }
  // An unknown name is answered with null, not with an exception.
  EXPECT_EQ(FindRcData(module, "NO_SUCH_RESOURCE"), nullptr);
}

}  // namespace
