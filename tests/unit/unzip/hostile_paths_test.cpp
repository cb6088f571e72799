// The archives of tests/data/hostile_paths (made by make_hostile.py there) hold one entry each
// whose stored name tries to leave the target directory. Extracted through the unzipper
// component, with and without stored paths, each may write only the file that expected.tsv
// names, inside the target.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/zip/extract_test_support.h"
#include "unzip/unzipper_component.h"

namespace {

using namespace extract_test;

struct HostileCase {
  std::string archive;
  std::string restored;   // relative path below the target, or "-"
  std::string flattened;  // file name in the target, or "-"
};

fs::path HostileDir() { return fs::path(ORVEX_SOURCE_DIR) / "tests" / "data" / "hostile_paths"; }

std::vector<HostileCase> LoadCases() {
  std::vector<HostileCase> cases;
  std::ifstream in(HostileDir() / "expected.tsv");
  std::string line;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    HostileCase c;
    std::getline(fields, c.archive, '\t');
    std::getline(fields, c.restored, '\t');
    std::getline(fields, c.flattened, '\t');
    cases.push_back(c);
  }
  return cases;
}

TEST(HostilePaths, NoStoredNameWritesOutsideTheTarget) {
  const std::vector<HostileCase> cases = LoadCases();
  ASSERT_FALSE(cases.empty()) << "no cases in " << (HostileDir() / "expected.tsv").string();
  ScratchDir dir;
  for (const HostileCase& c : cases) {
    for (const bool restore : {true, false}) {
      SCOPED_TRACE(c.archive + (restore ? " with paths" : " flattened"));
      // The target sits two levels down, so that .. and absolute names have room to land.
      const fs::path sandbox = dir / (c.archive + (restore ? ".paths" : ".flat"));
      const fs::path target = sandbox / "x" / "target";
      fs::create_directories(target);

      TAbUnZipper unzipper(nullptr);
      unzipper.SetExtractOptions(restore ? TAbExtractOptions{eoCreateDirs, eoRestorePath}
                                         : TAbExtractOptions{});
      unzipper.SetBaseDirectory(target.string());
      unzipper.OpenArchive((HostileDir() / c.archive).string());
      ASSERT_EQ(unzipper.GetCount(), 1);
      int failures = 0;
      unzipper.OnProcessItemFailure = [&](TObject&, TAbArchiveItem&, TAbProcessType, TAbErrorClass,
                                          int32_t) { ++failures; };
      // ExtractAt, not a mask: a mask would pass over the entries without a file name.
      unzipper.ExtractAt(0, "");
      unzipper.CloseArchive();

      const std::string expected = restore ? c.restored : c.flattened;
      std::set<std::string> want;
      if (expected != "-") want.insert("x/target/" + expected);
      EXPECT_EQ(FilesBelow(sandbox), want);
      EXPECT_EQ(failures, expected == "-" ? 1 : 0);
      if (expected != "-") {
        // The entry's data is its stored name.
        const std::string data = ReadFile(target / expected);
        EXPECT_FALSE(data.empty());
      }
    }
  }
}

}  // namespace
