// Texts with every kind of byte string go out through the JSON writer and
// come back through the reader: in documents, records and the preferences
// file. Ill-formed UTF-8 is written as U+FFFD (one per maximal ill-formed
// part), so nothing the engine writes is refused when it reads it back.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Assets/Documents.h"
#include "Engine/Assets/Preferences.h"
#include "Engine/Json/JsonDocument.h"
#include "Engine/Json/JsonWriter.h"
#include "Engine/Reflection/JsonRecords.h"
#include "Tests/Engine/Reflection/TestTypes.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

using namespace Engine;

namespace {

// A macro rather than a constant, so the compiler can join it to neighbouring literals, as in
// "vol" FFFD "ume".
#define FFFD "\xEF\xBF\xBD"

// One input and the text expected after a trip through the writer; the two are equal exactly when
// the input is well-formed.
struct Case {
  const char* what;
  // A std::string, since one case contains a zero byte that would end a C string early.
  std::string bytes;
  std::string read;  // what every reader gets back
};

// The number of replacements follows from how far each sequence could still have been valid. E4 B8
// is a proper start of a three-byte form, so cut short it yields one. F4 allows a second byte only
// up to 8F, so in F4 90 80 80 the F4 fails alone and the other three bytes are stray
// continuations, giving four. After a failure decoding resumes at the offending byte, which is how
// E4 E4 B8 AD still delivers its good character.
const Case kCases[] = {
    {"empty", "", ""},
    {"ASCII with controls and quotes", std::string("a\"b\\c\n\t\x01\0z", 10), std::string("a\"b\\c\n\t\x01\0z", 10)},
    {"two, three and four byte forms", "\xC3\xA9 中文 \xF0\x9F\x8E\xB5", "\xC3\xA9 中文 \xF0\x9F\x8E\xB5"},
    {"the largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"a stray byte", "vol\xFF" "ume", "vol" FFFD "ume"},
    {"a lone continuation byte", "\x80", FFFD},
    {"a sequence cut short at the end", "ab\xE4\xB8", "ab" FFFD},
    {"a sequence cut short by ASCII", "\xE4\xB8" "x", FFFD "x"},
    {"an overlong slash", "\xC0\xAF", FFFD FFFD},
    {"an overlong three-byte form", "\xE0\x80\xAF", FFFD FFFD FFFD},
    {"an encoded surrogate", "\xED\xA0\x80", FFFD FFFD FFFD},
    {"above U+10FFFF", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
    {"a byte that never starts a sequence", "\xF5\xFE", FFFD FFFD},
    {"a good sequence after a bad one", "\xE4\xE4\xB8\xAD", FFFD "中"},
    {"Latin-1 text", "caf\xE9 cr\xE8me", "caf" FFFD " cr" FFFD "me"},
};

class Utf8RoundTrip : public TestSupport::EngineFixture {};

}  // namespace

TEST_F(Utf8RoundTrip, TheWriterWritesOnlyWhatTheReaderReads) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Validity is derived from the table: a case counts as valid when reading gives back the same
    // bytes.
    EXPECT_EQ(JsonWriter::IsValidUtf8(c.bytes), c.bytes == c.read);
    EXPECT_EQ(JsonWriter::ToValidUtf8(c.bytes), c.read);
    JsonWriter w;
    w.BeginObject();
    // The same bytes serve as key and as value, so both ways of writing a string are covered.
    w.Key(c.bytes);
    w.String(c.bytes);
    w.EndObject();
    JsonDocument doc;
    // The writer's output goes straight to the parser; an exception here means the two disagree
    // about what is valid.
    ASSERT_NO_THROW(doc = JsonDocument::Parse(w.Text())) << w.Text();
    ASSERT_EQ(doc.Root().Size(), 1u);
    EXPECT_EQ(doc.Root().MemberName(0), c.read);
    EXPECT_EQ(doc.Root().MemberValue(0).AsText(), c.read);
  }
}

TEST_F(Utf8RoundTrip, RecordsAndDataAssetsReadBackWhatTheyWrote) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    DataTests::Record record;
    record.text = c.bytes;
    record.maybe = c.bytes;
    // Fills only Name; the other members of the entry keep their defaults.
    record.entries.push_back({c.bytes});
    std::optional<DataTests::Record> back;
    ASSERT_NO_THROW(back = JsonRecords::FromJson<DataTests::Record>(JsonRecords::ToJson(record)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, c.read);
    EXPECT_EQ(back->maybe, c.read);
    ASSERT_EQ(back->entries.size(), 1u);
    EXPECT_EQ(back->entries[0].Name, c.read);

    // An empty set of fields is a short way to obtain a live Settings object with its defaults.
    auto settings = Documents::ReadDataAsset(R"({"document":"asset","type":"DataTests.Settings","fields":{}})",
                                             "Settings")
                        .As<DataTests::Settings>();
    ASSERT_TRUE(settings);
    settings->version = c.bytes;
    settings->entries.push_back({c.bytes});
    Ref<DataAsset> again;
    // Writes the changed asset and reads it as a second object, so the checks below cannot see the
    // first one's values.
    ASSERT_NO_THROW(again = Documents::ReadDataAsset(Documents::WriteDataAsset(*settings), "Again"));
    EXPECT_EQ(again.As<DataTests::Settings>()->version, c.read);
    EXPECT_EQ(again.As<DataTests::Settings>()->entries.at(0).Name, c.read);
  }
}

TEST_F(Utf8RoundTrip, PreferencesKeepEveryKeyAcrossARestart) {
  TestSupport::TempDir dir;
  // Must come before the first Set call, so that the values land in the temporary folder.
  Preferences::SetFolder(dir.Path());
  Preferences::SetFloat("BGMVol", 0.25f);
  int n = 0;
  for (const Case& c : kCases) {
    Preferences::SetString("text" + std::to_string(n), c.bytes);
    // The number keeps keys distinct after repair. The overlong three-byte form and the encoded
    // surrogate both become three replacement characters, and without the 9 and 10 in front the
    // second would overwrite the first.
    Preferences::SetInt("key" + std::to_string(n) + " " + c.bytes, n);
    ++n;
  }
  // Before and after a restart (a new folder setting reads the file anew),
  // every key reads the same, under its raw bytes as under its stored form.
  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart ? "after the restart" : "before the restart");
    n = 0;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Preferences::GetString("text" + std::to_string(n)), c.read);
      // No stored value is negative, so a result of -1 can only mean that the key was not found.
      EXPECT_EQ(Preferences::GetInt("key" + std::to_string(n) + " " + c.bytes, -1), n);
      EXPECT_EQ(Preferences::GetInt("key" + std::to_string(n) + " " + c.read, -1), n);
      ++n;
    }
    // The fallback differs from the stored 0.25, so a lost entry would show.
    EXPECT_EQ(Preferences::GetFloat("BGMVol", 1.0f), 0.25f);
    Preferences::Save();
    Preferences::SetFolder(dir.Path());
  }
  // Replacing ill-formed bytes is silent: neither saving nor loading may log a warning or an
  // error.
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);
  EXPECT_EQ(Logs().Count(LogLevel::Warning), 0u);
}
