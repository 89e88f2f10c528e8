/*
 * Parses the condition text by nested splits, at colons, then commas, then equals signs, and turns
 * the pieces into integers. The pieces are views into the constructor's argument, so they hold
 * only while that text lives. Results gather in locals and reach the members after the last entry
 * has parsed.
 */
#include "Scripts/Kits/ConditionKit/Config/StringConditionConfig.h"

#include <limits>
#include <string_view>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"

namespace Kits::ConditionKit::Config {

namespace {

// The result has one part more than the text has separators, so it is never empty and callers may
// read element 0 unchecked. Empty parts are kept: "3:" yields an empty second part, whose key then
// raises FormatError, and so does a trailing comma.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A 32-bit signed decimal: white space, an optional sign, digits, white space.
// Every character is checked before the range, so "99999999999x" is a format
// error, not an overflow.
int32_t ParseInt32(std::string_view text) {
  std::string_view digits = text;
  while (!digits.empty() && IsSpace(digits.front())) digits.remove_prefix(1);
  while (!digits.empty() && IsSpace(digits.back())) digits.remove_suffix(1);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) throw Engine::FormatError("The text " + Quoted(text) + " is not an integer.");
  for (char c : digits) {
    if (c < '0' || c > '9') throw Engine::FormatError("The text " + Quoted(text) + " is not an integer.");
  }
  // Magnitude up to 2^31 (the size of the smallest negative value).
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping here keeps a long run of digits from overflowing 64 bits: value is at most 2^31
    // before each step, so one step reaches 21474836489 at most.
    if (value > kLimit) break;
  }
  // The limits differ by one: "-2147483648" passes, while "2147483648" throws. The negation below
  // happens in 64 bits, where 2^31 still fits.
  if (value > (negative ? kLimit : kLimit - 1))
    throw Engine::OverflowError("The text " + Quoted(text) + " is outside the 32-bit integer range.");
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

StringConditionConfig::StringConditionConfig(const std::optional<std::string>& conditionString) {
  if (!conditionString) throw Engine::ArgumentNullError("conditionString");
  const std::vector<std::string_view> parts = Split(*conditionString, ':');
  if (parts.size() < 2) {
    Engine::Log::Error("Condition string must contain parameters.");
    return;
  }
  const int32_t type = ParseInt32(parts[0]);
  std::map<int32_t, int32_t> parameters;
  for (std::string_view entry : Split(parts[1], ',')) {
    const std::vector<std::string_view> pieces = Split(entry, '=');
    const int32_t key = ParseInt32(pieces[0]);
    if (pieces.size() < 2)
      throw Engine::ArgumentOutOfRangeError("conditionString",
                                            "The condition entry " + Quoted(entry) + " has no value after its key.");
    parameters[key] = ParseInt32(pieces[1]);
  }
  m_Type = type;
  m_Parameters = std::move(parameters);
}

}  // namespace Kits::ConditionKit::Config
