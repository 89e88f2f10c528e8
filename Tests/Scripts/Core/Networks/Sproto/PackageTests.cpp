/*
 * Checks how Package, a two-field message header, is encoded and decoded, with exact bytes where
 * the layout matters. Type and session each have a value and a separate presence flag; the flags
 * decide what encoding writes, and Init resets them before it reads. ExtRecord serves as a record
 * with more fields, both for skipping unknown ones and as a body that follows the header in one
 * packed message.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Sproto/DecodeError.h"
#include "Platform/Sproto/OutputStream.h"
#include "Platform/Sproto/Packing.h"
#include "Scripts/Core/Networks/Sproto/Package.h"
#include "Tests/Platform/Sproto/ExtRecord.h"
#include "Tests/Platform/Sproto/HexBytes.h"

using Game::Core::Networks::Sproto::Package;
using Platform::Sproto::DecodeError;
using Platform::Sproto::OutputStream;
using SprotoTest::ExtRecord;
using SprotoTest::Hex;
using SprotoTest::ToHex;

TEST(Package, ANewPackageHasNoFieldAndEncodesAnEmptyRecord) {
  EXPECT_EQ(Package::max_field_count, 2);
  Package p;
  EXPECT_FALSE(p.HasType());
  EXPECT_FALSE(p.HasSession());
  EXPECT_EQ(p.type(), 0);
  EXPECT_EQ(p.session(), 0);
  OutputStream stream;
  EXPECT_EQ(p.encode(stream), 2);
  EXPECT_EQ(ToHex(stream.ToVector()), "00 00");
}

TEST(Package, TypeZeroIsPresentAndWritten) {
  Package p;
  p.SetType(0);
  EXPECT_TRUE(p.HasType());
  // A small integer n is written inline as (n + 1) * 2, so type 0 becomes 02 00 after the field
  // count 01 00 and stays distinct from an absent field.
  EXPECT_EQ(ToHex(p.Encode()), "01 00 02 00");
  Package back(p.Encode());
  EXPECT_TRUE(back.HasType());
  EXPECT_EQ(back.type(), 0);
}

TEST(Package, ClearingPresenceKeepsValuesButStopsEncodingThem) {
  // Two fields: 10 00 is (7 + 1) * 2, so type is 7 inline; 00 00 sends session to the data part,
  // where an 8-byte little-endian chunk has 1 in its sixth byte, which is 2^40.
  Package p(Hex("02 00 10 00 00 00 08 00 00 00 00 00 00 00 00 01 00 00"));
  EXPECT_EQ(p.type(), 7);
  EXPECT_EQ(p.session(), int64_t{1} << 40);
  p.Clear();
  EXPECT_EQ(p.type(), 7);
  EXPECT_FALSE(p.HasType());
  EXPECT_FALSE(p.HasSession());
  EXPECT_EQ(ToHex(p.Encode()), "00 00");
  p.SetSession(3);
  // 01 00 skips the absent type, then 08 00 is (3 + 1) * 2.
  EXPECT_EQ(ToHex(p.Encode()), "02 00 01 00 08 00");
}

TEST(Package, AHeaderFromAWiderSchemaDecodesWithEveryUnknownFieldSkipped) {
  ExtRecord wide;
  wide.Type(9)
      .Session(-2)
      .Flag(1 << 20)
      .Note("note")
      .Ok(true)
      .Blob({0, 1})
      .Child(ExtRecord().Type(1).Names({"n"}))
      .Ints({1, int64_t{1} << 40})
      .Bools({true})
      .Names({"a", "b"})
      .Ratio(2.5)
      .Children({ExtRecord().Big(3)})
      .Ratios({1.5})
      .Big(-7);
  const std::vector<uint8_t> bytes = wide.Encode();
  Package p;
  // The returned count includes the skipped fields, so a caller can find what follows the record.
  EXPECT_EQ(p.Init(bytes), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(p.type(), 9);
  EXPECT_EQ(p.session(), -2);
}

TEST(Package, FieldsDecodedBeforeAFaultKeepTheirValues) {
  // type=7 inline, then session in a 2-byte chunk.
  Package p;
  p.SetSession(99);
  try {
    p.Init(Hex("02 00 10 00 00 00 02 00 00 00 01 00"));
    FAIL() << "decoded";
  } catch (const DecodeError& e) {
    // Offset 6 is where the data part starts: 2 bytes of field count plus two 2-byte fields.
    EXPECT_EQ(e.Offset(), 6u);
    EXPECT_NE(std::string(e.what()).find("integer field 1 of 2 bytes"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(p.HasType());
  EXPECT_EQ(p.type(), 7);
  EXPECT_FALSE(p.HasSession());  // Init cleared the flags; the old value stays stored
  EXPECT_EQ(p.session(), 99);
}

TEST(Package, ARequestAndItsResponseTravelPackedWithTheirBodies) {
  // Request: header (type 3, session 41) then a body; one packed message.
  Package header;
  header.SetType(3);
  header.SetSession(41);
  ExtRecord body;
  body.Note("hello").Ints({1, 2});
  OutputStream message;
  const int32_t headerBytes = header.encode(message);
  body.encode(message);
  const std::vector<uint8_t> wire = Platform::Sproto::Pack(message.Bytes());

  // The receiver unpacks, reads the header, then the body from its end
  // (the padding zeros after it are ignored).
  const std::vector<uint8_t> unpacked = Platform::Sproto::Unpack(wire);
  Package received;
  // Fatal on a mismatch because the body is read from this offset. It is 6 here: the field count,
  // 08 00 for type 3 and 54 00 for session 41.
  ASSERT_EQ(received.Init(unpacked), headerBytes);
  EXPECT_TRUE(received.HasType());
  EXPECT_EQ(received.type(), 3);
  EXPECT_EQ(received.session(), 41);
  ExtRecord receivedBody;
  receivedBody.Init(unpacked, static_cast<size_t>(headerBytes));
  EXPECT_EQ(receivedBody, body);

  // Response: session only; the same record object reads it through Init.
  Package response;
  response.SetSession(41);
  received.Init(Platform::Sproto::Unpack(Platform::Sproto::Pack(response.Encode())));
  EXPECT_FALSE(received.HasType());
  EXPECT_TRUE(received.HasSession());
  EXPECT_EQ(received.session(), 41);
}
