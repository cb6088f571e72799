// The second half of the installation: the still-image monitor is closed, the staged archive
// extracted into the temporary directory, the setup program run and waited for, the old program
// group removed over DDE and the staged files deleted.
#pragma once

#include <cstdint>

#include "installer/payload_staging.h"
#include "platform/dde_client.h"
#include "unzip/unzipper_component.h"

// How long the monitor is given to close: polls of 100 ms, WM_CLOSE again every 3 s, and after
// 30 s the installation goes on without waiting any longer.
inline constexpr uint32_t kMonitorPollMs = 100;
inline constexpr int32_t kMonitorRepostPolls = 30;
inline constexpr int32_t kMonitorMaxPolls = 300;
// How long each poll of the setup program waits for it, returning early on any message.
inline constexpr uint32_t kSetupPollMs = 50;

// An archive-level failure (the staged file is no ZIP archive, the directory has gone) passes
// as the archive's exception, before anything is started or deleted.
void HandOffToSetup(const TInstallerLabels& labels, TAbUnZipper& unzipper, TDdeClientConv& dde,
                    const TStagedPayload& staged);
