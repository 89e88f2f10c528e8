/*
 * A detached thread turns the bytes of standard input into key taps or queued answers. Start picks
 * the reader once: ReadTerminal for a terminal, ReadLines for anything else, and only ReadLines
 * fills s_Answers. TakeAnswer hands the answers out in order of arrival under s_Mutex. The reader
 * sets s_Ended when its input stops, and AtEnd combines that with an empty queue.
 */
#include "Apps/launcher/StandardInput.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "Engine/Loop/Input.h"

namespace Launcher {

namespace {

std::mutex s_Mutex;
std::deque<StandardInput::Answer> s_Answers;
std::atomic<bool> s_Ended{false};
std::atomic<bool> s_RawMode{false};
termios s_Saved{};

// Press and release are reported back to back, since a terminal delivers characters and no key-up.
void Tap(Engine::KeyCode key) {
  Engine::Input::PressKey(key);
  Engine::Input::ReleaseKey(key);
}

std::optional<Engine::KeyCode> KeyOf(unsigned char c) {
  if (c == '\r' || c == '\n') return Engine::KeyCode::Return;
  if (c == ' ') return Engine::KeyCode::Space;
  // 'c' is 2 past 'a', so it gives the code two after KeyCode::A. This needs consecutive letter
  // codes, as the digits below do from Alpha0.
  if (c >= 'a' && c <= 'z') return static_cast<Engine::KeyCode>(static_cast<int>(Engine::KeyCode::A) + (c - 'a'));
  if (c >= 'A' && c <= 'Z') return static_cast<Engine::KeyCode>(static_cast<int>(Engine::KeyCode::A) + (c - 'A'));
  if (c >= '0' && c <= '9')
    return static_cast<Engine::KeyCode>(static_cast<int>(Engine::KeyCode::Alpha0) + (c - '0'));
  if (c == 127 || c == 8) return Engine::KeyCode::Backspace;
  return std::nullopt;
}

bool ReadByte(unsigned char& c, int timeoutMs) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  return ::read(STDIN_FILENO, &c, 1) == 1;
}

void ReadTerminal() {
  for (;;) {
    unsigned char c;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, -1) <= 0) continue;
    if (::read(STDIN_FILENO, &c, 1) != 1) {
      s_Ended = true;
      return;
    }
    if (c == 0x1b) {
      unsigned char next;
      // A lone Escape and an arrow key both begin with 0x1b, and only time tells them apart:
      // silence for 25 ms means Escape. Up sends 1b 5b 41, so '[' enters the loop below and 0x41
      // ends it, without a tap.
      if (!ReadByte(next, 25)) {
        Tap(Engine::KeyCode::Escape);
        continue;
      }
      // An escape sequence (arrows, function keys): read to its final byte.
      if (next == '[' || next == 'O') {
        unsigned char b;
        while (ReadByte(b, 25) && !(b >= 0x40 && b <= 0x7e)) {
        }
      }
      continue;
    }
    if (auto key = KeyOf(c)) Tap(*key);
  }
}

void ReadLines() {
  std::string line;
  while (std::getline(std::cin, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    std::lock_guard lock(s_Mutex);
    if (line.empty() || line == "confirm" || line == "enter") {
      s_Answers.push_back(StandardInput::Answer::Confirm);
    } else if (line == "cancel" || line == "escape") {
      s_Answers.push_back(StandardInput::Answer::Cancel);
    } else if (line == "key") {
      Tap(Engine::KeyCode::Space);
    }
  }
  s_Ended = true;
}

}  // namespace

bool StandardInput::IsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

void StandardInput::Start() {
  if (IsTerminal()) {
    // s_Saved must be filled before s_RawMode is set, because Restore writes it back whenever the
    // flag is on.
    if (::tcgetattr(STDIN_FILENO, &s_Saved) == 0) {
      termios raw = s_Saved;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        s_RawMode = true;
        std::atexit(&StandardInput::Restore);
      }
    }
    std::thread(ReadTerminal).detach();
  } else {
    std::thread(ReadLines).detach();
  }
}

void StandardInput::Restore() {
  // The exchange clears the flag and tells whether it was set, so a later call, such as the one at
  // exit, does nothing.
  if (s_RawMode.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &s_Saved);
}

std::optional<StandardInput::Answer> StandardInput::TakeAnswer() {
  std::lock_guard lock(s_Mutex);
  if (s_Answers.empty()) return std::nullopt;
  auto answer = s_Answers.front();
  s_Answers.pop_front();
  return answer;
}

bool StandardInput::AtEnd() {
  std::lock_guard lock(s_Mutex);
  // ReadLines sets s_Ended after its last push, so once this is true no answer can follow.
  return s_Ended && s_Answers.empty();
}

}  // namespace Launcher
