#include "installer/setup_handoff.h"

#include "installer/installer_texts.h"
#include "platform/application.h"
#include "platform/system_services.h"

namespace {

constexpr const char* kMonitorClass = "STIExe_Window_Class";
constexpr const char* kMonitorTitle = "STI Monitor";
constexpr const char* kDdeService = "ProgMan";
constexpr const char* kDdeTopic = "Progman";
constexpr const char* kDeleteGroupMacro = "[DeleteGroup(Orvex  Scanner)]";
constexpr const char* kSetupProgram = "web.exe";
constexpr const char* kSetupLeftover = "web.w02";

// The monitor would hold the scanner while its driver is replaced. The window keeps answering
// while it is waited for.
void CloseStillImageMonitor() {
  const TWindowId monitor = FindTopWindow(kMonitorClass, kMonitorTitle);
  if (monitor == 0) return;
  PostCloseMessage(monitor);
  for (int32_t poll = 1; WindowExists(monitor); ++poll) {
    if (poll > kMonitorMaxPolls) return;
    Application->ProcessMessages();
    Pause(kMonitorPollMs);
    if (poll % kMonitorRepostPolls == 0) PostCloseMessage(monitor);
  }
}

// Closes the archive on every way out, so that the staged file is never left open.
class TArchiveScope {
public:
  explicit TArchiveScope(TAbUnZipper& unzipper) : unzipper_(unzipper) {}
  ~TArchiveScope() {
    try {
      unzipper_.CloseArchive();
    } catch (...) {
      // Closing an archive that was only read writes nothing; nothing can be lost here.
    }
  }
  TArchiveScope(const TArchiveScope&) = delete;
  TArchiveScope& operator=(const TArchiveScope&) = delete;

private:
  TAbUnZipper& unzipper_;
};

void ExtractPayload(TAbUnZipper& unzipper, const TStagedPayload& staged) {
  TArchiveScope scope(unzipper);
  unzipper.OpenArchive(staged.stagingPath);
  unzipper.SetBaseDirectory(staged.tempDir);
  unzipper.ExtractFiles("*.*");
}

// True when the setup program ran; its exit code is its own business.
bool RunSetupProgram(const std::string& path) {
  const TProcessId pid = StartProgram(path);
  uint32_t exitCode = 0;
  for (;;) {
    const TProcessState state = QueryProcess(pid, exitCode);
    Application->ProcessMessages();
    if (state != TProcessState::Running) break;
    WaitForProcessOrMessage(pid, kSetupPollMs);
  }
  return pid != kNoProcess;
}

void RemoveProgramGroup(TDdeClientConv& dde) {
  dde.SetLink(kDdeService, kDdeTopic);
  dde.ExecuteMacro(kDeleteGroupMacro, false);
  dde.CloseLink();
}

}  // namespace

void HandOffToSetup(const TInstallerLabels& labels, TAbUnZipper& unzipper, TDdeClientConv& dde,
                    const TStagedPayload& staged) {
  CloseStillImageMonitor();

  labels.Percent.SetCaption("");
  labels.Label1.SetCaption("");
  labels.Unpacktext.SetCaption(kCopyingFilesText);
  Application->ProcessMessages();
  Pause(4000);

  const std::string setupPath = staged.tempDir + kSetupProgram;
  // A setup program left from an earlier run must not stand in for one this archive failed to
  // deliver.
  DeleteStagedFile(setupPath);
  ExtractPayload(unzipper, staged);

  const bool setupRan = RunSetupProgram(setupPath);
  RemoveProgramGroup(dde);

  DeleteStagedFile(staged.stagingPath);
  DeleteStagedFile(setupPath);
  DeleteStagedFile(staged.tempDir + kSetupLeftover);

  Application->ProcessMessages();
  Pause(3000);

  if (!setupRan) {
    ReportFailure(labels, kSetupFailedStatus, kSetupFailedText);
    return;
  }
  labels.Unpacktext.SetCaption(kDoneText);
  Application->MessageBox(kCompleteText, kCompleteCaption, MB_OK);
}
