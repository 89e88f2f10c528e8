// The skeleton document reader against large and hostile documents: a
// skeleton of 40,000 bones, every limit of FORMAT.md just passed, numbers out
// of range for their field, and nesting past the limit. Each refusal names
// the source and the field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Platform/Skeleton/SkeletonData.h"

using Platform::Skeleton::SkeletonData;

namespace {

// `count` copies of `item` (each "#" in it replaced by the index), comma
// separated.
std::string Repeat(size_t count, const std::string& item) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    // The comma goes before each item but the first, so a count of zero gives an empty text and
    // one item has no comma.
    if (i) out += ',';
    const std::string index = std::to_string(i);
    // Calls can be nested: the inner one has replaced its own marks before the outer one sees the
    // text, so an outer mark must stand outside the inner call.
    for (char c : item) {
      if (c == '#') out += index;
      else out += c;
    }
  }
  return out;
}

// Bones b0..b<count-1>, each the child of the one before.
std::string Chain(size_t count) {
  // The first bone has no parent and is written even for a count of zero. Each parent stands
  // before its child, which the reader requires.
  std::string bones = R"({"name":"b0"})";
  for (size_t i = 1; i < count; ++i)
    bones += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b)" + std::to_string(i - 1) + R"(","x":1})";
  return bones;
}

// The message of the FormatError that parsing `json` as "hostile" raises.
std::string Refusal(const std::string& json) {
  // Catches only FormatError, so another exception leaves the helper and fails the test. The text
  // returned when nothing is thrown contains none of the expected messages, so a document wrongly
  // accepted fails the comparison too.
  try {
    SkeletonData::Parse(json, "hostile");
  } catch (const Engine::FormatError& e) {
    return e.what();
  }
  return "(parsed without error)";
}

}  // namespace

TEST(SkeletonData, ReadsFortyThousandBonesWithTheirTimelines) {
  constexpr size_t kCount = 40000;
  // Two keys for each bone make 80000 in all, well below the limit for one document, so only the
  // size of the document is tried here.
  std::string timelines;
  for (size_t i = 0; i < kCount; ++i) {
    if (i) timelines += ',';
    timelines += R"("b)" + std::to_string(i) + R"(":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":9}]})";
  }
  const auto data = SkeletonData::Parse(
      R"({"bones":[)" + Chain(kCount) + R"(],"slots":[)" + Repeat(kCount, R"({"name":"s#","bone":"b#"})") +
          R"(],"animations":{"bend":{"bones":{)" + timelines + "}}}}",
      "big");
  ASSERT_EQ(data->Bones().size(), kCount);
  // Names are resolved to positions in the list: bone 39999 has bone 39998 as its parent.
  EXPECT_EQ(data->Bones().back().parent, static_cast<int>(kCount - 2));
  EXPECT_EQ(data->FindBone("b39999"), 39999);
  EXPECT_EQ(data->FindBone("b40000"), -1);
  ASSERT_EQ(data->Slots().size(), kCount);
  EXPECT_EQ(data->Slots().back().bone, 39999);
  const auto* bend = data->FindAnimation("bend");
  ASSERT_NE(bend, nullptr);
  EXPECT_EQ(bend->bones.size(), kCount);
  // The duration comes from the time of the last key, as the document gives none.
  EXPECT_EQ(bend->duration, 1.0f);
}

TEST(SkeletonData, CountsPastTheLimitsAreRefusedNamingTheField) {
  // The smallest valid list of bones, which leaves the field under test as the only thing to
  // refuse.
  const std::string one = R"("bones":[{"name":"b0"}])";
  // An animation whose bone b0 has one rotate list of `keys` keys.
  auto keys = [](size_t count) { return R"({"rotate":[)" + Repeat(count, "{}") + "]}"; };
  struct Case {
    std::string json;
    std::string where;
  };
  // Each count is one past its limit. For the totals the message names the animation that crosses
  // it, and these are read in the text order of their names: a0, a1, a10 to a16, then a2 to a9.
  // The 17th of the key lists is therefore a9. Events and bone timelines cross at the fifth
  // animation, a4, since four times 65536 is exactly 262144. A bone entry without keys counts as a
  // timeline as well.
  const Case cases[] = {
      {R"({"bones":[)" + Repeat(SkeletonData::kMaxBones + 1, R"({"name":"b#"})") + "]}", "at bones: 65537 bones"},
      {"{" + one + R"(,"slots":[)" + Repeat(SkeletonData::kMaxSlots + 1, R"({"name":"s","bone":"b0"})") + "]}",
       "at slots: 65537 slots"},
      {"{" + one + R"(,"attachments":{)" + Repeat(SkeletonData::kMaxAttachments + 1, R"("a#":{})") + "}}",
       "at attachments: 65537 attachments"},
      {"{" + one + R"(,"animations":{)" + Repeat(SkeletonData::kMaxAnimations + 1, R"("a#":{})") + "}}",
       "at animations: 4097 animations"},
      {"{" + one + R"(,"animations":{"a":{"bones":{"b0":)" + keys(SkeletonData::kMaxKeysPerList + 1) + "}}}}",
       "at animations.a.bones.b0.rotate: 65537 keys"},
      // 17 full lists pass the document's total of keys.
      {"{" + one + R"(,"animations":{)" +
           Repeat(SkeletonData::kMaxKeys / SkeletonData::kMaxKeysPerList + 1,
                  R"("a#":{"bones":{"b0":)" + keys(SkeletonData::kMaxKeysPerList) + "}}") +
           "}}",
       "at animations.a9.bones.b0.rotate: more than 1048576 keys in the document"},
      {"{" + one + R"(,"animations":{"a":{"events":[)" +
           Repeat(SkeletonData::kMaxEventsPerAnimation + 1, R"({"name":"e"})") + "]}}}",
       "at animations.a.events: 65537 events"},
      {"{" + one + R"(,"animations":{)" +
           Repeat(SkeletonData::kMaxEvents / SkeletonData::kMaxEventsPerAnimation + 1,
                  R"("a#":{"events":[)" + Repeat(SkeletonData::kMaxEventsPerAnimation, R"({"name":"e"})") + "]}") +
           "}}",
       "at animations.a4.events: more than 262144 events in the document"},
      {R"({"bones":[)" + Repeat(SkeletonData::kMaxBones, R"({"name":"b#"})") + R"(],"animations":{)" +
           Repeat(SkeletonData::kMaxTimelines / SkeletonData::kMaxBones + 1,
                  R"("a#":{"bones":{)" + Repeat(SkeletonData::kMaxBones, R"("b#":{})") + "}}") +
           "}}",
       "at animations.a4.bones: more than 262144 bone timelines in the document"},
  };
  for (const Case& c : cases) {
    const std::string message = Refusal(c.json);
    EXPECT_NE(message.find("The skeleton data 'hostile' is not valid " + c.where), std::string::npos) << message;
  }
  // At the limits themselves a document still reads.
  EXPECT_EQ(SkeletonData::Parse(R"({"bones":[)" + Chain(SkeletonData::kMaxBones) + "]}")->Bones().size(),
            SkeletonData::kMaxBones);
  // The keys give no time and so all share one, which shows that equal times are accepted; only
  // going back is refused.
  EXPECT_NO_THROW(SkeletonData::Parse("{" + one + R"(,"animations":{"a":{"bones":{"b0":)" +
                                      keys(SkeletonData::kMaxKeysPerList) + "}}}}"));
}

// The depth is counted on the raw text, so the check itself has to tell a bracket inside a string
// from a real one, and must not take an escaped quote for the end of the string.
TEST(SkeletonData, NestingPastTheLimitIsRefusedBeforeParsing) {
  // Members the format does not know are ignored, but not their nesting.
  auto nested = [](size_t levels) {  // the document, its bone and `extra` take 3 levels
    // The outer object, the bones list and the bone object are the three levels, so 32 levels need
    // 29 brackets here. Fewer than 3 must not be passed: the unsigned subtraction would wrap round
    // to a huge length.
    return R"({"bones":[{"name":"a","extra":)" + std::string(levels - 3, '[') + std::string(levels - 3, ']') + "}]}";
  };
  EXPECT_NO_THROW(SkeletonData::Parse(nested(SkeletonData::kMaxNesting)));
  EXPECT_NE(Refusal(nested(SkeletonData::kMaxNesting + 1)).find("nested deeper than 32 levels"), std::string::npos);
  // Brackets inside texts are not nesting; a hostile depth is refused at once.
  EXPECT_NO_THROW(SkeletonData::Parse(R"({"bones":[{"name":")" + std::string(100, '[') + R"(\""}]})"));
  // These brackets are never closed, yet the message names the depth and not bad JSON, so the
  // refusal comes before the parser sees the text.
  EXPECT_NE(Refusal(std::string(10'000'000, '[')).find("nested deeper"), std::string::npos);
}

TEST(SkeletonData, NumbersOutOfRangeForTheirFieldAreRefused) {
  // Puts the given members into an otherwise valid event, so that a refusal can only concern them;
  // the next helper does the same for a bone.
  auto event = [](const std::string& members) {
    return R"({"bones":[{"name":"a"}],"animations":{"w":{"events":[{"name":"e",)" + members + "}]}}}";
  };
  auto bone = [](const std::string& members) { return R"({"bones":[{"name":"a",)" + members + "}]}"; };
  struct Case {
    std::string json;
    std::string where;
  };
  // The whole numbers lie just outside 32 bits or far outside; 18446744073709551615 would turn
  // into -1 if it were simply cut to 32 bits. A float reaches about 3.4028e38, so -3.5e38 and 1e39
  // are valid doubles that no longer fit. A fraction in a whole-number field and a negative time
  // are refused as well.
  const Case cases[] = {
      {event(R"("int": 1e20)"), "animations.w.events[0].int"},
      {event(R"("int": -1e20)"), "animations.w.events[0].int"},
      {event(R"("int": 2147483648)"), "animations.w.events[0].int"},
      {event(R"("int": -2147483649)"), "animations.w.events[0].int"},
      {event(R"("int": 18446744073709551615)"), "animations.w.events[0].int"},
      {event(R"("int": 1.5)"), "animations.w.events[0].int"},
      {event(R"("float": 1e300)"), "animations.w.events[0].float"},
      {event(R"("time": 1e39)"), "animations.w.events[0].time"},
      {event(R"("time": -1)"), "animations.w.events[0].time"},
      {bone(R"("x": 1e300)"), "bones[0].x"},
      {bone(R"("scaleY": -3.5e38)"), "bones[0].scaleY"},
      {bone(R"("length": 1e39)"), "bones[0].length"},
      {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a","color":{"g":1e300}}]})", "slots[0].color.g"},
      {R"({"bones":[{"name":"a"}],"attachments":{"x":{"width":1e300}}})", "attachments.x.width"},
      {R"({"bones":[{"name":"a"}],"animations":{"w":{"bones":{"a":{"translate":[{"time":0,"y":-1e300}]}}}}})",
       "animations.w.bones.a.translate[0].y"},
      {R"({"bones":[{"name":"a"}],"animations":{"w":{"bones":{"a":{"rotate":[{"time":1e300}]}}}}})",
       "animations.w.bones.a.rotate[0].time"},
  };
  for (const Case& c : cases) {
    const std::string message = Refusal(c.json);
    // The colon closes the path, so a message that names a longer field beginning with the same
    // text does not match.
    EXPECT_NE(message.find("The skeleton data 'hostile' is not valid at " + c.where + ":"), std::string::npos)
        << c.json << "\n" << message;
  }
  // Too large for a double: the text is not JSON.
  EXPECT_NE(Refusal(bone(R"("x": 1e400)")).find("at the top: the text is not JSON"), std::string::npos);

  // The edges of each range still read.
  const auto data = SkeletonData::Parse(
      R"({"bones":[{"name":"a","x":3.4e38,"y":-3.4e38,"rotation":1e-300}],"animations":{"w":{"events":[)"
      R"({"name":"lo","int":-2147483648},{"name":"hi","int":2147483647,"time":0.5},{"name":"whole","int":3.0,"time":1}]}}})");
  EXPECT_EQ(data->Bones()[0].x, 3.4e38f);
  // Too small for a float is not an error: 1e-300 becomes zero.
  EXPECT_EQ(data->Bones()[0].rotation, 0.0f);
  const auto& events = data->FindAnimation("w")->events;
  ASSERT_EQ(events.size(), 3u);
  // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is applied
  // only after the literal has its type.
  EXPECT_EQ(events[0].intValue, -2147483647 - 1);
  EXPECT_EQ(events[1].intValue, 2147483647);
  // 3.0 is accepted for a whole number, as its fraction is zero.
  EXPECT_EQ(events[2].intValue, 3);
}
