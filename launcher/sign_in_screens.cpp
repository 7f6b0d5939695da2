// The sign-in screens: login (with a Steam column while Steam runs), two-factor code, and the Steam-only screens
// for a new account, the offline password and the account's deletion. Built once, hidden; the sign-in code shows
// them.
#include <cctype>
#include <string>

#include "foundation/text.h"
#include "interface/box.h"
#include "interface/color_rect.h"
#include "interface/interface.h"
#include "launcher/screen_builders.h"
#include "launcher/screen_parts.h"
#include "launcher/screens.h"
#include "platform/steam_api.h"
#include "process/globals.h"
#include "process/translations.h"

namespace screens {
namespace {

using Callback = InterfaceObject::EventCallback;

Callback Action(void (*action)()) {
  return [action](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) { action(); };
}

// A full-width screen under the title bar, registered as a root object at once.
SharedPointer<InterfaceObject> MakeScreen() {
  SharedPointer<InterfaceObject> screen(new InterfaceBox(
      nullptr, nullptr, InterfaceSize_t(100.0, Interface::windowSize.height - 47, PercentWindowWidth, Pixels),
      Placed(0, 0, Start, End, 0, false)));
  Interface::AddRootObject(screen);
  return screen;
}

SharedPointer<ColorButton> DefaultButton(Graphics::Device_t* device, InterfaceObject* parent, double y,
                                         const std::string& key, const Callback& onClick) {
  // Buttons made from a style sit at absolute depth 1.
  return AddStyleButton(device, parent, Placed(0, y, Center, Start, 1, false), Interface::defaultButtonStyle, key,
                        FontSize_t(17), onClick);
}

SharedPointer<ColorButton> PrimaryButton(Graphics::Device_t* device, InterfaceObject* parent, double y,
                                         const std::string& key, const Callback& onClick) {
  return AddStyleButton(device, parent, Placed(0, y, Center, Start, 1, false), Interface::primaryButtonStyle, key,
                        FontSize_t(21), onClick);
}

// Takes the address of the global rather than its value, so each Cancel lambda reads the screen as
// it is at click time. The null checks let it run when the error text or a screen was never built.
void BackToLogin(SharedPointer<InterfaceObject>* screen) {
  if (Interface::errorText) Interface::errorText->Hide();
  if (*screen) (*screen)->Hide();
  if (Interface::loginScreen) Interface::loginScreen->Show();
}

// Only the bytes 'a' to 'z' change, so the result does not depend on the C locale and UTF-8 bytes
// are left as they are; "en" gives "EN".
std::string ToUpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Fills the screen that BuildSignInScreens has already stored in Interface::twoFactorScreen, so it
// must run after that assignment.
void BuildTwoFactorScreen(Graphics::Device_t* device) {
  InterfaceObject* screen = Interface::twoFactorScreen.Get();
  AddText(device, screen, PixelSize(500, 30), TopCentre(5), Translate("Login2FA"), TitleFontSize);
  AddText(device, screen, PixelSize(500, 30), TopCentre(40), Translate("Login2FAText"), TextFontSize);
  // The limits follow the pattern of the other fields: 6 here against 64 and false for the
  // username, and 256 and true for passwords.
  SharedPointer<InterfaceTextArea> code = AddField(device, screen, TopCentre(70), 6, false);
  // Enter in the code field calls the same function as the Login button, so either one submits the
  // code.
  code->SetOnEnter(Action(&Interface::LoginWithTwoFactorCode), {}, nullptr);
  // Stored globally so that LoginWithTwoFactorCode can read the typed code.
  Interface::twoFactorCodeField = code;
  screen->AddChild(code);
  screen->AddChild(PrimaryButton(device, screen, 105, "Login", Action(&Interface::LoginWithTwoFactorCode)));
  screen->AddChild(DefaultButton(device, screen, 140, "Cancel",
                                 Action([] { BackToLogin(&Interface::twoFactorScreen); })));
}

// When Steam runs, this column takes the half of the login screen at End and the Steam column
// takes the half at Start; otherwise it takes the full width.
void BuildPasswordColumn(Graphics::Device_t* device) {
  InterfaceObject* screen = Interface::loginScreen.Get();
  SharedPointer<InterfaceObject> column(
      new InterfaceBox(screen, nullptr,
                       InterfaceSize_t(SteamAvailable ? 50.0 : 100.0, 100.0, PercentParentWidth, PercentParentHeight),
                       Placed(0, 0, End, Start)));
  screen->AddChild(column);
  InterfaceObject* c = column.Get();

  AddText(device, c, PixelSize(500, 30), TopCentre(5), Translate("LoginWithVornakAccount"), TitleFontSize);
  SharedPointer<InterfaceTextArea> username = AddField(device, c, TopCentre(40), 64, false, "Username");
  SharedPointer<InterfaceTextArea> password = AddField(device, c, TopCentre(80), 256, true, "Password");
  // Moving on from the username field leads to the password field.
  username->SetNextTextArea(password.Get());
  // Both fields are published for LoginWithPassword, which reads them when Enter or Login is used.
  Interface::usernameField = username;
  Interface::passwordField = password;

  CheckBox_t stay = AddCheckBox(device, c, 120, "StayLoggedIn", TextFontSize, 30);
  c->AddChild(stay.box);
  // Selected before its click event is set, so that mirroring the setting does not write it.
  if (StayLoggedIn) stay.box->Click();
  TextureButton* box = stay.box.Get();
  // The click event runs before the box toggles: the setting takes the state the box is about to take.
  stay.box->SetOnClick([box](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>,
                             void*) { StayLoggedIn = !box->selected; },
                       {}, nullptr);
  // Click() runs the box's own handler first, which writes the inverse of the old state, and then
  // toggles the box. The assignment after it reads the new state, so both writes agree.
  stay.label->SetOnClick(
      [box](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
        box->Click();
        StayLoggedIn = box->selected;
      },
      {}, nullptr);
  stay.label->SetClickThrough(false);  // the label toggles the box too
  c->AddChild(stay.label);

  // The Login button and Enter in either field lead to the same LoginWithPassword call.
  SharedPointer<ColorButton> login = PrimaryButton(device, c, 150, "Login", Action(&Interface::LoginWithPassword));
  username->SetOnEnter(Action(&Interface::LoginWithPassword), {}, nullptr);
  password->SetOnEnter(Action(&Interface::LoginWithPassword), {}, nullptr);
  c->AddChild(username);
  c->AddChild(password);
  c->AddChild(login);

  // OpenWebPage gets only a path; the website-login buttons below instead build a full URL from
  // WebHostUrl() and pass it as UTF-16.
  c->AddChild(DefaultButton(device, c, 185, "CreateAccount", Action([] { OpenWebPage("/account/create"); })));
  c->AddChild(DefaultButton(device, c, 210, "LoginViaWebsite", Action([] {
                              Interface::StartWebsiteLogin(Utf8ToUtf16(WebHostUrl() + "/account/login-launcher"));
                            })));
  c->AddChild(DefaultButton(device, c, 235, "ContinueWithoutLogin", Action(&Interface::ContinueWithoutLogin)));
  c->AddChild(DefaultButton(device, c, 260, "ForgotUsername", Action([] { OpenWebPage("/account/forgotusername"); })));
  c->AddChild(DefaultButton(device, c, 285, "ForgotPassword", Action([] { OpenWebPage("/account/forgotpassword"); })));

  // Picks the Google button images by language: for "de", the normal image ends in "_DE.png". The
  // pressed image also serves as the third texture.
  const std::string language = ToUpperAscii(CurrentLanguage);
  c->AddChild(AddTextureButton(
      device, c, nullptr, TopCentre(325), 191, 46, "data/textures/btn_google_signin_light_normal_" + language + ".png",
      "data/textures/btn_google_signin_light_pressed_" + language + ".png",
      "data/textures/btn_google_signin_light_pressed_" + language + ".png", false, Action([] {
        Interface::StartWebsiteLogin(Utf8ToUtf16(WebHostUrl() + "/account/login-google-launcher"));
      })));
}

// Builds the left half of the login screen. It is only called when SteamAvailable, which is when
// the password column has shrunk to half width.
void BuildSteamColumn(Graphics::Device_t* device) {
  InterfaceObject* screen = Interface::loginScreen.Get();
  // White at alpha 30 of 255 makes the divider faint.
  const VECTOR4<float, float, float, float> line = ColorRGBA(255, 255, 255, 30);
  // Two 2-pixel strips, each 47% of the screen's height, are centred horizontally: one at the top
  // and one at the bottom. The "Or" text sits in the gap between them.
  screen->AddChild(SharedPointer<InterfaceObject>(new InterfaceColorRect(
      device, screen, nullptr, InterfaceSize_t(2.0, 47.0, Pixels, PercentParentHeight), Placed(0, 0, Center, Start),
      line)));
  screen->AddChild(SharedPointer<InterfaceObject>(new InterfaceColorRect(
      device, screen, nullptr, InterfaceSize_t(2.0, 47.0, Pixels, PercentParentHeight), Placed(0, 0, Center, End),
      line)));
  AddText(device, screen, InterfaceSize_t(100.0, 1.0, Pixels, TextHeight), Placed(0, 0, Center, Center),
          Translate("Or"), TextFontSize, ColorRGBA(255, 255, 255, 150));

  SharedPointer<InterfaceObject> column(new InterfaceBox(
      screen, nullptr, InterfaceSize_t(50.0, 100.0, PercentParentWidth, PercentParentHeight), Placed(0, 0, Start, Start)));
  screen->AddChild(column);
  InterfaceObject* c = column.Get();
  AddText(device, c, PixelSize(500, 30), TopCentre(5), Translate("LoginWithSteamAccount"), TitleFontSize);
  // The mode numbers 0 (sign in), 1 (offline password) and 2 (delete account) become
  // steamTicketMode, which later picks the screen after Steam answers. All three textures of this
  // button are the same image.
  c->AddChild(AddTextureButton(device, c, nullptr, TopCentre(45), 154, 23, "data/textures/sits.dds",
                               "data/textures/sits.dds", "data/textures/sits.dds", false,
                               Action([] { Interface::StartSteamAuthentication(0); })));
  c->AddChild(DefaultButton(device, c, 80, "AddOrChangeOfflinePassword",
                            Action([] { Interface::StartSteamAuthentication(1); })));
  c->AddChild(DefaultButton(device, c, 105, "DeleteAccount", Action([] { Interface::StartSteamAuthentication(2); })));
}

// Built only when Steam is available. It stays hidden until OnSteamLoginAnswer opens it for a
// Steam user who has no account.
void BuildSteamRegisterScreen(Graphics::Device_t* device) {
  Interface::steamRegisterScreen = MakeScreen();
  InterfaceObject* screen = Interface::steamRegisterScreen.Get();
  AddText(device, screen, PixelSize(500, 30), TopCentre(5), Translate("ChooseUsername"), TitleFontSize);
  AddText(device, screen, PixelSize(200, 30), TopCentre(45), Translate("Username"), TextFontSize);

  // The field is prefilled with the Steam persona name, cut to 64 code points to match the field's
  // limit. A null name or a missing SteamFriends interface leaves it empty.
  std::u32string persona;
  if (ISteamFriends* friends = SteamFriends()) {
    const char* name = friends->GetPersonaName();
    persona = Utf8ToUtf32(name != nullptr ? name : "").substr(0, 64);
  }
  SharedPointer<InterfaceTextArea> username = AddField(device, screen, TopCentre(75), 64, false, "", persona);
  Interface::steamUsernameField = username;
  screen->AddChild(username);

  CheckBox_t offline = AddCheckBox(device, screen, 115, "OfflinePassword", TextFontSize, 30);
  screen->AddChild(offline.box);
  screen->AddChild(offline.label);

  // The password group starts at 145 and is hidden. The lower group starts at 150, which overlaps
  // the group's slot, until the checkbox moves it down.
  SharedPointer<InterfaceObject> passwordGroup(new InterfaceBox(
      screen, nullptr, InterfaceSize_t(100.0, 50.0, PercentWindowWidth, PercentWindowHeight), TopCentre(145)));
  screen->AddChild(passwordGroup);
  const std::string info = Translate("OfflinePasswordInfo");
  // The info text is measured wrapped at 750 pixels, and its height h2 sets where the password
  // fields and the moved lower group go.
  const VECTOR2<unsigned, unsigned> infoSize = Interface::MeasureText(device, 750, info, SmallFontSize);
  const int h2 = static_cast<int>(infoSize.y);
  InterfaceObject* group = passwordGroup.Get();
  AddText(device, group, PixelSize(infoSize.x, infoSize.y), TopCentre(0), info, SmallFontSize);
  // The two password fields sit side by side, 105 pixels left and right of the centre, h2 + 10
  // below the top of the group.
  SharedPointer<InterfaceTextArea> password = AddField(device, group, TopCentre(h2 + 10, -105), 256, true);
  SharedPointer<InterfaceTextArea> confirm = AddField(device, group, TopCentre(h2 + 10, 105), 256, true);
  Interface::steamPasswordField = password;
  Interface::steamConfirmPasswordField = confirm;
  group->AddChild(password);
  group->AddChild(confirm);
  group->Hide();

  SharedPointer<InterfaceObject> lowerGroup(new InterfaceBox(
      screen, nullptr, InterfaceSize_t(100.0, 50.0, PercentWindowWidth, PercentWindowHeight), TopCentre(150)));
  screen->AddChild(lowerGroup);
  InterfaceObject* lower = lowerGroup.Get();
  CheckBox_t accept = AddCheckBox(device, lower, 0, "AcceptPrivacyPolicy", SmallFontSize, 25);
  // Published so that RegisterSteamAccount can refuse to register until this box is selected.
  Interface::acceptPrivacyPolicyCheckbox = accept.box;
  lower->AddChild(accept.box);
  lower->AddChild(accept.label);
  lower->AddChild(DefaultButton(device, lower, 30, "ViewPrivacyPolicy", Action([] { OpenWebPage("/privacy"); })));
  lower->AddChild(PrimaryButton(device, lower, 60, "Continue", Action(&Interface::RegisterSteamAccount)));
  lower->AddChild(DefaultButton(device, lower, 90, "Cancel",
                                Action([] { BackToLogin(&Interface::steamRegisterScreen); })));

  // Runs before the box toggles: a selected box is about to clear.
  TextureButton* box = offline.box.Get();
  offline.box->SetOnClick(
      [box, group, lower, h2](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
        if (box->selected) {
          group->Hide();
          // With h2 = 40, the shown fields start at 145 + 40 + 10 = 195, and the lower group moves
          // to 40 + 195 = 235, which is 40 pixels below them.
          lower->SetPosition(TopCentre(150));
        } else {
          group->Show();
          lower->SetPosition(TopCentre(h2 + 195));
        }
      },
      {}, nullptr);
  screen->Hide();
}

// Every position below the info text is offset by its measured height h. With h = 40, the
// new-password field sits at 120, the confirm field at 190, Change Password at 230 and Cancel at
// 260.
void BuildChangeOfflinePasswordScreen(Graphics::Device_t* device) {
  Interface::changeOfflinePasswordScreen = MakeScreen();
  InterfaceObject* screen = Interface::changeOfflinePasswordScreen.Get();
  AddText(device, screen, PixelSize(500, 30), TopCentre(5), Translate("AddOrChangeOfflinePassword"), TitleFontSize);
  const std::string info = Translate("ChangeOfflinePasswordInfo");
  const VECTOR2<unsigned, unsigned> infoSize = Interface::MeasureText(device, 750, info, SmallFontSize);
  const int h = static_cast<int>(infoSize.y);
  AddText(device, screen, PixelSize(infoSize.x, infoSize.y), TopCentre(45), info, SmallFontSize);
  AddText(device, screen, PixelSize(500, 30), TopCentre(h + 50), Translate("NewOfflinePassword"), TextFontSize);
  // These fields take 64 characters, where the registration password fields take 256.
  SharedPointer<InterfaceTextArea> newPassword = AddField(device, screen, TopCentre(h + 80), 64, true);
  Interface::newOfflinePasswordField = newPassword;
  screen->AddChild(newPassword);
  AddText(device, screen, PixelSize(300, 30), TopCentre(h + 120), Translate("ConfirmOfflinePassword"), TextFontSize);
  SharedPointer<InterfaceTextArea> confirm = AddField(device, screen, TopCentre(h + 150), 64, true);
  Interface::confirmOfflinePasswordField = confirm;
  screen->AddChild(confirm);
  screen->AddChild(PrimaryButton(device, screen, h + 190, "ChangePassword", Action(&Interface::ChangeOfflinePassword)));
  screen->AddChild(DefaultButton(device, screen, h + 220, "Cancel",
                                 Action([] { BackToLogin(&Interface::changeOfflinePasswordScreen); })));
  screen->Hide();
}

// Built only when Steam is available. It is reached through StartSteamAuthentication(2) and a
// successful ticket answer.
void BuildDeleteAccountScreen(Graphics::Device_t* device) {
  Interface::deleteAccountScreen = MakeScreen();
  InterfaceObject* screen = Interface::deleteAccountScreen.Get();
  AddText(device, screen, PixelSize(500, 30), TopCentre(5), Translate("DeleteAccount"), TitleFontSize);
  // The warning is drawn in ErrorRed within an 800 by 45 pixel area.
  AddText(device, screen, PixelSize(800, 45), TopCentre(45), Translate("DeleteAccountWarning"), TextFontSize,
          ErrorRed);
  screen->AddChild(PrimaryButton(device, screen, 95, "DeleteAccount", Action(&Interface::DeleteSteamAccount)));
  screen->AddChild(DefaultButton(device, screen, 125, "Cancel",
                                 Action([] { BackToLogin(&Interface::deleteAccountScreen); })));
  screen->Hide();
}

}  // namespace

// Both screens are created before any builder runs, because the builders fetch them through the
// Interface globals. When Steam is not available, the register, offline-password and delete
// screens are never assigned here. BackToLogin, ModeScreen and OnSteamLoginAnswer test for that
// case.
void BuildSignInScreens(Graphics::Device_t* device) {
  Interface::loginScreen = MakeScreen();
  Interface::twoFactorScreen = MakeScreen();
  Interface::twoFactorScreen->Hide();
  BuildTwoFactorScreen(device);
  BuildPasswordColumn(device);
  // The login screen is left hidden; the sign-in code decides when to show it.
  Interface::loginScreen->Hide();
  if (!SteamAvailable) return;
  BuildSteamColumn(device);
  BuildSteamRegisterScreen(device);
  BuildChangeOfflinePasswordScreen(device);
  BuildDeleteAccountScreen(device);
}

}  // namespace screens
