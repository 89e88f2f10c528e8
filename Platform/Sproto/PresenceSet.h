// Platform::Sproto::PresenceSet: one "present" flag per field of a record,
// indexed by the field's tag. The flags are independent of the stored values:
// clearing a flag leaves the value in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>


namespace Platform::Sproto {

class PresenceSet {
 public:
  // Throws ArgumentOutOfRangeError("count") for a negative count.
  explicit PresenceSet(int32_t count);
  // Copies only (a move copies too), so a moved-from record keeps its flags'
  // storage and stays usable.
  PresenceSet(const PresenceSet&) = default;
  PresenceSet& operator=(const PresenceSet&) = default;

  int32_t Count() const { return m_Count; }

  // Test and Set throw ArgumentOutOfRangeError("index") outside 0..Count()-1.
  bool Test(int32_t index) const {
    Check(index);
    const uint64_t bit = uint64_t{1} << (index & 63);
    return m_Count <= 64 ? (m_Inline & bit) != 0 : (m_Words[static_cast<size_t>(index) / 64] & bit) != 0;
  }
  void Set(int32_t index) {
    Check(index);
    const uint64_t bit = uint64_t{1} << (index & 63);
    if (m_Count <= 64) {
      m_Inline |= bit;
    } else {
      m_Words[static_cast<size_t>(index) / 64] |= bit;
    }
  }
  void ClearAll() {
    m_Inline = 0;
    for (auto& w : m_Words) w = 0;
  }

 private:
  void Check(int32_t index) const {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(m_Count)) [[unlikely]]
      ThrowOutOfRange(index);
  }
  [[noreturn]] void ThrowOutOfRange(int32_t index) const;

  int32_t m_Count;
  uint64_t m_Inline = 0;
  std::vector<uint64_t> m_Words;
};

}  // namespace Platform::Sproto
