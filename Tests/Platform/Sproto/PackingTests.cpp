/*
 * Checks packing, which splits a message into 8-byte words and writes each as a bitmap of its
 * non-zero bytes followed by just those bytes. Words without zeros are gathered in runs that start
 * with ff and a count byte. The tests go both ways, through vectors and through streams, and fix
 * the exact bytes where the layout matters. Packing does not keep the message length, so unpacking
 * gives whole words padded with zeros.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Platform/Sproto/DecodeError.h"
#include "Platform/Sproto/OutputStream.h"
#include "Platform/Sproto/Packing.h"
#include "Tests/Platform/Sproto/HexBytes.h"

using Platform::Sproto::DecodeError;
using Platform::Sproto::MaxPackedSize;
using Platform::Sproto::OutputStream;
using Platform::Sproto::Pack;
using Platform::Sproto::Unpack;
using SprotoTest::Hex;
using SprotoTest::ToHex;

TEST(SprotoPacking, RandomMessagesUnpackToThemselvesPaddedToWords) {
  std::mt19937 random(7);
  // The share of non-zero bytes in percent: 0 gives only empty words and 100 only full ones, which
  // makes the longest runs.
  for (int density : {0, 20, 60, 90, 100}) {
    // The sizes lie around one word and just past the 2048 bytes that a single run can hold.
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{100}, size_t{2048 + 5},
                        size_t{20000}}) {
      std::vector<uint8_t> message(size);
      for (auto& b : message)
        b = static_cast<int>(random() % 100) < density ? static_cast<uint8_t>(1 + random() % 255) : 0;
      const std::vector<uint8_t> packed = Pack(message);
      EXPECT_LE(packed.size(), MaxPackedSize(size));
      std::vector<uint8_t> padded = message;
      // Rounds up to whole words: 9 becomes 16, 8 stays 8 and 0 stays 0.
      padded.resize((size + 7) / 8 * 8, 0);
      ASSERT_EQ(Unpack(packed), padded) << "density " << density << " size " << size;
    }
  }
}

TEST(SprotoPacking, AFullRunIsFollowedByABitmapForAWordOfSevenBytes) {
  // 256 full words fill one run, whose count byte holds the number of words less one, hence ff.
  // The eighth-byte gap in the tail is at index 3, so its bitmap is ff without bit 3, which is f7.
  std::vector<uint8_t> message(256 * 8, 0x01);
  const std::vector<uint8_t> tail = Hex("11 22 33 00 55 66 77 88");
  message.insert(message.end(), tail.begin(), tail.end());
  const std::vector<uint8_t> packed = Pack(message);
  ASSERT_EQ(packed.size(), 2 + 2048 + 8u);
  EXPECT_EQ(ToHex({packed.begin(), packed.begin() + 2}), "ff ff");
  EXPECT_EQ(ToHex({packed.end() - 8, packed.end()}), "f7 11 22 33 55 66 77 88");
}

TEST(SprotoPacking, StreamsAppendAtTheirPosition) {
  OutputStream stream;
  stream.Write("ab", 2);
  // Bytes 0, 4 and 6 are non-zero, so the bitmap is 01 + 10 + 40 = 51 in hex. The returned size
  // counts only what was added, not the two bytes already there.
  EXPECT_EQ(Pack(Hex("08 00 00 00 03 00 02 00"), stream), 4u);
  EXPECT_EQ(ToHex(stream.ToVector()), "61 62 51 08 03 02");
  OutputStream out;
  out.WriteByte(0x7a);
  EXPECT_EQ(Unpack(Hex("51 08 03 02"), out), 8u);
  EXPECT_EQ(ToHex(out.ToVector()), "7a 08 00 00 00 03 00 02 00");
}

TEST(SprotoPacking, TruncatedStreamsRaiseDecodeErrorsWithTheirOffset) {
  struct Case {
    const char* packed;
    size_t offset;
  };
  // The offset is that of the bitmap whose data is cut short. In "00 03 01" the 00 is a complete
  // empty word, so the error is at 1; "ff 01" promises two words, but only one follows.
  const Case cases[] = {{"ff", 0}, {"ff 00 01 02 03 04 05 06 07", 0}, {"03 01", 0}, {"00 03 01", 1},
                        {"01 05 ff 01", 2}, {"ff 01 01 02 03 04 05 06 07 08", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    OutputStream out;
    try {
      Unpack(Hex(c.packed), out);
      ADD_FAILURE() << "unpacked";
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.Offset(), c.offset);
    }
    EXPECT_EQ(out.Length(), 0u);  // nothing written on failure
  }
}

TEST(SprotoPacking, EveryBitmapUnpacksToItsWord) {
  // Bitmap 255 is left out because ff starts a run instead.
  for (unsigned bitmap = 0; bitmap < 255; ++bitmap) {
    // The word under test, then a full word, so the word is read both with
    // bytes after it and (alone) at the very end of the stream.
    std::vector<uint8_t> word(8, 0);
    // Each position has its own non-zero value, so a byte put in the wrong place shows up.
    for (unsigned i = 0; i < 8; ++i)
      if (bitmap & (1u << i)) word[i] = static_cast<uint8_t>(0x10 + i);
    std::vector<uint8_t> message = word;
    message.insert(message.end(), 8, 0x5a);
    ASSERT_EQ(Unpack(Pack(message)), message) << "bitmap " << bitmap;
    ASSERT_EQ(Unpack(Pack(word)), word) << "bitmap " << bitmap;
  }
}
