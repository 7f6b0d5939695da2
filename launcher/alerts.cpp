// Global alerts: the second start-up stage (sign-in with the stored token, the alert file), the alerts box and its
// close button, which remembers the closed alerts in DismissedAlerts (saved with the settings).
#include "launcher/alerts.h"

#include "foundation/log.h"
#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "interface/button.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "interface/interface_text.h"
#include "interface/scroll_box.h"
#include "launcher/screen_builders.h"
#include "network/hosts.h"
#include "process/download.h"
#include "process/globals.h"

using namespace screens;

namespace {

using CustomArg = SharedPointer<InterfaceObject::CustomArg_t>;

// Takes out what an earlier fill added (its scroll area and close button; the box's own frame and title are of
// other kinds), so that a second fill replaces the list.
void RemoveEarlierAlerts(InterfaceObject* box) {
  // Matching children are collected first and removed in a second loop, so no removal happens
  // while box->children is being walked.
  std::vector<SharedPointer<InterfaceObject>> earlier;
  for (const SharedPointer<InterfaceObject>& child : box->children) {
    if (dynamic_cast<ScrollBoxWithBars*>(child.Get()) != nullptr || dynamic_cast<TextureButton*>(child.Get()) != nullptr)
      earlier.push_back(child);
  }
  for (const SharedPointer<InterfaceObject>& child : earlier) box->RemoveChild(child);
}

// Does nothing without the box or the graphics device. Otherwise it replaces the earlier list with
// a scroll area holding a headline and a body per alert, adds the close button, and opens the box
// if any shown ID has not been dismissed.
void FillAlertsBox(const std::vector<GlobalAlert_t>& alerts) {
  InterfaceObject* box = Interface::importantNewsBox.Get();
  Graphics::Device_t* device = GraphicsDevice;
  if (box == nullptr || device == nullptr) return;
  RemoveEarlierAlerts(box);
  // The close handler below captures this set, so closing dismisses exactly the IDs of this fill
  // and no later ones.
  const std::set<std::string> shown = AlertIds(alerts);

  const VECTOR4<float, float, float, float> none{0.0f, 0.0f, 0.0f, 0.0f};
  SharedPointer<InterfaceObject> area(new ScrollBoxWithBars(device, box, nullptr, PixelSize(280, 248),
                                                            Placed(10, 42, Start, Start, 2), none, none, none, none,
                                                            5.0, 0.0, false, InterfaceMargin_t(), InterfaceMargin_t(),
                                                            InterfaceMargin_t(), InterfaceMargin_t()));
  box->AddChild(area);

  // The title bar's alert button is shown on every fill, even when every alert was dismissed
  // before.
  if (Interface::alertButton) Interface::alertButton->Show();

  // Closing remembers every alert the box showed, so that they do not open it again at the next start.
  SharedPointer<InterfaceObject> close =
      AddTextureButton(device, box, nullptr, Placed(-10, 10, End, Start, 2), 17, 17, "data/textures/close.dds",
                       "data/textures/close_active.dds", "data/textures/close_active.dds", false,
                       [shown](InterfaceObject*, CustomArg, void*) {
                         DismissedAlerts.insert(shown.begin(), shown.end());
                         if (Interface::importantNewsBox) Interface::importantNewsBox->Hide();
                       });
  box->AddChild(close);

  // For example, with IDs {"a", "b"} and only "a" dismissed, "b" is found and the box opens. With
  // both dismissed, the box is not shown here.
  for (const std::string& id : shown) {
    if (DismissedAlerts.count(id) == 0) {
      box->Show();
      break;
    }
  }

  // The first headline sits at the area's top-left. Each later headline goes 10 pixels below the
  // previous alert's body.
  InterfaceObject* previousBody = nullptr;
  for (const GlobalAlert_t& alert : alerts) {
    const InterfacePosition_t headlinePlace =
        previousBody ? Beside(Below, 0, 10, Start, Start, 1) : Placed(0, 0, Start, Start, 1);
    // Width is the area's full inner width and height follows the laid-out text, so long alerts
    // lengthen the list inside the scroll area.
    SharedPointer<InterfaceObject> headline(new InterfaceText(
        device, area.Get(), previousBody, InterfaceSize_t(100.0, 0.0, PercentParentWidth, TextHeight), headlinePlace,
        Utf8ToUtf32(alert.headline), FontSize_t(20), White, Start, Start, false, {}));
    area->AddChild(headline);
    SharedPointer<InterfaceObject> body(new InterfaceText(
        device, area.Get(), headline.Get(), InterfaceSize_t(100.0, 0.0, PercentParentWidth, TextHeight),
        Beside(Below, 0, 0, Start, Start, 1), Utf8ToUtf32(alert.body), FontSize_t(16), ColorRGBA(235, 235, 235, 255),
        Start, Start, false, {}));
    area->AddChild(body);
    // This body becomes the anchor for the next alert's headline.
    previousBody = body.Get();
  }
}

}  // namespace

void Interface::Initialize1() {
  // The token sign-in starts first. The alert download runs on its own thread and stays counted in
  // detachedThreads until its callback has returned.
  LoginWithToken(false);
  const std::string url = HttpsBaseUrl(GetHostSettings().news) + "/" + CurrentLanguageCopy();
  ++detachedThreads;
  DownloadFileAsync(url, AlertFilePath, [](bool ok, const std::string&) {
    OnAlertsDownloaded(ok);
    --detachedThreads;
  });
}

void Interface::OnAlertsDownloaded(bool ok) {
  // IsStopping is checked under the interface locks, so nothing is filled once the interface is
  // stopping.
  InterfaceLocks locks;
  if (IsStopping()) return;
  if (!ok) {
    Log("Global alerts: the alert file could not be downloaded.");
    return;
  }
  std::vector<GlobalAlert_t> alerts;
  std::string error;
  // A download or parse failure is only logged; the box and the alert button keep their state.
  if (!ReadGlobalAlerts(AlertFilePath, &alerts, &error)) {
    Log(std::string("Global alerts: ") + AlertFilePath + " is not readable XML (" + error + "); no alerts shown.");
    return;
  }
  // An empty list leaves both the box and the alert button untouched.
  if (alerts.empty()) return;
  FillAlertsBox(alerts);
}
