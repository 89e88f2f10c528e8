/*
 * Plays the part of a user in front of the launcher's view: it reads the view's labels, slider and
 * buttons by path, shows them as text, and clicks the dialog's buttons. In a frame, Update answers
 * an open dialog and LateUpdate draws; both go through DrawIfChanged, which compares a fresh
 * Snapshot with m_Last and picks the terminal or the plain form. Log lines wait in a shared list
 * until a terminal draw prints them. Configure has to run before the first frame, because it
 * selects the form of output and whether questions are confirmed unasked.
 */
#include "Apps/launcher/TerminalFrontEnd.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Apps/launcher/StandardInput.h"
#include "Engine/App/Application.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Loop/Input.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/UI/Label.h"
#include "Engine/UI/Slider.h"
#include "Scripts/Core/Assets/Update/AssetUpdate.h"

namespace Launcher {

namespace {

// Guards s_PendingLog, which LogLine fills from whichever thread logs and DrawTerminal empties.
std::mutex s_LogMutex;
std::vector<std::string> s_PendingLog;

bool Visible(const Engine::Ref<Engine::Transform>& t) { return t && t->GetGameObject()->IsActiveInHierarchy(); }

std::string LabelText(const Engine::Ref<Engine::Transform>& t) {
  if (!t) return {};
  auto label = t->GetComponent<Engine::UI::Label>();
  return label ? label->Text() : std::string();
}

// Columns a UTF-8 text takes: wide (East Asian) characters count two.
int DisplayWidth(const std::string& text) {
  // Decodes each character by its lead byte. Example: 确 is E7 A1 AE, so the length is 3 and cp
  // goes 0x7, 0x1e1, 0x786e, which lies in 0x2e80-0xa4cf and counts two columns.
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t length = 1;
    if (c >= 0xf0) length = 4, cp = c & 0x07;
    else if (c >= 0xe0) length = 3, cp = c & 0x0f;
    else if (c >= 0xc0) length = 2, cp = c & 0x1f;
    // The bound on i + k keeps a sequence cut off at the end of the text from reading past it.
    for (size_t k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += length;
    bool wide = (cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0xa4cf) || (cp >= 0xac00 && cp <= 0xd7a3) ||
                (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) ||
                (cp >= 0xffe0 && cp <= 0xffe6);
    width += wide ? 2 : 1;
  }
  return width;
}

// Asked anew at each draw, so a resized window is followed. The result is at least 1, as
// DrawTerminal divides by it.
int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

void TerminalFrontEnd::Configure(bool autoConfirm, bool terminalOutput) {
  m_AutoConfirm = autoConfirm;
  m_Terminal = terminalOutput;
}

// Only queues the text, so a logging thread never writes into the middle of a drawn block.
void TerminalFrontEnd::LogLine(const std::string& line) {
  std::lock_guard lock(s_LogMutex);
  s_PendingLog.push_back(line);
}

Engine::Ref<Game::Core::AssetUpdateView> TerminalFrontEnd::View() {
  // The search stops for good at the first hit. Once that view is gone the result is null, and no
  // later view is picked up.
  if (!m_SeenView) {
    m_View = Engine::SceneManager::FindFirst<Game::Core::AssetUpdateView>(true);
    m_SeenView = static_cast<bool>(m_View);
  }
  return m_View ? m_View : nullptr;
}

Engine::Ref<Engine::UI::Button> TerminalFrontEnd::FindButton(const char* path) {
  auto view = View();
  if (!view) return nullptr;
  auto t = view->GetTransform()->Find(path);
  return t ? t->GetComponent<Engine::UI::Button>() : nullptr;
}

bool TerminalFrontEnd::LaunchPastVersionCheck() {
  if (!View()) return true;
  if (!m_Launcher) m_Launcher = Engine::SceneManager::FindFirst<Game::Core::AssetUpdate>(true);
  if (!m_Launcher) return true;
  const auto state = m_Launcher->State();
  // Relies on the numeric order of UpdateState. While no state is known yet, only a stop error
  // makes this true.
  return m_Launcher->StoppedError() ||
         (state && static_cast<int32_t>(*state) > static_cast<int32_t>(Game::Core::UpdateState::RequestVersion));
}

// ---------------------------------------------------------------------------
// Answers

void TerminalFrontEnd::Update() {
  auto view = View();
  if (!view) return;
  const bool scripted = m_AutoConfirm || !StandardInput::IsTerminal();
  if (scripted && !m_Launcher) m_Launcher = Engine::SceneManager::FindFirst<Game::Core::AssetUpdate>(true);
  // Tested before the dialog check below, so a stopped launch ends the program even when no dialog
  // is open.
  if (scripted && m_Launcher && m_Launcher->StoppedError()) {
    // Nothing resumes this launch and nobody watches it: end with its error,
    // the dialog it may have opened drawn first.
    DrawIfChanged();
    std::fprintf(stderr, "launcher: the launch stopped: %s\n", m_Launcher->StoppedError()->c_str());
    // Set before Quit, since main reads the code once the frame loop has ended.
    m_ExitCode = 1;
    Engine::Application::Quit();
    return;
  }
  auto tips = view->GetTransform()->Find("Tips");
  if (!Visible(tips)) return;
  // A dialog is drawn before anything answers it, so the output shows every
  // dialog, even one opened earlier in this frame.
  DrawIfChanged();
  auto confirm = FindButton("Tips/Window/Menus/BtnConfirm");
  auto cancel = FindButton("Tips/Window/Menus/BtnCancel");
  // A visible Cancel button marks a question. A dialog that offers Confirm alone is not clicked by
  // m_AutoConfirm and still needs a key or an input line.
  bool question = cancel && cancel->GetGameObject()->IsActiveInHierarchy();

  // Each way of answering returns, so a frame clicks at most once and a dialog opened by that
  // click is drawn before it is answered.
  if (Engine::Input::GetKeyDown(Engine::KeyCode::Return)) {
    if (confirm) confirm->Click();
    return;
  }
  if (Engine::Input::GetKeyDown(Engine::KeyCode::Escape)) {
    if (cancel) cancel->Click();
    return;
  }
  if (question && m_AutoConfirm) {
    if (confirm) confirm->Click();
    return;
  }
  if (StandardInput::IsTerminal()) return;
  // Takes one answer per frame and leaves the rest queued for later dialogs. An answer is used up
  // even if its button is missing.
  if (auto answer = StandardInput::TakeAnswer()) {
    if (*answer == StandardInput::Answer::Confirm && confirm) confirm->Click();
    if (*answer == StandardInput::Answer::Cancel && cancel) cancel->Click();
    return;
  }
  if (StandardInput::AtEnd()) {
    std::fprintf(stderr, "launcher: a dialog is open and standard input has ended; nothing can answer it%s.\n",
                 question ? " (pass --yes to confirm downloads)" : "");
    m_ExitCode = 1;
    Engine::Application::Quit();
  }
}

// ---------------------------------------------------------------------------
// Drawing

TerminalFrontEnd::Snapshot TerminalFrontEnd::Read() {
  Snapshot s;
  auto view = View();
  if (!view) return s;
  auto root = view->GetTransform();
  s.present = true;
  s.version = LabelText(root->Find("Progress/Top/TxtVersion"));
  s.state = LabelText(root->Find("Progress/TxtTips"));
  if (auto slider = root->Find("Progress/SliderValue")) {
    if (auto bar = slider->GetComponent<Engine::UI::Slider>()) s.bar = bar->Value();
  }
  // Rounds half up: 0.426 gives floor(43.1) = 43.
  s.percent = static_cast<int>(std::floor(s.bar * 100.0f + 0.5f));
  // Must follow the percent, which is computed from the bar. With the bar at zero, movement within
  // one percent leaves the snapshots equal.
  if (!m_Terminal) s.bar = 0.0f;  // plain output reports whole percents only
  auto tips = root->Find("Tips");
  s.dialog = Visible(tips);
  if (s.dialog) {
    s.text = LabelText(root->Find("Tips/Window/TxtContent"));
    auto caption = [&](const char* path, const char* key) {
      auto t = root->Find(path);
      if (!Visible(t)) return;
      auto label = t->GetGameObject()->GetComponentInChildren<Engine::UI::Label>();
      s.buttons.push_back(std::string("[") + key + " " + (label ? label->Text() : std::string()) + "]");
    };
    caption("Tips/Window/Menus/BtnConfirm", "Enter");
    caption("Tips/Window/Menus/BtnCancel", "Escape");
  }
  return s;
}

void TerminalFrontEnd::LateUpdate() { DrawIfChanged(); }

void TerminalFrontEnd::DrawIfChanged() {
  Snapshot now = Read();
  bool logs;
  {
    // The lock is released before DrawTerminal takes it again; std::mutex is not recursive, so
    // holding it across the call would deadlock.
    std::lock_guard lock(s_LogMutex);
    logs = !s_PendingLog.empty();
  }
  if (m_Terminal) {
    if (logs || !(now == m_Last)) DrawTerminal(now, logs);
  } else if (!(now == m_Last)) {
    DrawPlain(now);
  }
  // Updated last, because DrawPlain finds what to print by comparing with the previous snapshot.
  m_Last = now;
}

void TerminalFrontEnd::DrawPlain(const Snapshot& now) {
  if (!now.present) {
    if (m_Last.present) std::printf("[view] closed\n");
    std::fflush(stdout);
    return;
  }
  if (now.version != m_Last.version || !m_Last.present) std::printf("[view] version %s\n", now.version.c_str());
  if (now.state != m_Last.state || !m_Last.present) std::printf("[view] state %s\n", now.state.c_str());
  // Compared with the default 0 at first, so a view that opens at 0% prints no progress line.
  if (now.percent != m_Last.percent) std::printf("[view] progress %d%%\n", now.percent);
  if (now.dialog && (!m_Last.dialog || now.text != m_Last.text || now.buttons != m_Last.buttons)) {
    std::string line = "[view] dialog " + now.text;
    for (const auto& b : now.buttons) line += " " + b;
    std::printf("%s\n", line.c_str());
  } else if (!now.dialog && m_Last.dialog) {
    std::printf("[view] dialog closed\n");
  }
  std::fflush(stdout);
}

void TerminalFrontEnd::DrawTerminal(const Snapshot& now, bool force) {
  (void)force;
  std::string out;
  // Moves the cursor up to the block's first row, and the next sequence erases from there down.
  // Skipped at zero rows, because terminals take a count of 0 as 1.
  if (m_DrawnRows > 0) out += "\x1b[" + std::to_string(m_DrawnRows) + "F";
  out += "\x1b[J";
  {
    std::lock_guard lock(s_LogMutex);
    // Log lines are not counted in m_DrawnRows, so the next redraw leaves them standing above the
    // block.
    for (const auto& line : s_PendingLog) out += line + "\n";
    s_PendingLog.clear();
  }
  std::vector<std::string> lines;
  if (now.present) {
    lines.push_back("  " + now.version);
    lines.push_back("  " + now.state);
    const size_t width = 30;
    const float cells = static_cast<float>(width);
    // The clamp keeps width - filled from wrapping around, as both are unsigned. Example: a bar of
    // 0.5 gives floor(15.5) = 15 of 30 cells.
    const auto filled = static_cast<size_t>(std::clamp(std::floor(now.bar * cells + 0.5f), 0.0f, cells));
    lines.push_back("  [" + std::string(filled, '#') + std::string(width - filled, '-') + "] " +
                    std::to_string(now.percent) + "%");
    if (now.dialog) {
      lines.push_back("  +-----------------------------------------");
      lines.push_back("  | " + now.text);
      std::string buttons = "  |";
      for (const auto& b : now.buttons) buttons += " " + b;
      lines.push_back(buttons);
      lines.push_back("  +-----------------------------------------");
    }
  }
  int columns = TerminalColumns();
  int rows = 0;
  for (const auto& line : lines) {
    out += line + "\n";
    // Counts the rows a line fills once wrapped, rounded up: 100 columns on an 80-column terminal
    // give 179 / 80 = 2. Too low a count would leave old rows behind at the next redraw.
    rows += std::max(1, (DisplayWidth(line) + columns - 1) / columns);
  }
  m_DrawnRows = rows;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void TerminalFrontEnd::Finish() {
  // Redraws from m_Last without reading the view again. Plain output has nothing pending here.
  if (m_Terminal) {
    // Leave the last state on screen, and print what the log still holds.
    Snapshot now = m_Last;
    DrawTerminal(now, true);
  }
}

}  // namespace Launcher
