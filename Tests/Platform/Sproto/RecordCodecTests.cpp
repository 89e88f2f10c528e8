/*
 * Checks the Sproto record codec against exact bytes: records go through ExtRecord's Encode and
 * Init, a bare writer and reader are driven by hand, and hand-written hex provokes the decoder's
 * errors. The strings show the layout: a two-byte little-endian slot count, two-byte slots, then
 * data chunks each led by a four-byte length. An even nonzero slot holds the value v as (v + 1) *
 * 2, a zero slot means the value is in the next chunk, and an odd slot s skips (s + 1) / 2 tags.
 * Beside ExtRecord, Reused covers reads that fill existing members.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Platform/Sproto/DecodeError.h"
#include "Platform/Sproto/FieldReader.h"
#include "Platform/Sproto/FieldWriter.h"
#include "Platform/Sproto/OutputStream.h"
#include "Tests/Platform/Sproto/ExtRecord.h"
#include "Tests/Platform/Sproto/HexBytes.h"

using Platform::Sproto::DecodeError;
using Platform::Sproto::FieldReader;
using Platform::Sproto::FieldWriter;
using Platform::Sproto::OutputStream;
using SprotoTest::ExtRecord;
using SprotoTest::Hex;
using SprotoTest::ToHex;

namespace {

// Sets fourteen fields, tags 0 to 12 and 100, many at the edge of their encoding: negatives, a
// string with a zero byte inside, empty strings, a NaN, a negative zero. Big's 32766 is the
// largest value a slot can hold, since (32766 + 1) * 2 = 65534 and one more would need 65536.
ExtRecord Rich() {
  ExtRecord inner;
  inner.Type(-3).Names({"", "x"}).Ints({});
  ExtRecord leaf;
  leaf.Session(int64_t{1} << 40).Child(ExtRecord().Ok(false));
  ExtRecord r;
  r.Type(0)
      .Session(-1)
      .Flag(std::numeric_limits<int64_t>::min())
      .Note(std::string("a\0b", 3))
      .Ok(true)
      .Blob({0, 0, 0xff})
      .Child(inner)
      .Ints({-1, 0, 32767, std::numeric_limits<int64_t>::max()})
      .Bools({true, false})
      .Names({"alpha", ""})
      .Ratio(std::nan(""))
      .Children({leaf, ExtRecord(), inner})
      .Ratios({0.25, -0.0})
      .Big(32766);
  return r;
}

// Decodes `bytes` as an ExtRecord and returns the error it raises.
DecodeError DecodeFailure(const std::vector<uint8_t>& bytes) {
  // Only DecodeError is caught; another exception escapes and fails the calling test. The error is
  // returned by value, so it outlives the catch block.
  try {
    ExtRecord r(bytes);
  } catch (const DecodeError& e) {
    return e;
  }
  // ADD_FAILURE rather than FAIL, because FAIL can only be used in a function returning void. The
  // dummy error lets the caller finish its own checks.
  ADD_FAILURE() << "decoded without error: " << ToHex(bytes);
  return DecodeError("none", 0);
}

}  // namespace

TEST(SprotoRecord, EveryFieldTypeComesBackUnchanged) {
  ExtRecord original = Rich();
  const std::vector<uint8_t> bytes = original.Encode();
  ExtRecord decoded;
  // Init reports the bytes it consumed, so equality with the full size shows that nothing was left
  // over.
  EXPECT_EQ(decoded.Init(bytes), static_cast<int32_t>(bytes.size()));
  // Ratio is a NaN, so this equality cannot rest on plain double comparison. The byte comparison
  // after it also catches what == on doubles hides, such as a negative zero that lost its sign.
  EXPECT_EQ(decoded, original);
  EXPECT_EQ(decoded.Encode(), bytes);
  EXPECT_FALSE(decoded.HasField(50));
}

// In the first string 0d = 13 skips seven tags to reach tag 7, 00 00 refers to a chunk, and the
// chunk's length 9 is one width byte plus two elements of four. The value 1 << 31 is the smallest
// positive one that needs width 8: read back as a signed 32-bit number it would turn negative.
TEST(SprotoRecord, IntegerArraysTakeTheWidthTheirLargestElementNeeds) {
  // Width 4 for values that fit 32 bits (negatives sign-extended back), 8 otherwise.
  EXPECT_EQ(ToHex(ExtRecord().Ints({-1, 2}).Encode()), "02 00 0d 00 00 00 09 00 00 00 04 ff ff ff ff 02 00 00 00");
  EXPECT_EQ(ExtRecord(ExtRecord().Ints({-1, 2}).Encode()).ints, (std::vector<int64_t>{-1, 2}));
  EXPECT_EQ(ExtRecord(ExtRecord().Ints({int64_t{1} << 31}).Encode()).ints, (std::vector<int64_t>{int64_t{1} << 31}));
  // Doubles: width byte 8; an empty array is a present field with an empty chunk.
  EXPECT_EQ(ToHex(ExtRecord().Ratios({1.0}).Encode()), "02 00 17 00 00 00 09 00 00 00 08 00 00 00 00 00 00 f0 3f");
  EXPECT_EQ(ToHex(ExtRecord().Ratios({}).Encode()), "02 00 17 00 00 00 00 00 00 00");
}

TEST(SprotoRecord, WriterStartsAtTheStreamPositionAndReportsItsBytes) {
  OutputStream stream;
  stream.Write("xyz", 3);
  stream.Seek(1);
  ExtRecord a;
  a.Type(7);
  EXPECT_EQ(a.encode(stream), 4);  // overwrites "yz" and extends the stream
  ExtRecord b;
  b.Note("hi");
  // Slot count, a skip slot and a chunk slot, the chunk's length, then the two characters.
  EXPECT_EQ(b.encode(stream), 2 + 2 * 2 + 4 + 2);
  EXPECT_EQ(stream.Position(), stream.Length());
  const std::vector<uint8_t> bytes = stream.ToVector();
  EXPECT_EQ(bytes[0], 'x');

  // Two records back to back: each reads from its offset and reports its size.
  ExtRecord first, second;
  // Behind the leading 'x' the records start at 1 and 1 + 4 = 5. No separator stands between them,
  // so a caller finds the next record only by adding the size Init returned.
  EXPECT_EQ(first.Init(bytes, 1), 4);
  EXPECT_EQ(second.Init(bytes, 5), 12);
  EXPECT_EQ(first.type, 7);
  EXPECT_EQ(second.note, "hi");
  EXPECT_FALSE(second.HasField(0));
  // An offset beyond the buffer is the caller's mistake and not bad data, so it raises a different
  // type than DecodeError.
  EXPECT_THROW(first.Init(bytes, bytes.size() + 1), Engine::ArgumentOutOfRangeError);
}

// The value comes first and the tag second in these calls. A refused write must leave the stream
// and the last tag as they were, which the final bytes prove: they hold just the two accepted
// fields.
TEST(SprotoRecord, WriterRefusesTagsOutOfOrderOrRange) {
  OutputStream stream;
  FieldWriter writer;
  EXPECT_THROW(writer.WriteInteger(1, 0), Engine::InvalidOperationError);
  writer.Open(stream);
  writer.WriteInteger(1, 5);
  EXPECT_THROW(writer.WriteInteger(1, 5), Engine::ArgumentError);
  EXPECT_THROW(writer.WriteString("a", 4), Engine::ArgumentError);
  EXPECT_THROW(writer.WriteInteger(1, 32767), Engine::ArgumentOutOfRangeError);
  EXPECT_THROW(writer.WriteInteger(1, -1), Engine::ArgumentOutOfRangeError);
  // After tag 5 the next slot would be tag 6, and 6 + 32760 = 32766. The skip slot is 2 * 32760 -
  // 1 = 65519, the bytes ef ff.
  writer.WriteInteger(2, 32766);  // the largest tag: one skip slot of 32760 tags
  EXPECT_EQ(writer.Close(), 2 + 4 * 2);
  EXPECT_EQ(ToHex(stream.ToVector()), "04 00 09 00 04 00 ef ff 06 00");
  EXPECT_THROW(writer.Close(), Engine::InvalidOperationError);
}

// Offsets count from the start of the whole buffer, even inside nested records. A bad slot is
// reported at the slot, a bad chunk length at its length word, a wrong element width at the width
// byte, and surplus after a nested record at its first byte: a record that starts at 10 and uses
// two bytes in a chunk of three gives 12.
TEST(SprotoRecord, MalformedBytesRaiseDecodeErrorsWithTheirOffset) {
  struct Case {
    const char* bytes;
    size_t offset;
    const char* what;
  };
  const Case cases[] = {
      {"01", 0, "shorter than its header"},
      {"02 00 00 00", 0, "announces 2 slots"},
      {"01 00 00 00 05 00 00 00 01 02", 4, "runs past the end"},
      {"01 00 00 00 02 00", 4, "count past the end"},
      {"01 00 00 00 02 00 00 00 01 00", 4, "of 2 bytes (neither 4 nor 8)"},
      {"02 00 ff ff 04 00", 4, "field tag 32768 above 32766"},
      {"02 00 07 00 00 00 01 00 00 00 01", 6, "boolean field 4 stored in a data chunk"},
      {"02 00 05 00 04 00", 4, "string field 3 stored inline"},
      {"02 00 0b 00 02 00", 4, "record field 6 stored inline"},
      {"02 00 13 00 04 00", 4, "double field 10 stored inline"},
      {"02 00 13 00 00 00 04 00 00 00 00 00 00 00", 6, "double field 10 of 4 bytes"},
      {"02 00 0d 00 00 00 04 00 00 00 03 01 02 03", 10, "element width 3"},
      {"02 00 0d 00 00 00 06 00 00 00 04 01 02 03 04 05", 6, "not a whole number of 4-byte elements"},
      {"02 00 11 00 00 00 06 00 00 00 0a 00 00 00 61 62", 10, "array element of 10 bytes"},
      {"02 00 11 00 00 00 03 00 00 00 01 00 00", 10, "element count past the end"},
      {"02 00 0b 00 00 00 01 00 00 00 01", 10, "shorter than its header"},
      {"02 00 15 00 00 00 06 00 00 00 02 00 00 00 01 00", 14, "announces 1 slots"},
      // A nested record must fill its chunk: a record field, a record array's element.
      {"02 00 0b 00 00 00 03 00 00 00 00 00 ff", 12, "nested record of 2 bytes in a chunk of 3"},
      {"02 00 15 00 00 00 07 00 00 00 03 00 00 00 00 00 ff", 16, "nested record of 2 bytes in a chunk of 3"},
      {"02 00 0b 00 00 00 08 00 00 00 01 00 02 00 00 00 00 00", 14, "nested record of 4 bytes in a chunk of 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    DecodeError e = DecodeFailure(Hex(c.bytes));
    EXPECT_EQ(e.Offset(), c.offset);
    EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("at offset " + std::to_string(c.offset)), std::string::npos);
  }
}

TEST(SprotoRecord, NestingIsRefusedPastTheFixedDepth) {
  // Wraps a record `nested` times, so kMaxDepth levels below the outermost record are accepted and
  // one more is refused. The writer has to encode the deeper chain without complaint, as the
  // refused bytes come from Encode too.
  auto chain = [](int nested) {
    ExtRecord r;
    r.Type(nested);
    for (int i = 0; i < nested; ++i) {
      ExtRecord outer;
      outer.Child(r);
      r = outer;
    }
    return r.Encode();
  };
  EXPECT_NO_THROW(ExtRecord(chain(FieldReader::kMaxDepth)));
  DecodeError e = DecodeFailure(chain(FieldReader::kMaxDepth + 1));
  EXPECT_NE(std::string(e.what()).find("nested deeper than 32"), std::string::npos);

  // Record arrays count as nesting too.
  ExtRecord r;
  // The <= gives kMaxDepth + 1 wraps, the first depth that is refused, this time through
  // one-element arrays.
  for (int i = 0; i <= FieldReader::kMaxDepth; ++i) {
    ExtRecord outer;
    outer.Children({r});
    r = outer;
  }
  DecodeFailure(r.Encode());
}

TEST(SprotoRecord, ReaderSkipsWhatItIsNotAskedToRead) {
  // The rich record read with a reader that only looks for tag 100.
  const std::vector<uint8_t> bytes = Rich().Encode();
  FieldReader reader;
  reader.Init(bytes);
  int64_t big = -1;
  std::vector<int> tags;
  // Skip is not called for the other tags: ReadTag itself moves past a value left unread. It
  // returns -1 at the end, and from then on no field is current, so the last read below throws.
  for (int tag; (tag = reader.ReadTag()) != -1;) {
    tags.push_back(tag);
    if (tag == 100) big = reader.ReadInteger();
  }
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100}));
  EXPECT_EQ(big, 32766);
  EXPECT_EQ(reader.Size(), bytes.size());
  EXPECT_THROW(reader.ReadInteger(), Engine::InvalidOperationError);
}

// Zero is a value like any other, so Type(0) counts as present. Clear drops the flags but keeps
// the values: big is still 5, yet the record encodes as a bare slot count of zero.
TEST(SprotoRecord, PresenceFlagsAreIndependentOfValues) {
  ExtRecord r;
  r.Big(5).Type(0);
  EXPECT_TRUE(r.HasField(100));
  EXPECT_TRUE(r.HasField(0));
  // Tags 0 to 100 are in range for this record; outside it HasField throws instead of answering
  // false.
  EXPECT_THROW((void)r.HasField(101), Engine::ArgumentOutOfRangeError);
  EXPECT_THROW((void)r.HasField(-1), Engine::ArgumentOutOfRangeError);
  r.Clear();
  EXPECT_FALSE(r.HasField(100));
  EXPECT_EQ(r.big, 5);
  EXPECT_EQ(ToHex(r.Encode()), "00 00");
}

TEST(SprotoRecord, CopiedAndMovedRecordsEncodeAlike) {
  ExtRecord original = Rich();
  const std::vector<uint8_t> bytes = original.Encode();
  ExtRecord copy = original;
  EXPECT_EQ(copy.Encode(), bytes);
  ExtRecord moved = std::move(copy);
  EXPECT_EQ(moved.Encode(), bytes);
  // The moved-from record is still usable.
  copy.Clear();
  copy.Big(1);
  // c7 = 199 skips 100 tags to reach tag 100, and 04 is the inline value 1. No field of the rich
  // record may show up here.
  EXPECT_EQ(ToHex(copy.Encode()), "02 00 c7 00 04 00");

  OutputStream a;
  a.Write("abc", 3);
  OutputStream b = std::move(a);
  EXPECT_EQ(b.Length(), 3u);
  // A move must reset the position as well as the length, or the next write would land at 3
  // instead of 0.
  EXPECT_EQ(a.Length(), 0u);
  a.Write("x", 1);
  EXPECT_EQ(a.ToVector(), std::vector<uint8_t>{'x'});
}

namespace {

// A record decoded with the fill-in-place reads: a reused
// record keeps its strings' and vectors' storage.
struct Reused : Platform::Sproto::Record {
  // decode() sets presence flags only for tags below 12, in step with this number; tag 12 is read
  // but not flagged.
  Reused() : Record(12) {}
  std::string note;
  std::vector<uint8_t> blob;
  std::vector<int64_t> ints;
  std::vector<bool> bools;
  std::vector<std::string> names;
  std::vector<ExtRecord> children;
  std::vector<double> ratios;
  int32_t encode(OutputStream&) override { return 0; }

 protected:
  // The flag is set after the read, so a read that throws leaves it unset. A tag missing from the
  // bytes leaves its member alone, with whatever an earlier Init put there.
  void decode() override {
    for (int tag; (tag = m_Reader.ReadTag()) != -1;) {
      switch (tag) {
        case 3: m_Reader.ReadString(note); break;
        case 5: m_Reader.ReadBinary(blob); break;
        case 7: m_Reader.ReadIntegerArray(ints); break;
        case 8: m_Reader.ReadBooleanArray(bools); break;
        case 9: m_Reader.ReadStringArray(names); break;
        case 11: m_Reader.ReadStructArray(children); break;
        case 12: m_Reader.ReadDoubleArray(ratios); break;
        default: m_Reader.Skip(); break;
      }
      if (tag < 12) SetField(tag);
    }
  }
};

}  // namespace

TEST(SprotoRecord, FillInPlaceReadsReplaceTheValuesAndKeepTheStorage) {
  ExtRecord big = Rich();
  // The strings are long on purpose: a short one may be stored inside the std::string object,
  // where an unchanged data() would say nothing about a kept heap buffer.
  big.Note(std::string(100, 'n')).Names({std::string(40, 'a'), std::string(40, 'b'), "c"});
  big.Ints(std::vector<int64_t>(50, 9)).Ratios(std::vector<double>(20, 0.5));
  ExtRecord small;
  // All seven fields that decode() reads are set, because an absent one would keep the big
  // record's value. Empty arrays are present fields and so do clear the old contents.
  small.Note("hi").Blob({7}).Ints({int64_t{1} << 40}).Bools({}).Names({"z"}).Children({ExtRecord().Type(4)}).Ratios({});

  Reused r;
  r.Init(big.Encode());
  EXPECT_EQ(r.note, big.note);
  EXPECT_EQ(r.names, big.names);
  EXPECT_EQ(r.children, big.children);
  const char* noteStorage = r.note.data();
  const char* nameStorage = r.names[0].data();
  const int64_t* intStorage = r.ints.data();
  const ExtRecord* childStorage = r.children.data();

  r.Init(small.Encode());
  EXPECT_EQ(r.note, "hi");
  EXPECT_EQ(r.blob, std::vector<uint8_t>{7});
  EXPECT_EQ(r.ints, std::vector<int64_t>{int64_t{1} << 40});
  EXPECT_TRUE(r.bools.empty());
  EXPECT_EQ(r.names, std::vector<std::string>{"z"});
  ASSERT_EQ(r.children.size(), 1u);
  // This element held `leaf` before, with a session and a child; filled in place, it must compare
  // equal to a record that has only the type.
  EXPECT_EQ(r.children[0], ExtRecord().Type(4));
  EXPECT_TRUE(r.ratios.empty());
  EXPECT_EQ(r.note.data(), noteStorage);
  EXPECT_EQ(r.names[0].data(), nameStorage);
  EXPECT_EQ(r.ints.data(), intStorage);
  EXPECT_EQ(r.children.data(), childStorage);

  r.Init(big.Encode());  // grows back
  EXPECT_EQ(r.names, big.names);
  EXPECT_EQ(r.children, big.children);
  EXPECT_EQ(r.ints, big.ints);
}

// In the first input the element "a" decodes well before the second fails, with a count of 9 and
// two bytes left. The vector must still hold "keep", so a partial result may not reach it.
TEST(SprotoRecord, FillInPlaceReadsFailLikeTheOthersAndLeaveTheValueOnAFault) {
  // tag 9 (string array) whose second element's count runs past the chunk;
  // tag 7 (integer array) with element width 3.
  const std::vector<uint8_t> badNames = Hex("02 00 11 00 00 00 0b 00 00 00 01 00 00 00 61 09 00 00 00 62 63");
  const std::vector<uint8_t> badInts = Hex("02 00 0d 00 00 00 04 00 00 00 03 01 02 03");
  for (const auto& bytes : {badNames, badInts}) {
    Reused r;
    r.names = {"keep"};
    r.ints = {5};
    std::string expected;
    size_t offset = 0;
    // ExtRecord decodes the same bytes first and supplies the text and offset that the in-place
    // reads must match exactly.
    try {
      ExtRecord e(bytes);
      ADD_FAILURE() << "decoded: " << ToHex(bytes);
    } catch (const DecodeError& e) {
      expected = e.what();
      offset = e.Offset();
    }
    try {
      r.Init(bytes);
      ADD_FAILURE() << "decoded: " << ToHex(bytes);
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.what(), expected);
      EXPECT_EQ(e.Offset(), offset);
    }
    EXPECT_EQ(r.names, std::vector<std::string>{"keep"});
    EXPECT_EQ(r.ints, std::vector<int64_t>{5});
  }
}
