// The parsed tree: every kind of value, nesting, member order, repeated keys
// and the parser's errors.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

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

TEST(JsonDocument, AParseErrorGivesThePlaceAndTheReasonButNoExcerptOfTheText) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"{\"k\":\"SECRET\x01TAIL\"}", "control character"},
      {"{\"k\":\"SECRET\\qTAIL\"}", "forbidden character after backslash"},
      {"{\"k\":\"SECRET\\u12TAIL\"}", "must be followed by 4 hex digits"},
      {"{\"k\":\"SECRET\xffTAIL\"}", "ill-formed UTF-8 byte"},
      {"{\"k\":SECRET}", "invalid literal"},
      {"[\"SECRET'\x02\"]", "control character"},
      {"[1e999]", "number overflow"},
  };
  for (const Case& c : cases) {
    try {
      JsonDocument::Parse(c.text);
      ADD_FAILURE() << c.text;
    } catch (const FormatError& e) {
      const std::string message = e.what();
      if (c.text != "[1e999]") EXPECT_NE(message.find("at line 1, column "), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      for (const char* part : {"SEC", "TAIL", "1e999", "last read"})
        EXPECT_EQ(message.find(part), std::string::npos) << message;
    }
  }
}

namespace {

// Records what a streamed parse hands over: "begin" per list, then each
// element written back as text, with "@line" where it starts.
class Recorder final : public JsonDocument::ListReader {
 public:
  std::vector<std::string> seen;
  void Begin() override { seen.push_back("begin"); }
  void Element(size_t index, JsonNode element, size_t line) override {
    std::string s = std::to_string(index) + ":";
    if (element.IsObject()) s += std::string(element.MemberName(0)) + "=" + std::to_string(*element.MemberValue(0).AsInt64());
    else if (element.IsList()) s += "list of " + std::to_string(element.Size());
    else s += element.KindName();
    seen.push_back(s + "@" + std::to_string(line));
  }
};

}  // namespace

TEST(JsonDocument, AStreamedListHandsOverEachElementAndReadsAsEmptyInTheDocument) {
  struct Case {
    const char* text;
    std::vector<std::string> seen;
    size_t rootSize;
  };
  const Case cases[] = {
      {R"({"a":{"objects":[1]},"objects":[{"id":1},[2,3],"t",{"id":4}],"z":[5]})",
       {"begin", "0:id=1@1", "1:list of 2@1", "2:a text@1", "3:id=4@1"}, 3},
      // A repeated member starts again; the last list is its value.
      {R"({"objects":[{"id":1}],"objects":[],"objects":[{"id":2}]})", {"begin", "0:id=1@1", "begin", "begin", "0:id=2@1"}, 1},
      // Each element comes with the line it starts on.
      {"{\"objects\":[\n{\"id\":1},\n\n  \"t\",\n[\n2],{\"id\":\n3}],\n\"objects\":[\n{\"id\":4}]}",
       {"begin", "0:id=1@2", "1:a text@4", "2:list of 1@5", "3:id=3@6", "begin", "0:id=4@9"}, 1},
      // Only a list value of the root object is streamed.
      {R"(["objects",[1,2]])", {}, 2},
      {R"({"objects":{"id":1}})", {}, 1},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    JsonDocument doc = JsonDocument::Parse(c.text, "objects", recorder);
    EXPECT_EQ(recorder.seen, c.seen) << c.text;
    EXPECT_EQ(doc.Root().Size(), c.rootSize) << c.text;
    if (auto objects = doc.Root().IsObject() ? doc.Root().Find("objects") : std::nullopt; objects && objects->IsList()) {
      EXPECT_EQ(objects->Size(), 0u) << c.text;
    }
  }
  // The rest of the document is kept whole.
  Recorder recorder;
  JsonDocument doc = JsonDocument::Parse(R"({"objects":[{"id":1}],"z":{"k":[5,"v"]}})", "objects", recorder);
  EXPECT_EQ(doc.Root().Find("z")->Find("k")->At(1).AsText(), "v");
}

TEST(JsonDocument, AStreamedParseStopsAtTheReadersExceptionAndAtTextThatIsNotJson) {
  class Refuser final : public JsonDocument::ListReader {
   public:
    int elements = 0;
    void Begin() override {}
    void Element(size_t index, JsonNode, size_t) override {
      ++elements;
      if (index == 1) throw std::runtime_error("refused");
    }
  };
  Refuser refuser;
  EXPECT_THROW(JsonDocument::Parse(R"({"objects":[1,2,3]})", "objects", refuser), std::runtime_error);
  EXPECT_EQ(refuser.elements, 2);
  Refuser second;
  EXPECT_THROW(JsonDocument::Parse(R"({"objects":[1,{"a":}]})", "objects", second), FormatError);
  EXPECT_EQ(second.elements, 1);
}

TEST(JsonDocument, ACopyOfASubtreeOutlivesItsDocument) {
  JsonDocument copy;
  {
    JsonDocument doc = JsonDocument::Parse(R"({"a":{"l":[1,{"t":"a text longer than sixteen bytes"}],"n":null,"f":0.5}})");
    copy = JsonDocument::Copy(*doc.Root().Find("a"));
  }
  JsonNode a = copy.Root();
  ASSERT_EQ(a.Size(), 3u);
  EXPECT_EQ(a.MemberName(2), "f");
  EXPECT_EQ(a.Find("l")->At(0).AsInt64(), 1);
  EXPECT_EQ(a.Find("l")->At(1).Find("t")->AsText(), "a text longer than sixteen bytes");
  EXPECT_TRUE(a.Find("n")->IsNull());
  EXPECT_DOUBLE_EQ(a.Find("f")->AsDouble(), 0.5);
  EXPECT_TRUE(JsonDocument::Copy(JsonNode()).Root().IsNull());
}
