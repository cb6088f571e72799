// mksetup --stub: the installer image padded to the header offset, the payload header and the
// payload, written in one pass over each input.
#include "tools/mksetup/mksetup.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "payload/payload_header.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/stream.h"

namespace {

constexpr int32_t kCopyBlock = 64 * 1024;

// The output file, deleted again unless the build got to its end.
class TOutputFile {
public:
  explicit TOutputFile(const std::string& name)
      : name_(name), stream_(std::make_unique<TFileStream>(name, fmCreate)) {}
  ~TOutputFile() {
    if (stream_ == nullptr) return;
    stream_.reset();
    DeleteFile(name_);
  }
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  TStream& Stream() { return *stream_; }
  void Keep() { stream_.reset(); }

private:
  std::string name_;
  std::unique_ptr<TFileStream> stream_;  // null once kept
};

// Copies source to its end; returns the bytes copied and adds them to the checksum.
int64_t CopyAll(TStream& source, TStream& target, std::vector<uint8_t>& buffer,
                uint16_t* checksum) {
  int64_t total = 0;
  for (;;) {
    const int32_t got = source.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (got <= 0) break;
    target.WriteBuffer(buffer.data(), got);
    if (checksum != nullptr) *checksum = PayloadChecksumUpdate(*checksum, buffer.data(), got);
    total += got;
  }
  return total;
}

// By name: the common slip of giving one file twice. Links to one file are not seen.
bool SameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return AnsiUpperCase(ExpandFileName(a)) == AnsiUpperCase(ExpandFileName(b));
#else
  return ExpandFileName(a) == ExpandFileName(b);
#endif
}

}  // namespace

int RunBuild(const TBuildOptions& options) {
  const std::string stubName = FromConsole(options.stub);
  const std::string payloadName = FromConsole(options.payload);
  const std::string outputName = FromConsole(options.output);
  // Creating the output first would empty an input of the same name.
  for (const std::string* input : {&stubName, &payloadName}) {
    if (SameFile(*input, outputName)) {
      PrintError(options.output, "the output would overwrite an input");
      return kExitFatal;
    }
  }

  std::unique_ptr<TFileStream> stub;
  std::unique_ptr<TFileStream> payload;
  try {
    stub = std::make_unique<TFileStream>(stubName, fmOpenRead | fmShareDenyWrite);
  } catch (const Exception& e) {
    PrintError(options.stub, ToConsole(e.Message));
    return kExitFatal;
  }
  try {
    payload = std::make_unique<TFileStream>(payloadName, fmOpenRead | fmShareDenyWrite);
  } catch (const Exception& e) {
    PrintError(options.payload, ToConsole(e.Message));
    return kExitFatal;
  }

  const int32_t stubSize = stub->Size();
  if (stubSize < 0 || stubSize > kPayloadHeaderOffset) {
    PrintError(options.stub, "the stub is " + std::to_string(stubSize) +
                                 " bytes; the payload header sits at offset " +
                                 std::to_string(kPayloadHeaderOffset) +
                                 ", so the stub may be at most that long");
    return kExitFailed;
  }
  // Offsets and the size field are signed 32-bit numbers, in the installer as here.
  constexpr int32_t kMaxPayload = std::numeric_limits<int32_t>::max() - kPayloadOffset;
  const int32_t payloadSize = payload->Size();
  if (payloadSize < 0 || payloadSize > kMaxPayload) {
    PrintError(options.payload,
               "the payload is too large; at most " + std::to_string(kMaxPayload) + " bytes");
    return kExitFailed;
  }

  try {
    TOutputFile output(outputName);
    TStream& out = output.Stream();
    std::vector<uint8_t> buffer(kCopyBlock);
    const int64_t stubCopied = CopyAll(*stub, out, buffer, nullptr);
    if (stubCopied != stubSize) throw EReadError(SReadError);
    std::vector<uint8_t> zeros(static_cast<size_t>(kPayloadOffset - stubSize));
    out.WriteBuffer(zeros.data(), static_cast<int32_t>(zeros.size()));
    // The header is written once the payload has been read, with what was really read.
    uint16_t checksum = 0;
    const int64_t copied = CopyAll(*payload, out, buffer, &checksum);
    if (copied != payloadSize) throw EReadError(SReadError);
    const auto header = BuildPayloadHeader(options.name, static_cast<int32_t>(copied), checksum);
    out.SetPosition(kPayloadHeaderOffset);
    out.WriteBuffer(header.data(), static_cast<int32_t>(header.size()));
    output.Keep();
    std::printf("%s: stub %d bytes, payload \"%s\" %d bytes, checksum %u (signed %d)\n",
                options.output.c_str(), int(stubSize), ToConsole(options.name).c_str(), int(copied),
                unsigned(checksum), int(static_cast<int16_t>(checksum)));
  } catch (const Exception& e) {
    PrintError(options.output, ToConsole(e.Message));
    return kExitFatal;
  }
  return std::fflush(stdout) == 0 ? kExitOk : kExitFatal;
}
