// Every byte vector made by the format's reference implementation
// (Data/sproto-vectors.tsv: records and packed messages, with what a decoder
// gives for each) is checked both ways: what we encode and pack is exactly
// those bytes, and what we decode and unpack from them is what the table
// says. Vector q1 is left out of the table walk: the reference accepts it only
// through a 32-bit wrap in its bounds check; we refuse it (tested below).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Sproto/DecodeError.h"
#include "Platform/Sproto/Packing.h"
#include "Scripts/Core/Networks/Sproto/Package.h"
#include "Tests/Platform/Sproto/ExtRecord.h"
#include "Tests/Platform/Sproto/HexBytes.h"

using Game::Core::Networks::Sproto::Package;
using Platform::Sproto::DecodeError;
using Platform::Sproto::Pack;
using Platform::Sproto::Unpack;
using SprotoTest::ExtRecord;
using SprotoTest::Hex;
using SprotoTest::ToHex;

namespace {

struct Vector {
  std::string id, schema, hex, packed, decoded, pdecoded;
};

std::vector<Vector> LoadVectors() {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "Data" / "sproto-vectors.tsv";
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << path;
  std::vector<Vector> vectors;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream fields(line);
    for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
    if (cols.size() < 7) continue;
    vectors.push_back({cols[0], cols[1], cols[3], cols[4], cols[5], cols[6]});
  }
  return vectors;
}

// "type=7 session=absent consumed=6 size=19" -> values by name.
std::map<std::string, std::string> Outcome(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  for (std::string item; in >> item;) {
    const size_t eq = item.find('=');
    values[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return values;
}

std::string Field(bool present, int64_t value) { return present ? std::to_string(value) : "absent"; }

// Decodes `bytes` as a Package and checks it against the table's outcome.
void CheckDecode(const std::vector<uint8_t>& bytes, const std::string& expected) {
  auto want = Outcome(expected);
  if (want.count("error")) {
    EXPECT_THROW(Package{bytes}, DecodeError);
    Package p;
    EXPECT_THROW(p.Init(bytes), DecodeError);
    return;
  }
  Package p;
  const int32_t consumed = p.Init(bytes);
  EXPECT_EQ(Field(p.HasType(), p.type()), want["type"]);
  EXPECT_EQ(Field(p.HasSession(), p.session()), want["session"]);
  EXPECT_EQ(std::to_string(consumed), want["consumed"]);
  EXPECT_EQ(std::to_string(bytes.size()), want["size"]);
  Package constructed(bytes);
  EXPECT_EQ(Field(constructed.HasType(), constructed.type()), want["type"]);
  EXPECT_EQ(Field(constructed.HasSession(), constructed.session()), want["session"]);
}

// The values of the vectors made with the wider schema (see ExtRecord.h).
std::map<std::string, ExtRecord> ExtValues() {
  std::map<std::string, ExtRecord> v;
  v["e"].Type(5).Note("abc");
  v["h2"].Type(7).Flag(1);
  v["s1"].Type(1).Ok(true);
  v["s2"].Session(9).Ok(false);
  v["s3"].Type(2).Blob({0, 1, 2});
  v["s4"].Type(3).Child(ExtRecord().Type(4).Session(5));
  v["s5"].Type(1).Ints({1, 2, 3});
  v["s6"].Type(1).Ints({1, int64_t{1} << 32});
  v["s7"].Type(1).Ints({});
  v["s8"].Session(2).Bools({true, false, true});
  v["s9"].Type(1).Names({"a", "bc"});
  v["s10"].Type(1).Ratio(0.5);
  v["s11"].Big(42);
  v["s12"].Type(6).Session(7).Flag(8).Note("x").Ok(true).Big(-1);
  return v;
}

}  // namespace

TEST(PackageVectors, EveryVectorEncodesPacksDecodesAndUnpacksAsTheReferenceDoes) {
  const std::vector<Vector> vectors = LoadVectors();
  ASSERT_EQ(vectors.size(), 60u);
  std::map<std::string, ExtRecord> ext = ExtValues();
  size_t encoded = 0;
  for (const Vector& v : vectors) {
    if (v.id == "q1") continue;
    SCOPED_TRACE("vector " + v.id);
    const bool hasRecord = v.hex != "n/a";
    const std::vector<uint8_t> bytes = hasRecord ? Hex(v.hex) : std::vector<uint8_t>{};
    if (hasRecord && v.packed != "n/a") {
      EXPECT_EQ(ToHex(Pack(bytes)), ToHex(Hex(v.packed)));
    }

    if (v.decoded != "n/a") {
      CheckDecode(bytes, v.decoded);
      auto want = Outcome(v.decoded);
      // Records the Lua binding wrote from a .package: encode them from their values.
      if (v.schema == "package" && !want.count("error")) {
        Package p;
        if (want["type"] != "absent") p.SetType(std::stoll(want["type"]));
        if (want["session"] != "absent") p.SetSession(std::stoll(want["session"]));
        EXPECT_EQ(ToHex(p.Encode()), v.hex);
        ++encoded;
      }
    }
    if (v.schema == "package_ext") {
      ASSERT_TRUE(ext.count(v.id));
      EXPECT_EQ(ToHex(ext[v.id].Encode()), v.hex);
      EXPECT_EQ(ExtRecord(bytes), ext[v.id]);
      ++encoded;
    }

    if (v.pdecoded != "n/a") {
      const std::vector<uint8_t> packed = Hex(v.packed);
      if (v.pdecoded == "error=unpack") {
        EXPECT_THROW(Unpack(packed), DecodeError);
      } else {
        CheckDecode(Unpack(packed), v.pdecoded);
      }
    } else if (v.schema == "pack") {
      std::vector<uint8_t> padded = bytes;
      padded.resize((padded.size() + 7) / 8 * 8, 0);
      EXPECT_EQ(Unpack(Hex(v.packed)), padded);
    }
  }
  EXPECT_EQ(encoded, 33u);  // 19 header vectors and 14 of the wider schema
}

TEST(PackageVectors, ALengthThatWrapsInThirtyTwoBitsIsRefused) {
  // q1: tag 2 announces ffffffff bytes; 4 + that wraps to 3 in 32 bits.
  try {
    Package p(Hex("02 00 03 00 00 00 ff ff ff ff"));
    FAIL() << "decoded";
  } catch (const DecodeError& e) {
    EXPECT_EQ(e.Offset(), 6u);
  }
}
