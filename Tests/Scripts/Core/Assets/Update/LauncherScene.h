// The launcher's widget tree for the view and flow tests: the view's object
// with every widget under its path, built from a scene document.
#pragma once

#include <string>

namespace UpdateTest {

// A launcher scene: the view's object "Launcher" with the widgets; with
// `withLauncher` it also carries the launcher component bound to the view.
inline std::string LauncherSceneText(bool withLauncher) {
  std::string launcher = withLauncher
                             ? R"(,{"id": 3, "type": "Game.Core.AssetUpdate", "fields": {"m_View": {"ref": 2}}})"
                             : "";
  return R"({"document": "scene", "objects": [
    {"id": 1, "name": "Launcher", "ui": true, "components": [{"id": 2, "type": "Game.Core.AssetUpdateView"})" +
         launcher + R"(]},
    {"id": 10, "name": "Progress", "parent": 1, "ui": true},
    {"id": 11, "name": "Top", "parent": 10, "ui": true},
    {"id": 12, "name": "TxtVersion", "parent": 11, "ui": true, "components": [{"id": 30, "type": "Engine.UI.Label"}]},
    {"id": 13, "name": "TxtTips", "parent": 10, "ui": true,
     "components": [{"id": 31, "type": "Engine.UI.Label", "fields": {"text": "scene text"}}]},
    {"id": 14, "name": "SliderValue", "parent": 10, "ui": true, "components": [{"id": 32, "type": "Engine.UI.Slider"}]},
    {"id": 20, "name": "Tips", "parent": 1, "ui": true},
    {"id": 21, "name": "Window", "parent": 20, "ui": true},
    {"id": 22, "name": "TxtContent", "parent": 21, "ui": true, "components": [{"id": 34, "type": "Engine.UI.Label"}]},
    {"id": 23, "name": "Menus", "parent": 21, "ui": true},
    {"id": 24, "name": "BtnCancel", "parent": 23, "ui": true, "components": [{"id": 35, "type": "Engine.UI.Button"}]},
    {"id": 26, "name": "BtnConfirm", "parent": 23, "ui": true, "components": [{"id": 37, "type": "Engine.UI.Button"}]}
  ]})";
}

}  // namespace UpdateTest
