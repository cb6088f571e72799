// mksetup --verify: reads the payload header of a built installer, checks it against the
// payload behind it and tests every entry of the payload with the unzipper component.
#include "tools/mksetup/mksetup.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_types.h"
#include "archive/exceptions.h"
#include "payload/payload_header.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "unzip/unzipper_component.h"
#include "zip/zip_types.h"

namespace {

constexpr int32_t kCopyBlock = 64 * 1024;

// A copy of the payload in the temporary directory, for the component opens archives by name
// and the payload's offsets count from its own first byte. Removed on every exit.
class TPayloadCopy {
public:
  // Only chooses a name; Fill creates the file. An empty name_ means that no free one has been
  // found yet, and the loop gives up after 100 tries. A random value of 0x1f gives
  // "mksetup-0000001f.zip", appended directly to dir, which must therefore end in a separator.
  TPayloadCopy() {
    std::random_device random;
    const std::string dir = GetTempDir();
    for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
      char tag[16];
      std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
      const std::string candidate = dir + "mksetup-" + tag + ".zip";
      if (!FileExists(candidate)) name_ = candidate;
    }
    if (name_.empty()) throw EFCreateError("no free name for a temporary file in " + dir);
  }
  ~TPayloadCopy() {
    // Without this test, a failed create in Fill would lead to deleting a file this object never
    // made.
    if (created_) DeleteFile(name_);
  }
  // A second object with the same name would delete the file while the first still needs it.
  TPayloadCopy(const TPayloadCopy&) = delete;
  TPayloadCopy& operator=(const TPayloadCopy&) = delete;

  // Copies source from its position to its end; returns the bytes copied and adds them to the
  // checksum.
  int64_t Fill(TStream& source, uint16_t& checksum) {
    TFileStream target(name_, fmCreate);
    // Set after the open has succeeded and before the first write, so a copy broken off halfway is
    // removed too. The stream is local and closes on return, before TestEntries opens the file by
    // name.
    created_ = true;
    std::vector<uint8_t> buffer(kCopyBlock);
    int64_t total = 0;
    for (;;) {
      const int32_t got = source.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
      if (got <= 0) break;
      target.WriteBuffer(buffer.data(), got);
      // Continues from the caller's value; RunVerify passes 0, the same start RunBuild uses.
      checksum = PayloadChecksumUpdate(checksum, buffer.data(), got);
      total += got;
    }
    return total;
  }

  const std::string& Name() const { return name_; }

private:
  std::string name_;
  bool created_ = false;
};

// The Reduce number is counted from cmReduced1, so the four constants must stay consecutive. An
// unlisted method keeps its number, as in "Method12".
std::string MethodName(int method) {
  switch (method) {
    case cmStored: return "Stored";
    case cmShrunk: return "Shrunk";
    case cmReduced1:
    case cmReduced2:
    case cmReduced3:
    case cmReduced4: return "Reduce" + std::to_string(method - cmReduced1 + 1);
    case cmImploded: return "Implode";
    case cmDeflated: return "Deflate";
    default: return "Method" + std::to_string(method);
  }
}

// A field's bytes up to its first NUL, with anything unprintable shown as \xHH.
std::string FieldText(const char* field, size_t length) {
  std::string text;
  for (size_t i = 0; i < length && field[i] != '\0'; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test; as
    // unsigned they pass through for ToConsole to convert.
    const unsigned char c = static_cast<unsigned char>(field[i]);
    // Quote and backslash are escaped because the callers print the text in quotes and a backslash
    // opens an escape. A line feed comes out as \x0a.
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Tests every entry as the installer would extract it: no password, no events. Returns the
// number of entries that failed.
int TestEntries(const std::string& archiveName) {
  TAbUnZipper unzipper(nullptr);
  unzipper.OpenArchive(archiveName);
  if (unzipper.GetZipArchive() == nullptr) throw EAbFileNotFound();
  const int32_t count = unzipper.GetCount();
  int failed = 0;
  std::printf("  result  %10s  %-8s  %-8s  %s\n", "size", "method", "crc-32", "name");
  for (int32_t i = 0; i < count; ++i) {
    TAbZipItem& item = *unzipper.GetItem(i);
    // Tagging one entry at a time ties an exception to that entry and lets the loop go on to the
    // next.
    unzipper.ClearTags();
    item.SetTagged(true);
    std::string failure;
    try {
      unzipper.TestTaggedItems();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    std::printf("  %-6s  %10d  %-8s  %08x  %s%s%s\n", failure.empty() ? "ok" : "FAILED",
                item.GetUncompressedSize(), MethodName(item.GetCompressionMethod()).c_str(),
                static_cast<uint32_t>(item.GetCRC32()), ToConsole(item.GetFileName()).c_str(),
                failure.empty() ? "" : ": ", ToConsole(failure).c_str());
    if (!failure.empty()) ++failed;
    // A user abort leaves the archive unusable; nothing can be tested after it.
    if (unzipper.GetStatus() == asInvalid) {
      // Counts the entries not reached as failed: with 10 entries and a stop at i = 3, that adds
      // 6, for entries 4 to 9.
      failed += count - 1 - i;
      break;
    }
  }
  std::printf("  %d %s, %d failed\n", int(count), count == 1 ? "entry" : "entries", failed);
  return failed;
}

}  // namespace

int RunVerify(const std::string& setupFile) {
  const std::string setupName = FromConsole(setupFile);
  std::unique_ptr<TFileStream> setup;
  try {
    setup = std::make_unique<TFileStream>(setupName, fmOpenRead | fmShareDenyWrite);
  } catch (const Exception& e) {
    PrintError(setupFile, ToConsole(e.Message));
    return kExitFatal;
  }
  const int32_t fileSize = setup->Size();
  // A file that ends right behind the header passes with a payload of 0 bytes, so payloadSize
  // below cannot be negative.
  if (fileSize < kPayloadOffset) {
    PrintError(setupFile, "the file is " + std::to_string(fileSize) +
                              " bytes, too short to hold a payload header at offset " +
                              std::to_string(kPayloadHeaderOffset));
    return kExitFatal;
  }

  TPayloadHeaderRecord record;
  setup->SetPosition(kPayloadHeaderOffset);
  if (setup->Read(&record, sizeof record) != static_cast<int32_t>(sizeof record)) {
    PrintError(setupFile, SReadError);
    return kExitFatal;
  }
  const TPayloadHeader header = ParsePayloadHeader(record);
  // Failed checks only clear this flag and the run goes on, so one call reports all it can find.
  // The early returns are for files that cannot be read or copied.
  bool ok = true;

  std::printf("%s: payload header at offset %d, payload at %d\n", setupFile.c_str(),
              int(kPayloadHeaderOffset), int(kPayloadOffset));
  std::printf("  name      \"%s\"\n",
              ToConsole(FieldText(record.name, sizeof record.name)).c_str());
  // Must come before the staging check, which makes sense only for a name that ends inside its
  // field.
  if (std::memchr(record.name, 0, sizeof record.name) == nullptr) {
    std::printf("  FAILED: the name does not end inside its field\n");
    ok = false;
  } else if (PayloadStagingName(header.name) != header.name) {
    std::printf("  FAILED: not a plain file name; the installer stages it as \"%s\"\n",
                ToConsole(PayloadStagingName(header.name)).c_str());
    ok = false;
  }

  const int32_t payloadSize = fileSize - kPayloadOffset;
  std::printf("  size      %d (field \"%s\"), payload %d bytes\n", int(header.size),
              FieldText(record.size, sizeof record.size).c_str(), int(payloadSize));
  if (header.size != payloadSize) {
    std::printf("  FAILED: the size field does not match the payload\n");
    ok = false;
  }

  uint16_t computed = 0;
  int failedEntries = 0;
  std::string loadFailure;
  try {
    // Lives to the end of the outer try block, so the file outlasts TestEntries and is removed
    // after the unzipper has let go of it.
    TPayloadCopy copy;
    setup->SetPosition(kPayloadOffset);
    const int64_t copied = copy.Fill(*setup, computed);
    setup.reset();
    // Shows the 16 bits both ways, as the field may hold a signed number: 65534 appears as signed
    // -2.
    std::printf("  checksum  %u (signed %d, field \"%s\"), computed %u (signed %d): %s\n",
                unsigned(header.checksum), int(static_cast<int16_t>(header.checksum)),
                FieldText(record.checksum, sizeof record.checksum).c_str(), unsigned(computed),
                int(static_cast<int16_t>(computed)), header.checksum == computed ? "ok" : "FAILED");
    if (header.checksum != computed) ok = false;
    // A short read says nothing about the installer itself, hence the fatal code instead of a
    // failed verification.
    if (copied != payloadSize) {
      PrintError(setupFile, SReadError);
      return kExitFatal;
    }
    std::printf("entries of \"%s\":\n", ToConsole(header.name).c_str());
    // The inner handler keeps a payload that does not load apart from trouble with the copy: the
    // first ends in exit code 1, the second in 2. failedEntries stays 0 in that case, so
    // loadFailure has to be checked on its own.
    try {
      failedEntries = TestEntries(copy.Name());
    } catch (const std::exception& e) {
      loadFailure = e.what();
    }
  } catch (const Exception& e) {
    // The temporary copy could not be made: nothing here says the file is bad.
    PrintError(setupFile, ToConsole(e.Message));
    return kExitFatal;
  }
  if (!loadFailure.empty()) {
    std::printf("  FAILED: the payload does not load: %s\n", ToConsole(loadFailure).c_str());
    ok = false;
  }
  if (failedEntries > 0) ok = false;
  std::printf("%s: %s\n", setupFile.c_str(), ok ? "verifies" : "does NOT verify");
  // If the report could not be written, its verdict may be lost, so this overrides even a good
  // result.
  if (std::fflush(stdout) != 0) return kExitFatal;
  return ok ? kExitOk : kExitFailed;
}
