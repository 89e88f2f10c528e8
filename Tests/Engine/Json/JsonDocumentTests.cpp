// The parsed tree: every kind of value, nesting, member order, repeated keys
// and the parser's errors.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Core/Errors.h"
#include "Engine/Json/JsonDocument.h"

using namespace Engine;

TEST(JsonDocument, NestedValuesOfEveryKindKeepTheirOrderAndValues) {
  JsonDocument doc = JsonDocument::Parse(
      R"({"z":null,"b":true,"i":-7,"u":18446744073709551615,"f":2.5,"t":"a text longer than sixteen bytes",)"
      R"("l":[1,[2,3],{"k":"v"}],"e":{},"n":[]})");
  JsonNode root = doc.Root();
  ASSERT_TRUE(root.IsObject());
  ASSERT_EQ(root.Size(), 9u);
  const char* names[] = {"z", "b", "i", "u", "f", "t", "l", "e", "n"};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(root.MemberName(i), names[i]);
  EXPECT_TRUE(root.Find("z")->IsNull());
  EXPECT_TRUE(root.Find("b")->AsBool());
  EXPECT_EQ(root.Find("i")->AsInt64(), -7);
  EXPECT_EQ(root.Find("u")->AsInt64(), std::nullopt);  // beyond a signed 64-bit value
  EXPECT_TRUE(root.Find("u")->IsInteger());
  EXPECT_DOUBLE_EQ(root.Find("f")->AsDouble(), 2.5);
  EXPECT_DOUBLE_EQ(root.Find("i")->AsDouble(), -7.0);
  EXPECT_EQ(root.Find("t")->AsText(), "a text longer than sixteen bytes");
  JsonNode list = *root.Find("l");
  ASSERT_EQ(list.Size(), 3u);
  EXPECT_EQ(list.At(0).AsInt64(), 1);
  EXPECT_EQ(list.At(1).At(1).AsInt64(), 3);
  EXPECT_EQ(list.At(2).Find("k")->AsText(), "v");
  EXPECT_THROW(list.At(3), std::out_of_range);
  EXPECT_EQ(root.Find("e")->Size(), 0u);
  EXPECT_EQ(root.Find("n")->Size(), 0u);
  EXPECT_FALSE(root.Find("missing"));
  EXPECT_THROW(root.Find("t")->AsInt64(), FormatError);
}

TEST(JsonDocument, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  JsonDocument doc = JsonDocument::Parse(R"({"a":1,"b":2,"a":3})");
  JsonNode root = doc.Root();
  ASSERT_EQ(root.Size(), 2u);
  EXPECT_EQ(root.MemberName(0), "a");
  EXPECT_EQ(root.MemberValue(0).AsInt64(), 3);
  EXPECT_EQ(root.MemberName(1), "b");
}

TEST(JsonDocument, TheTreeOutlivesAMoveOfItsDocument) {
  JsonDocument first = JsonDocument::Parse(R"(["x"])");
  JsonDocument moved = std::move(first);
  EXPECT_EQ(moved.Root().At(0).AsText(), "x");
}

TEST(JsonDocument, TextThatIsNotJsonNamesTheParsersPlace) {
  for (const char* text : {"", "{\"a\":", "[1,]", "1e999"}) {
    try {
      JsonDocument::Parse(text);
      ADD_FAILURE() << text;
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("not valid JSON: ", 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).find("[json.exception"), std::string::npos) << e.what();
    }
  }
}
