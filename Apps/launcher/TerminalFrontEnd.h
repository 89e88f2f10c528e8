// TerminalFrontEnd: the launcher program's screen and keyboard. A behaviour
// on a scene object kept across scene loads: each frame it answers an open
// dialog of the launcher's view (Enter or a "confirm" line taps Confirm,
// Escape or a "cancel" line taps Cancel, --yes confirms every download
// question) and, after the frame's updates, draws the view when it changed:
// version, state text, progress bar, and the tips window with its text and
// its visible buttons.
//
// Drawing: on a terminal the view is a block of lines at the bottom,
// redrawn in place, with log lines printed above it; otherwise each change
// is one plain line on stdout:
//   [view] version <text>
//   [view] state <text>
//   [view] progress <n>%
//   [view] dialog <text> [Enter <caption>] [Escape <caption>]
//   [view] dialog closed
//
// A dialog is drawn before any answer is taken. When the input has ended
// (scripted mode) and a dialog opens that nothing can answer, the program
// says so on stderr and quits with exit code 1; so it does in scripted mode
// (--yes or piped input) when the launch has stopped for good.
//
// Threads: main thread; LogLine may be called from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/UI/Button.h"
#include "Scripts/Core/Assets/Update/AssetUpdate.h"
#include "Scripts/Core/Assets/Update/AssetUpdateView.h"

namespace Launcher {

class TerminalFrontEnd : public Engine::Behaviour {
 public:
  TerminalFrontEnd() = default;

  void Configure(bool autoConfirm, bool terminalOutput);
  int ExitCode() const { return m_ExitCode; }
  // True while the launcher's view is up (until the scene "Game" replaces it).
  bool IsLaunching() const { return !m_SeenView || static_cast<bool>(m_View); }
  // True once the launch's first steps are behind it: its version answer is
  // in (a later state is current), or it stopped, or there is no launch (no
  // launcher component, or the scene "Game" runs). Those steps start the
  // launch's threads (its request worker, the package loader threads).
  bool LaunchPastVersionCheck();
  // A log line to print above the view (terminal output only).
  static void LogLine(const std::string& line);
  // Clears the drawn block's last frame (at exit).
  void Finish();

 protected:
  void Update() override;
  void LateUpdate() override;

 private:
  struct Snapshot {
    bool present = false;
    std::string version, state;
    int percent = 0;
    float bar = 0.0f;
    bool dialog = false;
    std::string text;
    std::vector<std::string> buttons;  // "[Enter 确定]"...
    bool operator==(const Snapshot&) const = default;
  };
  Engine::Ref<Game::Core::AssetUpdateView> View();
  Engine::Ref<Engine::UI::Button> FindButton(const char* path);
  Snapshot Read();
  void DrawIfChanged();
  void DrawPlain(const Snapshot& now);
  void DrawTerminal(const Snapshot& now, bool force);

  bool m_AutoConfirm = false;
  bool m_Terminal = false;
  int m_ExitCode = 0;
  Engine::Ref<Game::Core::AssetUpdateView> m_View;
  Engine::Ref<Game::Core::AssetUpdate> m_Launcher;
  Snapshot m_Last;
  int m_DrawnRows = 0;
  bool m_SeenView = false;
};

}  // namespace Launcher
