// The parts of Interface::Initialize, each building its screens under the three interface locks.
#pragma once

namespace Graphics {
class Device_t;
}

namespace screens {

// The device the screens are being built with (set by Interface::Initialize for its run).
extern Graphics::Device_t* BuildDevice;

void BuildBackground(Graphics::Device_t* device);
void BuildButtonStyles(Graphics::Device_t* device);
void BuildSignInScreens(Graphics::Device_t* device);
void BuildGamesScreen(Graphics::Device_t* device);
void BuildLauncherUpdateBox(Graphics::Device_t* device);
void BuildMessageLines(Graphics::Device_t* device);
void BuildImportantNewsBox(Graphics::Device_t* device);

}  // namespace screens
