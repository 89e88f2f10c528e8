// The parsed tree: every kind of value, nesting, member order, repeated keys
// and the parser's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Json/Detail/FastReader.h"
#include "Engine/Json/JsonDocument.h"

using namespace Engine;

// One document holds every kind of value, so lookup, conversion and order are checked on the same
// tree. A conversion fails in two ways: a number that does not fit gives nullopt, while a value of
// the wrong kind throws FormatError.
TEST(JsonDocument, NestedValuesOfEveryKindKeepTheirOrderAndValues) {
  JsonDocument doc = JsonDocument::Parse(
      R"({"z":null,"b":true,"i":-7,"u":18446744073709551615,"f":2.5,"t":"a text longer than sixteen bytes",)"
      R"("l":[1,[2,3],{"k":"v"}],"e":{},"n":[]})");
  JsonNode root = doc.Root();
  ASSERT_TRUE(root.IsObject());
  ASSERT_EQ(root.Size(), 9u);
  const char* names[] = {"z", "b", "i", "u", "f", "t", "l", "e", "n"};
  // Members come back in the order they were written, not sorted by name.
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(root.MemberName(i), names[i]);
  EXPECT_TRUE(root.Find("z")->IsNull());
  EXPECT_TRUE(root.Find("b")->AsBool());
  EXPECT_EQ(root.Find("i")->AsInt64(), -7);
  // The value is 2^64 - 1, so it is still an integer but has no signed form.
  EXPECT_EQ(root.Find("u")->AsInt64(), std::nullopt);  // beyond a signed 64-bit value
  EXPECT_TRUE(root.Find("u")->IsInteger());
  EXPECT_DOUBLE_EQ(root.Find("f")->AsDouble(), 2.5);
  // An integer can be read as a double; the kinds need not match exactly for numbers.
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
  // The second "a" overwrites the value 1 in place, so the size stays 2 and "b" stays at index 1.
  EXPECT_EQ(root.MemberValue(0).AsInt64(), 3);
  EXPECT_EQ(root.MemberName(1), "b");
}

TEST(JsonDocument, TheTreeOutlivesAMoveOfItsDocument) {
  JsonDocument first = JsonDocument::Parse(R"(["x"])");
  JsonDocument moved = std::move(first);
  // The root is asked for again from the new owner; no node taken from the first document is used.
  EXPECT_EQ(moved.Root().At(0).AsText(), "x");
}

TEST(JsonDocument, TextThatIsNotJsonNamesTheParsersPlace) {
  // In turn: no text at all, an object cut short, a trailing comma, and a number too large for a
  // double.
  for (const char* text : {"", "{\"a\":", "[1,]", "1e999"}) {
    try {
      JsonDocument::Parse(text);
      ADD_FAILURE() << text;
    } catch (const FormatError& e) {
      // A result of 0 from rfind with start 0 means the message begins with this prefix.
      EXPECT_EQ(std::string(e.what()).rfind("not valid JSON: ", 0), 0u) << e.what();
      // The JSON library's own exception tag must not show in the message.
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
  // Declared outside the block so that it outlives doc, whose tree is gone when the checks run.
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
  // A default node stands for null and can be copied like any other.
  EXPECT_TRUE(JsonDocument::Copy(JsonNode()).Root().IsNull());
}

namespace {

// The same tree: kinds, values, member names and order.
bool Same(const JsonNode& a, const JsonNode& b) {
  if (a.GetKind() != b.GetKind()) return false;
  switch (a.GetKind()) {
    case JsonNode::Kind::Null: return true;
    case JsonNode::Kind::Boolean: return a.AsBool() == b.AsBool();
    case JsonNode::Kind::Integer: return a.AsInt64() == b.AsInt64() && a.AsDouble() == b.AsDouble();
    case JsonNode::Kind::Float:
      return std::signbit(a.AsDouble()) == std::signbit(b.AsDouble()) && a.AsDouble() == b.AsDouble();
    case JsonNode::Kind::Text: return a.AsText() == b.AsText();
    case JsonNode::Kind::List:
    case JsonNode::Kind::Object:
      if (a.Size() != b.Size()) return false;
      for (size_t i = 0; i < a.Size(); ++i) {
        if (a.IsObject() ? a.MemberName(i) != b.MemberName(i) || !Same(a.MemberValue(i), b.MemberValue(i))
                         : !Same(a.At(i), b.At(i)))
          return false;
      }
      return true;
  }
  return false;
}

// What one road makes of a text: its tree, or its error; and, streamed by
// "objects", what the reader was handed.
struct Outcome {
  std::optional<JsonDocument> doc;
  std::string error;
  std::optional<JsonDocument> rest;
  std::string streamError;
  std::vector<std::string> seen;
};

Outcome Read(const std::string& text, bool fast) {
  Detail::SetFastJsonReader(fast);
  Outcome out;
  try {
    out.doc = JsonDocument::Parse(text);
  } catch (const FormatError& e) {
    out.error = e.what();
  }
  Recorder recorder;
  try {
    out.rest = JsonDocument::Parse(text, "objects", recorder);
  } catch (const FormatError& e) {
    out.streamError = e.what();
  }
  out.seen = recorder.seen;
  Detail::SetFastJsonReader(true);
  return out;
}

std::string Printable(const std::string& text) {
  std::string s;
  for (char c : text.substr(0, 60)) {
    const auto u = static_cast<unsigned char>(c);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", u);
    s += u >= 0x20 && u < 0x7f ? std::string(1, c) : std::string(hex);
  }
  return s;
}

}  // namespace

// The fast reader (simdjson, in pieces) and the reference reader take and
// refuse the same texts, with the same trees, messages and streamed
// elements; where the fast one cannot decide, the reference one answers.
TEST(JsonDocument, TheFastReaderAndTheReferenceReaderAgreeOnEveryText) {
  const std::string deep300 = std::string(300, '[') + std::string(300, ']');
  const std::string deep100 = std::string(100, '[') + "1" + std::string(100, ']');
  std::string bigList = "{\"objects\":[{\"id\":1}],\"l\":[";  // over the piece size: read child by child
  for (int i = 0; i < 60000; ++i) bigList += (i ? "," : "") + std::to_string(i * 7) + ".5";
  bigList += "],\"m\":{\"a\":1,\"a\":[2]}}";
  const std::string bigText = "[\"" + std::string(300000, 'x') + "\"]";  // a single value over the piece size
  std::string bigElement = "{\"objects\":[{\"id\":1,\"l\":[";
  for (int i = 0; i < 60000; ++i) bigElement += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  bigElement += "]},\n{\"id\":2}]}";
  // Escaped quotes and backslashes, brackets and '|' inside texts, at every place of a 64-byte block.
  std::string escapes = "{\"objects\":[";
  for (int i = 0; i < 140; ++i) {
    escapes += std::string(i ? ",\n" : "") + "{\"id\":" + std::to_string(i) + ",\"t\":\"" + std::string(static_cast<size_t>(i), 'x') +
               "\\\"]}\\\\[|\\u005d\",\"l\":[{},\"\\\\\"]}";
  }
  escapes += "]}";
  const std::string cases[] = {
      // Repeated keys, at the root, inside pieces, inside a streamed element.
      R"({"a":1,"a":2,"b":{"x":1,"x":[2],"y":3,"x":null}})", R"({"objects":[{"id":1,"id":2,"n":"a","n":"b"}]})",
      // Numbers: 64-bit limits and beyond, signs, exponents, range.
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890", "[1e400]", "[-1e400]", "[1e-400]", "-0", "-0.0", "0.1e1", "1E+2", "[1.7976931348623157e308]",
      "[4.9e-324]", "[0.30000000000000004441]", "01", "1.", ".5", "+1", "0x10", "-", "[1e]", "NaN", "[Infinity]",
      // Texts: escapes, surrogates, control characters, UTF-8.
      R"(["\ud800"])", R"(["\udc00"])", R"(["\ud83d\ude00"])", R"(["\ud800\u0041"])", R"(["\u0000", "\/\b\f\n\r\t"])",
      R"(["\x"])", "[\"\x01\"]", "[\"\x1f\"]", "[\"\x7f\"]", "[\"\xff\"]", "[\"\xed\xa0\x80\"]", "[\"\xc0\x80\"]",
      "[\"\xf4\x90\x80\x80\"]", "[\"\xe2\x82\"]", "[\"\xf0\x9f\x98\x80\"]", "\xff", "[\"\t\"]",
      // Structure: trailing content, commas, empty texts, spaces.
      "", "   ", "{} x", "{}}", "[1,]", R"({"a":1,})", "[1 2]", R"({"a" 1})", R"({"a":})", R"({1:2})", "[", "]", "{} ",
      "\f1", "\v[]", "[1\r\n,\t2]", " \n {\"objects\" : [ 1 , 2 ] } \n",
      // A byte-order mark, NUL bytes.
      "\xEF\xBB\xBF{}", "\xEF\xBB\xBF", std::string("{}\0", 3), std::string("{}\0x", 4), std::string("[1,\0 2]", 7),
      std::string("[\"a\0b\"]", 7), std::string("{\"objects\":[1]}\0[", 17),
      // Nesting beyond what a piece takes; literals.
      deep300, deep100, "tru", "nul", "True", "[true,false,null]",
      // Streamed lists: lines (a number reads one character further), faults after elements were handed over, a
      // value the fast reader leaves to the reference one after elements were handed over, repeated lists.
      "{\"objects\":[1\n,2\n\n,\"t\"\n,{\"id\":\n3}],\"document\":\"scene\"}",
      R"({"objects":[{"id":1},{"id":}]})", R"({"objects":[{"id":1},{"id":18446744073709551616},{"id":3}]})",
      R"({"objects":[{"id":1}],"objects":[{"id":2},{"id":2e999}]})", R"({"objects":[{"id":1}],"x":[1,]})",
      R"({"a":{"objects":[1]},"objects":{"id":1},"objects":[{"id":5}]})", R"({"objects":[]})", R"({"objects":[,]})",
      R"({"objects":[{"id":1}]  )", R"({"objects":[{"id":1}]})" "\xEF\xBB\xBF", R"(["objects",[{"id":1}]])",
      // Texts over the piece size.
      bigList, bigText, bigElement, bigList.substr(0, bigList.size() - 1), escapes, escapes.substr(0, escapes.size() - 5),
      escapes.substr(0, escapes.size() - 40),
  };
  for (const std::string& text : cases) {
    const Outcome fast = Read(text, true);
    const Outcome reference = Read(text, false);
    SCOPED_TRACE(Printable(text));
    EXPECT_EQ(fast.error, reference.error);
    ASSERT_EQ(fast.doc.has_value(), reference.doc.has_value());
    if (fast.doc) EXPECT_TRUE(Same(fast.doc->Root(), reference.doc->Root()));
    EXPECT_EQ(fast.streamError, reference.streamError);
    EXPECT_EQ(fast.seen, reference.seen);
    ASSERT_EQ(fast.rest.has_value(), reference.rest.has_value());
    if (fast.rest) EXPECT_TRUE(Same(fast.rest->Root(), reference.rest->Root()));
  }
}
