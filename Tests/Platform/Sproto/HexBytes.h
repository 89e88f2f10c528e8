// Hex helpers for the sproto tests: "01 00 ff" <-> bytes ("-" is no bytes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace SprotoTest {

inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  if (text == "-") return bytes;
  std::istringstream in(text);
  // Tokens are split at white space. One that is not hex makes stoul throw, and a value above ff
  // keeps only its low byte.
  for (std::string byte; in >> byte;) bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return bytes;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Room for two digits and the closing zero.
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    if (!text.empty()) text += ' ';
    text += buf;
  }
  // The dash for no bytes is what Hex reads back as empty.
  return text.empty() ? "-" : text;
}

}  // namespace SprotoTest
