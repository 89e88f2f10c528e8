// StandardInput: the launcher's reader of standard input, on a thread of its
// own.
//
// Terminal: the terminal is put in non-canonical mode without echo (restored
// by Restore(), also at exit) and every key is a tap reported to
// Engine::Input: Enter is KeyCode::Return, a lone Escape KeyCode::Escape,
// letters, digits and space their keys; other escape sequences are dropped.
//
// Pipe or file (the scripted mode): one command per line.
//   confirm | enter | (empty line)   an answer: taps the dialog's Confirm
//   cancel  | escape                 an answer: taps the dialog's Cancel
//   key                              a tap of the space key, at once
// Answers wait in order until a dialog is open (TakeAnswer); other lines are
// ignored. The end of the input is recorded (AtEnd).
//
// Threads: Start and Restore on the main thread; the rest from any thread.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

namespace Launcher {

class StandardInput {
 public:
  enum class Answer { Confirm, Cancel };

  static void Start();
  static bool IsTerminal();
  // Restores the terminal's mode. Safe to call more than once.
  static void Restore();

  // The oldest answer not yet used (scripted mode only).
  static std::optional<Answer> TakeAnswer();
  // True once the input has ended and every answer was taken.
  static bool AtEnd();
};

}  // namespace Launcher
