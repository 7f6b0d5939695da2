// The launcher's own version. "--output_version" writes it to version.dat, and the launcher's update check compares
// the download server's version with it, both as the number PackLauncherVersion makes of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/version.h"

// The five components, most significant first.
inline constexpr unsigned LauncherVersion[5] = {0, 0, 3, 0, 35};

// Component index (0 to 4), or null for any other index.
inline const unsigned* GetLauncherVersionComponent(std::size_t index) {
  return index < 5 ? &LauncherVersion[index] : nullptr;
}

// LauncherVersion packed: 786467 for {0, 0, 3, 0, 35}.
inline std::uint32_t LauncherVersionNumber() { return PackLauncherVersion(LauncherVersion); }
