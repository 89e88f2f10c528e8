/*
 * Drives JsonRecords with the registered test types and pins the exact text it writes, the
 * defaults it keeps and the messages it raises. Tests either fill a Record and send it through
 * ToJson and FromJson, or hand FromJson raw text. Member names and their order come from the
 * registrations in TestTypes.cpp, so a renamed or moved field there breaks the expected strings
 * here. FromJson has three outcomes that the tests keep apart: a filled record, an empty optional,
 * and a FormatError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Reflection/JsonRecords.h"
#include "Tests/Engine/Reflection/TestTypes.h"

using namespace Engine;
using namespace DataTests;

TEST(JsonRecords, WritesPublicFieldsCompactlyInDeclarationOrder) {
  Record r;
  r.a = -3;
  r.text = "q\"uote\n";
  r.f = 0.1f;
  r.numbers = {1, 2};
  r.entries = {Entry{"dev", true, Mode::Offline, 4}};
  // The string also covers fields the test never sets: flag, mode and position carry the defaults
  // of Record, and the unset maybe becomes null. Mode::Offline is written as its number 1. The
  // float 0.1f must come out as 0.1, not as the longer digits of its value widened to double.
  EXPECT_EQ(JsonRecords::ToJson(r),
            R"({"a":-3,"text":"q\"uote\n","f":0.1,"flag":true,"mode":1,"maybe":null,"numbers":[1,2],)"
            R"("entries":[{"Name":"dev","Enabled":true,"Mode":1,"Count":4}],"position":{"x":1,"y":2,"z":3}})");
}

TEST(JsonRecords, RoundTripsEveryKindItWrites) {
  Record r;
  r.a = 2147483647;
  r.text = "中文 text";
  // The float comparisons below are exact, so a writer that kept only six digits, giving 3.14159,
  // would fail here.
  r.f = 3.14159274f;
  r.flag = false;
  r.mode = Mode::Host;
  r.maybe = "set";
  r.numbers = {-1, 0, 1};
  r.entries = {Entry{"a", false, Mode::Editor, 1}, Entry{"b", true, Mode::Host, 2}};
  r.position = {-0.5f, 1e-7f, 12345.678f};
  std::optional<Record> back = JsonRecords::FromJson<Record>(JsonRecords::ToJson(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->a, r.a);
  EXPECT_EQ(back->text, r.text);
  EXPECT_EQ(back->f, r.f);
  EXPECT_EQ(back->flag, r.flag);
  EXPECT_EQ(back->mode, r.mode);
  EXPECT_EQ(back->maybe, r.maybe);
  EXPECT_EQ(back->numbers, r.numbers);
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_EQ(back->entries[1].Name, "b");
  EXPECT_EQ(back->entries[1].Mode, Mode::Host);
  EXPECT_EQ(back->position, r.position);
}

TEST(JsonRecords, MissingMembersKeepDefaultsAndUnknownOnesAreIgnored) {
  // The reader also takes an enum by its name, although the writer emits the number. The 99 for
  // hidden is dropped just like an unknown member.
  std::optional<Record> r = JsonRecords::FromJson<Record>(R"({"a":5,"unknown":[1,2],"hidden":99,"mode":"Host"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->a, 5);
  EXPECT_EQ(r->text, "default");
  EXPECT_EQ(r->f, 0.5f);
  EXPECT_EQ(r->mode, Mode::Host);
  EXPECT_EQ(r->hidden, 7);  // not public: neither written nor read
}

TEST(JsonRecords, EmptyTextAndNullGiveNoRecord) {
  // Blank text and a bare null yield an empty optional instead of an exception, so callers must
  // test the result before using it.
  EXPECT_FALSE(JsonRecords::FromJson<Record>(""));
  EXPECT_FALSE(JsonRecords::FromJson<Record>("  \n"));
  EXPECT_FALSE(JsonRecords::FromJson<Record>("null"));
}

TEST(JsonRecords, WrongKindsAndBrokenTextAreClearErrors) {
  struct Case {
    const char* json;
    // A fragment of the message, searched for as a substring, so the wording around it may change
    // freely.
    const char* expected;
  };
  // Nested failures carry a path, built from member names and list indexes, as in
  // entries[0].Count. The number 1e39 fits a double but exceeds the largest float, about 3.4e38,
  // so it parses and then fails on conversion, whereas 1e400 already fails in the parser.
  const Case cases[] = {
      {R"({"a":"five"})", "member 'a': expected a whole number, found a text"},
      {R"({"a":1.5})", "member 'a': expected a whole number, found a fractional number"},
      {R"({"a":3000000000})", "member 'a': the number is out of range"},
      {R"({"text":5})", "member 'text': expected a text, found a number"},
      {R"({"flag":"yes"})", "member 'flag': expected a boolean, found a text"},
      {R"({"mode":"Cloud"})", "member 'mode': 'Cloud' is not a value of DataTests.Mode"},
      {R"({"numbers":[1,"x"]})", "member 'numbers[1]': expected a whole number, found a text"},
      {R"({"entries":[{"Count":"many"}]})", "member 'entries[0].Count': expected a whole number, found a text"},
      {R"({"position":{"x":"left"}})", "member 'position.x': expected a number, found a text"},
      {R"([1,2])", "expected an object, found a list"},
      {R"({"a":)", "not valid JSON"},
      {R"({"a":1e400})", "not valid JSON"},  // beyond a double: the parser's own failure
      {R"({"f":1e39})", "member 'f': the number"},
      {R"({"position":{"y":-1e39}})", "member 'position.y': the number"},
  };
  for (const Case& c : cases) {
    try {
      (void)JsonRecords::FromJson<Record>(c.json);
      // Reached only when FromJson returns normally; without it, wrongly accepted text would pass
      // unnoticed.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.json << " -> " << e.what();
      // The record's type name must appear in parser failures as well as in member errors.
      EXPECT_NE(std::string(e.what()).find("DataTests.Record"), std::string::npos) << e.what();
    }
  }
}

// JSON has no text for a value that is not finite: it is written as null and
// read back as NaN, so whatever the writer wrote reads again.
TEST(JsonRecords, NonFiniteFloatsReadBackAsNaN) {
  Record r;
  // Infinity is not restored as infinity: it goes out as null too, so it comes back as NaN.
  r.f = std::numeric_limits<float>::infinity();
  r.position = {std::numeric_limits<float>::quiet_NaN(), 1, 2};
  const std::string json = JsonRecords::ToJson(r);
  std::optional<Record> back = JsonRecords::FromJson<Record>(json);
  ASSERT_TRUE(back) << json;
  EXPECT_TRUE(std::isnan(back->f)) << json;
  EXPECT_TRUE(std::isnan(back->position.x)) << json;
  EXPECT_EQ(back->position.y, 1);
}

TEST(JsonRecords, UnregisteredTypesAreRefused) {
  struct NotRegistered {
    int x = 0;
  };
  // A type without a registration raises an error and is not written as an empty object.
  EXPECT_THROW(JsonRecords::ToJson(NotRegistered{}), InvalidOperationError);
}
