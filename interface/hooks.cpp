/*
 * Fills the shell's InterfaceHooks table: each lambda turns the shell's plain x, y arguments into
 * the VECTOR2 position the Interface entry point takes, and the hooks that report a result pass
 * its bool back.
 */
#include "interface/hooks.h"

#include "interface/interface.h"
#include "interface/text_area_input.h"
#include "process/interface_hooks.h"

void InstallInterfaceHooks() {
  InterfaceHooks_t& hooks = InterfaceHooks;
  hooks.updateLayout = [] { Interface::UpdateLayout(); };
  hooks.render = [](Graphics::DeviceContext_t* context) { return Interface::Render(context); };
  hooks.onMouseMove = [](int x, int y) { Interface::OnMouseMove({x, y}); };
  hooks.onLeftButtonDown = [](int x, int y) { return Interface::OnLeftButtonDown({x, y}); };
  hooks.onLeftButtonUp = [](int x, int y) { Interface::OnLeftButtonUp({x, y}); };
  hooks.onLeftDoubleClick = [](int x, int y) { return Interface::OnLeftDoubleClick({x, y}); };
  hooks.onRightButtonDown = [](int x, int y) { return Interface::OnRightButtonDown({x, y}); };
  hooks.onRightButtonUp = [](int x, int y) { Interface::OnRightButtonUp({x, y}); };
  hooks.onMouseWheel = [](int x, int y, int delta) { Interface::OnMouseWheel({x, y}, delta); };
  hooks.onKeyDown = [](std::uint32_t virtualKey) { Interface::OnKeyDown(virtualKey); };
  // DispatchCharacter already has the hook's signature, so it is stored directly without a
  // wrapping lambda.
  hooks.onChar = DispatchCharacter;
  hooks.handleTextAreaCommand = [](int key, int action, const void* extra, int mode) {
    Interface::HandleTextAreaCommand(key, action, extra, mode);
  };
  // Each of these hooks is overwritten on every call, so a second call leaves the same table.
  hooks.onMouseLeftWindow = [] { Interface::OnMouseLeftWindow(); };
}
