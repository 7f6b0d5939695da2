// CPU cost of one frame of the launcher's games screen (the per-frame work, the layout pass, the render queue, the
// draw calls and Present) on the recording back end (no GPU) and on the offscreen OpenGL back end, against a frame
// without any interface object. On the offscreen back end an unchanged frame is not rasterised again; the
// "changing" case makes every frame differ (its clear colour), so that each one is rasterised as a frame that shows
// a change would be. Run from anywhere: it works in the build's program folder, which must hold the shaders, fonts,
// textures and strings.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "foundation/locks.h"
#include "graphics/direct3d.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "interface/render.h"
#include "launcher/screens.h"
#include "network/hosts.h"
#include "platform/d3d11_backend.h"
#include "process/globals.h"
#include "process/translations.h"

namespace {

constexpr int kWidth = 1000, kHeight = 500;

// The device, the renderer and (for the games screen) the screens, for the life of one benchmark run.
class FrameSession {
 public:
  FrameSession(platform::d3d11::Backend backend, bool gamesScreen) {
    previousDirectory_ = std::filesystem::current_path();
    std::filesystem::current_path(VORNAK_PROGRAM_DIR);
    HostSettings_t hosts = DefaultHostSettings();
    hosts.download = hosts.web = hosts.news = hosts.login = HostAddress_t{"127.0.0.1", 1};
    SetHostSettings(hosts);
    FillLanguageTable();
    CurrentLanguage = "en";
    LoadLanguage();
    platform::d3d11::UseBackend(backend);
    ok_ = InitializeDirect3D({kWidth, kHeight}, nullptr) && InitializeInterfaceRenderer(ProjectionMatrix) &&
          CreateQuadIndexBuffer();
    if (!ok_) return;
    if (gamesScreen) {
      Interface::Initialize(GraphicsDevice, GraphicsContext, nullptr, kWidth, kHeight, ProjectionMatrix);
      started_ = true;
      InterfaceLocks locks;
      Interface::ContinueWithoutLogin();
    } else {
      Interface::windowSize = {kWidth, kHeight};
      Interface::FullWindowRect = {0, 0, kWidth, kHeight};
    }
    Frame();  // the first frame lays everything out and makes the text textures
  }

  ~FrameSession() {
    if (started_) Interface::Shutdown();
    ReleaseInterfaceRenderer();
    ReleaseDirect3D();
    platform::d3d11::UseBackend(platform::d3d11::Backend::Automatic);
    SetHostSettings(DefaultHostSettings());
    std::filesystem::current_path(previousDirectory_);
  }

  bool ok() const { return ok_; }

  // What the frame thread does for one frame; changed gives the frame another clear colour than the last one.
  static void Frame(bool changed = false) {
    Interface::UpdateLayout();
    LOCK interfaceLock(&InterfaceMutex);
    Interface::Frame();
    LOCK renderLock(&RenderMutex);
    static bool odd = false;
    odd = changed && !odd;
    const float clear[4] = {0, 0, odd ? 0.5f : 0.0f, 1};
    BeginFrameStates(GraphicsContext, kWidth, kHeight, {0, 0, kWidth, kHeight}, clear);
    Interface::Render(GraphicsContext);
    GraphicsSwapChain->Present(0, 0);
  }

 private:
  std::filesystem::path previousDirectory_;
  bool ok_ = false;
  bool started_ = false;
};

// range(0): 0 recording, 1 offscreen; range(1): 0 empty frame, 1 games screen; range(2): 1 every frame changes.
void BM_Frame(benchmark::State& state) {
  const auto backend = state.range(0) == 0 ? platform::d3d11::Backend::Recording : platform::d3d11::Backend::Offscreen;
  FrameSession session(backend, state.range(1) != 0);
  if (!session.ok()) {
    state.SkipWithError("no graphics device on this back end");
    return;
  }
  const bool changing = state.range(2) != 0;
  for (auto _ : state) FrameSession::Frame(changing);
  state.SetLabel(std::string(state.range(0) == 0 ? "recording" : "offscreen") +
                 (state.range(1) != 0 ? ", games screen" : ", empty") + (changing ? ", changing" : ""));
}
BENCHMARK(BM_Frame)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->ArgNames({"offscreen", "games", "changing"})
    ->Unit(benchmark::kMicrosecond);

// The processor's model name, for the report's context.
std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::AddCustomContext("cpu", CpuModel());
  benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
