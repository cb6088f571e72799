// Long runs and large inputs of the extraction road, for a sanitizer build with leak checking
// (cmake --preset asan -DORVEX_BENCH=ON) or a plain one:
//
//   robust_bench soak CORPUS_DIR ROUNDS DIR   every archive of CORPUS_DIR/MANIFEST.tsv extracted
//                                             with stored paths into DIR, ROUNDS times in one
//                                             process; resident memory after each tenth round
//   robust_bench zeros MIB DIR                one entry of MIB MiB of zeros (deflated by zlib),
//                                             tested and extracted; peak resident memory
//   robust_bench entries COUNT DIR            an archive of COUNT small entries: load, test
//                                             and extract times
//   robust_bench longname BYTES DIR           one entry whose stored name is BYTES long
//
// Exits non-zero when a round fails differently from the first, when resident memory grows by
// more than 16 MiB after the first round, or when an extracted file is wrong.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "archive/string_resource.h"
#include "platform/exception.h"
#include "unzip/unzipper_component.h"

namespace fs = std::filesystem;

namespace {

// A long, so that products such as mib * kMiB are computed as long and not as int.
constexpr long kMiB = 1 << 20;

// Takes the second number of statm, the resident pages, and counts each as 4096 bytes. If the file
// cannot be read, the result is 0.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so only a difference between two readings tells what a step added.
long PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024;
}

// The steady clock does not jump when the system time is set.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Low byte first, as zip fields are stored: 0x5A21 goes out as 21 5A. Bits above the lowest 16 are
// dropped.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first, so 0x04034B50 becomes the bytes 50 4B 03 04.
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Both archive writers fill this by position, so a change in the order of the fields must be made
// there too. offset is where the entry's local header starts in the archive.
struct TRawEntry {
  std::string name;
  uint16_t method;
  uint32_t crc;
  uint32_t compressedSize;
  uint32_t size;
  uint32_t offset;
};

// Gives 30 fixed bytes and then the name; the caller appends the data. CRC and sizes must be final
// already, because they are written here and not after the data.
std::string LocalHeader(const TRawEntry& e) {
  std::string h;
  Put32(h, 0x04034B50);
  Put16(h, 20);
  Put16(h, 0);
  Put16(h, e.method);
  Put16(h, 0x6000);
  Put16(h, 0x5A21);
  Put32(h, e.crc);
  Put32(h, e.compressedSize);
  Put32(h, e.size);
  Put16(h, static_cast<uint32_t>(e.name.size()));
  Put16(h, 0);
  return h + e.name;
}

// Each entry takes 46 fixed bytes plus its name, and its method, CRC, sizes and name repeat those
// of the local header. start is the length of everything before the directory, so the caller must
// have appended all the entries first.
std::string CentralDirectory(const std::vector<TRawEntry>& entries, uint32_t start) {
  std::string d;
  for (const TRawEntry& e : entries) {
    Put32(d, 0x02014B50);
    Put16(d, 20);
    Put16(d, 20);
    Put16(d, 0);
    Put16(d, e.method);
    Put16(d, 0x6000);
    Put16(d, 0x5A21);
    Put32(d, e.crc);
    Put32(d, e.compressedSize);
    Put32(d, e.size);
    Put16(d, static_cast<uint32_t>(e.name.size()));
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put32(d, 0x20);
    Put32(d, e.offset);
    d += e.name;
  }
  // Taken before the end record is appended, since that record states the size of the entries'
  // part alone.
  const uint32_t size = static_cast<uint32_t>(d.size());
  Put32(d, 0x06054B50);
  Put16(d, 0);
  Put16(d, 0);
  // The count has 16 bits here, so it is exact up to 65535 entries.
  Put16(d, static_cast<uint32_t>(entries.size()));
  Put16(d, static_cast<uint32_t>(entries.size()));
  Put32(d, size);
  Put32(d, start);
  Put16(d, 0);
  return d;
}

// Stored entries of the given names and contents.
void WriteStoredArchive(const fs::path& path,
                        const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  std::vector<TRawEntry> entries;
  for (const auto& [name, data] : files) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Stored data has equal sizes. The offset is the archive's length before this entry is added:
    // with dir/file0.txt holding "entry 0", the first entry takes 30 + 13 + 7 bytes, so the second
    // starts at 50.
    TRawEntry e{name,
                0,
                crc,
                static_cast<uint32_t>(data.size()),
                static_cast<uint32_t>(data.size()),
                static_cast<uint32_t>(out.size())};
    out += LocalHeader(e) + data;
    entries.push_back(e);
  }
  out += CentralDirectory(entries, static_cast<uint32_t>(out.size()));
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// Counts the failed entries of one run, by name.
struct TFailures {
  // Holds one code per name; a second failure of the same name replaces the first. Being ordered,
  // the maps of two rounds can be compared directly.
  std::map<std::string, int> byName;
  // The handler keeps a pointer to this object, which must stay alive and in place while the
  // unzipper can still report failures.
  void Attach(TAbUnZipper& unzipper) {
    unzipper.OnProcessItemFailure = [this](TObject&, TAbArchiveItem& item, TAbProcessType,
                                           TAbErrorClass,
                                           int32_t code) { byName[item.GetFileName()] = code; };
  }
};

// archive -> password ("-" none) from MANIFEST.tsv.
std::map<std::string, std::string> ManifestArchives(const fs::path& corpus) {
  std::map<std::string, std::string> archives;
  std::ifstream in(corpus / "MANIFEST.tsv");
  std::string line;
  // The first line holds no archive and is passed over.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, '\t')) fields.push_back(f);
    if (fields.size() < 9) continue;
    // An archive may have several lines. The first real password stays, and a "-" gives way to a
    // later one: "-", "abc", "-" ends as "abc".
    auto& password = archives[fields[0]];
    if (password.empty() || password == "-") password = fields[8];
  }
  return archives;
}

// Round 1 is the baseline: its failures are accepted, whatever they are, and later rounds must
// repeat them exactly, name and code. Returns 2 when the manifest yields no archive, 1 on a
// difference or on memory growth, 0 otherwise.
int Soak(const fs::path& corpus, int rounds, const fs::path& dir) {
  const auto archives = ManifestArchives(corpus);
  if (archives.empty()) {
    std::fprintf(stderr, "no archives in %s\n", (corpus / "MANIFEST.tsv").c_str());
    return 2;
  }
  std::map<std::string, std::map<std::string, int>> firstFailures;
  long firstResident = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 1; round <= rounds; ++round) {
    for (const auto& [name, password] : archives) {
      const fs::path target = dir / "soak";
      // Files left by the previous archive could change how this one extracts, so each starts with
      // an empty directory.
      fs::remove_all(target);
      fs::create_directories(target);
      TFailures failures;
      try {
        // Declared inside the try block, so an exception destroys it before the failures are
        // compared and the memory is measured.
        TAbUnZipper unzipper(nullptr);
        if (password != "-" && password != "unknown") unzipper.SetPassword(password);
        unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
        failures.Attach(unzipper);
        unzipper.OpenArchive((corpus / name).string());
        unzipper.SetBaseDirectory(target.string());
        unzipper.ExtractFiles("*.*");
        unzipper.CloseArchive();
      } catch (const Exception& e) {
        // An archive that fails as a whole is recorded under its message, so this outcome is
        // compared between rounds too.
        failures.byName["(archive) " + e.Message] = -1;
      }
      if (round == 1) {
        firstFailures[name] = failures.byName;
      } else if (failures.byName != firstFailures[name]) {
        std::fprintf(stderr, "round %d: %s failed differently from round 1\n", round, name.c_str());
        return 1;
      }
    }
    const long resident = ResidentBytes();
    if (round == 1) firstResident = resident;
    // For 25 rounds this prints rounds 1, 10, 20 and 25.
    if (round == 1 || round % 10 == 0 || round == rounds)
      std::printf("round %4d: resident %6.1f MiB, %.1f s\n", round, double(resident) / kMiB,
                  Seconds(start));
    // A long run is watched through a log.
    std::fflush(stdout);
    // Compared with round 1 and not with the round before, so a small leak adds up until it shows.
    // The first round is left out of the growth because it includes what is allocated once and
    // kept.
    if (resident > firstResident + 16 * kMiB) {
      std::fprintf(stderr, "resident memory grew from %ld to %ld bytes\n", firstResident, resident);
      return 1;
    }
  }
  fs::remove_all(dir / "soak");
  int failed = 0;
  // The failures of round 1 stand for all rounds, since any difference has already returned.
  for (const auto& [name, f] : firstFailures) failed += static_cast<int>(f.size());
  std::printf("%zu archives x %d rounds; %d entries fail every round, the same way\n",
              archives.size(), rounds, failed);
  return 0;
}

// Builds the archive in memory from one repeated block, so only the compressed form of the zeros
// is ever held whole, then measures how far testing and extracting raise the peak.
int Zeros(long mib, const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path zip = dir / "zeros.zip";
  // Deflate a zero block again and again; zlib is the yardstick, not the code under test.
  std::string compressed;
  {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> zeros(kMiB, 0);
    std::vector<unsigned char> out(1 << 16);
    for (long i = 0; i < mib; ++i) {
      z.next_in = zeros.data();
      z.avail_in = static_cast<uInt>(zeros.size());
      // Only the last block ends the stream; the earlier ones leave it open, so all blocks form a
      // single deflate stream.
      const int flush = i + 1 == mib ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        // deflate may fill only part of the buffer. A completely full one means more output may be
        // waiting, which is why the loop then calls again.
        compressed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
      } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
    }
    deflateEnd(&z);
  }
  uint32_t crc = 0;
  {
    std::vector<unsigned char> zeros(kMiB, 0);
    // Passing the previous result back in continues the checksum, so the outcome equals one CRC-32
    // over all the zeros.
    for (long i = 0; i < mib; ++i) crc = static_cast<uint32_t>(crc32(crc, zeros.data(), kMiB));
  }
  TRawEntry e{"zeros.bin",
              8,
              crc,
              static_cast<uint32_t>(compressed.size()),
              static_cast<uint32_t>(mib * kMiB),
              0};
  std::string out = LocalHeader(e) + compressed;
  out += CentralDirectory({e}, static_cast<uint32_t>(out.size()));
  std::ofstream(zip, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
  std::printf("zeros.zip: %ld MiB of zeros in %zu bytes\n", mib, compressed.size());

  // Read after the archive is built, so that memory used for building belongs to the baseline and
  // does not count against the engine.
  const long before = PeakResidentBytes();
  TAbUnZipper unzipper(nullptr);
  TFailures failures;
  failures.Attach(unzipper);
  unzipper.OpenArchive(zip.string());
  unzipper.SetBaseDirectory(dir.string());
  auto t = std::chrono::steady_clock::now();
  unzipper.TagItems("*.*");
  unzipper.TestTaggedItems();
  std::printf("test:    %.2f s\n", Seconds(t));
  t = std::chrono::steady_clock::now();
  unzipper.ExtractFiles("*.*");
  std::printf("extract: %.2f s\n", Seconds(t));
  unzipper.CloseArchive();
  const long peak = PeakResidentBytes();
  std::printf("peak resident: %.1f MiB before, %.1f MiB after\n", double(before) / kMiB,
              double(peak) / kMiB);
  // The size is asked for only when nothing failed; for a missing file, file_size would throw.
  const bool right = failures.byName.empty() &&
                     fs::file_size(dir / "zeros.bin") == static_cast<uintmax_t>(mib * kMiB);
  fs::remove(dir / "zeros.bin");
  fs::remove(zip);
  if (!right) std::fprintf(stderr, "zeros.bin is wrong\n");
  // The limit does not depend on the entry's size: with an entry of 1000 MiB, holding the whole
  // output in memory would exceed 64 MiB, while working in pieces need not.
  return right && peak - before < 64 * kMiB ? 0 : 1;
}

// Load, test and extract of one prepared archive, with its times.
int LoadTestExtract(const fs::path& zip, const fs::path& target, size_t expectFiles) {
  // The files in target are counted at the end, so leftovers of an earlier run have to go first.
  fs::remove_all(target);
  fs::create_directories(target);
  TAbUnZipper unzipper(nullptr);
  TFailures failures;
  failures.Attach(unzipper);
  auto t = std::chrono::steady_clock::now();
  unzipper.OpenArchive(zip.string());
  std::printf("load:    %.3f s (%d entries)\n", Seconds(t), unzipper.GetCount());
  unzipper.SetBaseDirectory(target.string());
  t = std::chrono::steady_clock::now();
  unzipper.TagItems("*.*");
  unzipper.TestTaggedItems();
  std::printf("test:    %.3f s\n", Seconds(t));
  t = std::chrono::steady_clock::now();
  unzipper.ExtractFiles("*.*");
  std::printf("extract: %.3f s\n", Seconds(t));
  unzipper.CloseArchive();
  size_t files = 0;
  // Looks at the top level only. Stored paths are not restored here, so the files are expected
  // directly in target, and two entries with the same last name part would count as one.
  for (const auto& e : fs::directory_iterator(target)) files += e.is_regular_file() ? 1 : 0;
  fs::remove_all(target);
  if (!failures.byName.empty() || files != expectFiles) {
    std::fprintf(stderr, "%zu failures, %zu files\n", failures.byName.size(), files);
    return 1;
  }
  return 0;
}

int Entries(int count, const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<std::pair<std::string, std::string>> files;
  // The index makes the last part of each name unique, as the count of extracted files requires.
  for (int i = 0; i < count; ++i)
    files.emplace_back("dir/file" + std::to_string(i) + ".txt", "entry " + std::to_string(i));
  const fs::path zip = dir / "entries.zip";
  WriteStoredArchive(zip, files);
  const int rc = LoadTestExtract(zip, dir / "entries", static_cast<size_t>(count));
  fs::remove(zip);
  return rc;
}

int LongName(size_t bytes, const fs::path& dir) {
  fs::create_directories(dir);
  // Path components of 200 characters, as long as file systems allow one to be; only the last
  // one is used without stored paths.
  std::string name;
  while (name.size() + 201 < bytes) name += std::string(200, 'd') + "/";
  // Fills the name up to the requested length. For 1000 bytes the loop stops at 4 x 201 = 804, and
  // 192 letters plus .txt make up the rest.
  name += std::string(bytes - name.size() - 4, 'f') + ".txt";
  name = name.substr(0, bytes);
  const fs::path zip = dir / "longname.zip";
  // The short second entry shows whether reading goes on correctly behind the long name; both
  // files must come out.
  WriteStoredArchive(zip, {{name, "long"}, {"short.txt", "short"}});
  std::printf("stored name of %zu bytes\n", name.size());
  const int rc = LoadTestExtract(zip, dir / "longname", 2);
  fs::remove(zip);
  return rc;
}

}  // namespace

// Each mode needs its exact number of arguments; anything else falls through to the usage text and
// exit code 2.
int main(int argc, char** argv) {
  TAbStringResourcesScope strings;
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "soak" && argc == 5) return Soak(argv[2], std::atoi(argv[3]), argv[4]);
  if (what == "zeros" && argc == 4) return Zeros(std::atol(argv[2]), argv[3]);
  if (what == "entries" && argc == 4) return Entries(std::atoi(argv[2]), argv[3]);
  if (what == "longname" && argc == 4)
    return LongName(static_cast<size_t>(std::atol(argv[2])), argv[3]);
  std::fprintf(stderr,
               "usage: robust_bench soak CORPUS_DIR ROUNDS DIR | zeros MIB DIR | "
               "entries COUNT DIR | longname BYTES DIR\n");
  return 2;
}
