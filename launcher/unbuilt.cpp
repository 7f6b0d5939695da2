// Operations of the game library and the download engine that the screens call but that are not built yet. Each
// says so in the debug log and changes nothing: no page, game start or download is pretended. The parts that build
// them take their entries out of this file.
#include <atomic>
#include <string>

#include "app/globals.h"
#include "foundation/log.h"
#include "interface/interface.h"
#include "launcher/download_job.h"
#include "launcher/game.h"

namespace {

[[maybe_unused]] void NotBuilt(const std::string& what) { Log(what + ": not built yet."); }

}  // namespace
