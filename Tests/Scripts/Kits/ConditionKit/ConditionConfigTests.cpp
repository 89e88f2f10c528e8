/*
 * Checks two condition configs, one parsed from text of the form type:key=value,key=value and one
 * built from a list of integers. Both expose a type number and optional parameters. Input that
 * lacks its parameters altogether is logged and leaves type 0 with no parameters, whereas
 * malformed text throws and logs nothing. The fixture captures log messages so that the tests can
 * tell these two outcomes apart.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Scripts/Kits/ConditionKit/Config/ListConditionConfig.h"
#include "Scripts/Kits/ConditionKit/Config/StringConditionConfig.h"

using Kits::ConditionKit::Config::ListConditionConfig;
using Kits::ConditionKit::Config::StringConditionConfig;

namespace {

class ConditionConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Log::SetTerminalEnabled(false);
    Engine::Log::AddSink(m_Logs);
  }
  void TearDown() override { Engine::Log::RemoveSink(m_Logs); }
  // Created with the fixture, before SetUp runs, and kept as a member so that TearDown removes the
  // same sink that was added.
  std::shared_ptr<Engine::CaptureSink> m_Logs = std::make_shared<Engine::CaptureSink>();
};

using Map = std::map<int32_t, int32_t>;

}  // namespace

TEST_F(ConditionConfig, TextsGiveTheirTypeAndParameters) {
  struct Case {
    std::string text;
    int32_t type;
    Map parameters;
  };
  // The texts cover the grammar's tolerant side. The accepted white space includes tabs, line
  // breaks, vertical tabs and form feeds, but only around a number. Leading zeros stay decimal, so
  // 0010 is 10, and -0 is 0. Both ends of the 32-bit range are accepted.
  const Case cases[] = {
      {"3:1=10,2=20", 3, {{1, 10}, {2, 20}}},
      {"3:1=10,1=20", 3, {{1, 20}}},     // a repeated key keeps the last value
      {"3:1=10:2=20", 3, {{1, 10}}},     // parts after a second colon are ignored
      {"3:1=10=7", 3, {{1, 10}}},        // pieces after a second equals sign too
      {" 3 : +1 = -5 ", 3, {{1, -5}}},   // white space around numbers, signs
      {"\t-7\r\n:\v0=\f2147483647", -7, {{0, 2147483647}}},
      {"2147483647:-2147483648=-0", 2147483647, {{-2147483648, 0}}},
      {"007:01=0010", 7, {{1, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringConditionConfig config(c.text);
    EXPECT_EQ(config.Type(), c.type);
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(config.Parameters().has_value());
    EXPECT_EQ(*config.Parameters(), c.parameters);
  }
  EXPECT_EQ(m_Logs->Count(Engine::LogLevel::Error), 0u);
}

TEST_F(ConditionConfig, ATextWithoutAColonIsLoggedAndGivesNoParameters) {
  for (const char* text : {"7", ""}) {
    StringConditionConfig config{std::string(text)};
    EXPECT_EQ(config.Type(), 0);
    EXPECT_FALSE(config.Parameters().has_value());
  }
  // Exactly one message per text, in order.
  EXPECT_EQ(m_Logs->Messages(Engine::LogLevel::Error),
            (std::vector<std::string>{"Condition string must contain parameters.",
                                      "Condition string must contain parameters."}));
}

TEST_F(ConditionConfig, MalformedTextsRaiseDistinctErrors) {
  enum Kind { Format, Overflow, OutOfRange };
  struct Case {
    const char* text;
    Kind kind;
  };
  // Several rows have two possible faults and fix which one is reported. In 3:a the key is parsed
  // before the equals sign is looked for, so the format error comes first. In 3:1=2,5 the first
  // entry is complete, and the second has a valid key but no value part. The overflow rows for
  // type and key lie just one beyond the 32-bit limits.
  const Case cases[] = {
      {"3:", Format},                 // empty key
      {"3:1=10,", Format},            // empty entry
      {"3:1=", Format},               // empty value
      {"abc:1=2", Format},            // type of letters
      {":1=2", Format},               // empty type
      {"3:1=1 0", Format},            // white space inside a number
      {"3:+-1=2", Format},            // two signs
      {"3:1=0x10", Format},           // not decimal
      {"3:a", Format},                // a key that is not a number, before the missing '='
      {"99999999999x:1=2", Format},   // every character checked before the range
      {"3:1", OutOfRange},            // no equals sign after the key
      {"3:1=2,5", OutOfRange},
      {"2147483648:1=2", Overflow},
      {"3:-2147483649=1", Overflow},
      {"3:1=99999999999999999999", Overflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    switch (c.kind) {
      case Format: EXPECT_THROW(StringConditionConfig{std::string(c.text)}, Engine::FormatError); break;
      case Overflow: EXPECT_THROW(StringConditionConfig{std::string(c.text)}, Engine::OverflowError); break;
      case OutOfRange: EXPECT_THROW(StringConditionConfig{std::string(c.text)}, Engine::ArgumentOutOfRangeError); break;
    }
  }
  // An absent text throws, unlike a text without a colon, which is only logged.
  EXPECT_THROW(StringConditionConfig{std::nullopt}, Engine::ArgumentNullError);
  EXPECT_EQ(m_Logs->Count(Engine::LogLevel::Error), 0u);
}

TEST_F(ConditionConfig, ListsGiveTheirFirstElementAsTypeAndTheRestAsParameters) {
  // A named vector, so the test can check afterwards that taking off the first element did not
  // alter the caller's list.
  const std::vector<int32_t> input{4, 1, 2};
  ListConditionConfig config(input);
  EXPECT_EQ(config.Type(), 4);
  EXPECT_EQ(config.Parameters(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(input, (std::vector<int32_t>{4, 1, 2}));  // left as it was

  ListConditionConfig single(std::vector<int32_t>{4});
  EXPECT_EQ(single.Type(), 4);
  // A single element still gives parameters, present but empty; that differs from the missing
  // parameters of an empty or absent list.
  EXPECT_EQ(single.Parameters(), std::vector<int32_t>{});
  single.SetType(9);
  EXPECT_EQ(single.Type(), 9);
  EXPECT_EQ(m_Logs->Count(Engine::LogLevel::Error), 0u);

  ListConditionConfig empty(std::vector<int32_t>{});
  ListConditionConfig absent(std::nullopt);
  // Goes through pointers so that both configs are checked in place, without copying them.
  for (const ListConditionConfig* c : {&empty, &absent}) {
    EXPECT_EQ(c->Type(), 0);
    EXPECT_FALSE(c->Parameters().has_value());
  }
  EXPECT_EQ(m_Logs->Messages(Engine::LogLevel::Error),
            (std::vector<std::string>{"List Condition Config parameters cannot be null or empty.",
                                      "List Condition Config parameters cannot be null or empty."}));
}
