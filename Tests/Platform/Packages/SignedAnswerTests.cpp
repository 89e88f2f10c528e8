// The signed version answer (sequence, platform, expiry), the sequence a
// client remembers, and the publisher's sequence and rollback.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/PackageBuilder.h"
#include "Platform/Packages/SequenceFile.h"
#include "Platform/Packages/VersionFile.h"
#include "Tests/Platform/Packages/PackageTestHelpers.h"

using namespace Platform::Packages;
using namespace PackagesTest;

namespace {

// One key pair is generated on first use and shared by the tests here, so an answer signed with
// its private half verifies with its public half. Answers are built and signed, changed or left
// alone, then checked against an expected package, platform and time. The sequence they carry is
// followed on both sides: the client refuses one lower than it has accepted, and the publisher
// numbers each new answer above the last.
const Ed25519::KeyPair& Keys() {
  static const Ed25519::KeyPair keys = Ed25519::Generate();
  return keys;
}

// Passed to the checks as the current time, so their results don't depend on the machine's clock.
constexpr int64_t kNow = 1800000000;  // 2027-01-15

// The defaults give an answer that passes: issued an hour before kNow and expiring an hour after
// it.
VersionFile Answer(uint64_t sequence = 3, const std::string& platform = "PC", int64_t issued = kNow - 3600,
                   int64_t expires = kNow + 3600) {
  VersionFile answer;
  answer.version = "v2";
  answer.sequence = sequence;
  answer.platform = platform;
  answer.issued = issued;
  answer.expires = expires;
  // Signing comes last because the signature covers the fields; one set after this line would no
  // longer verify.
  answer.Sign("Main", Keys().privatePem);
  return answer;
}

// The message of the FormatError that Check throws, empty when it passes.
std::string Refusal(const VersionFile& answer, const std::string& platform = "PC", int64_t now = kNow,
                    const std::string& package = "Main") {
  // Only FormatError is turned into a message. Another exception type passes through and fails the
  // test.
  try {
    answer.Check({package, platform, now}, Keys().publicPem);
  } catch (const Engine::FormatError& e) {
    return e.what();
  }
  return {};
}

}  // namespace

TEST(SignedAnswer, TheSignedTextAndTheFileAreAsWrittenInTheFormat) {
  VersionFile answer = Answer(7, "Android", 1767312000, 1769904000);
  // The package name is part of the signed text but not of the file below, so the reader has to
  // supply the name it expects.
  EXPECT_EQ(answer.SigningText("Main"),
            "package Main\nversion v2\nsequence 7\nplatform Android\nissued 1767312000\nexpires 1769904000\n");
  EXPECT_EQ(answer.Serialize(), "v2\nsequence 7\nplatform Android\nissued 1767312000\nexpires 1769904000\ned25519 " +
                                    *answer.signature + "\n");
  // Writing the parsed answer again gives the same bytes, so no field, the signature included, is
  // lost or reformatted on the way.
  VersionFile read = VersionFile::Parse(answer.Serialize());
  EXPECT_EQ(read.Serialize(), answer.Serialize());
  // A built-in version file: the version only.
  EXPECT_FALSE(VersionFile::Parse("v1\n").sequence);
}

TEST(SignedAnswer, ChecksRefuseWhatCouldBeReplayedFrozenOrMoved) {
  // The signature is valid for this two-line text, so the refusal comes from the absent fields and
  // not from a bad signature.
  VersionFile oldForm;
  oldForm.version = "v2";
  oldForm.signature = Ed25519::Sign(Keys().privatePem, "package Main\nversion v2\n");
  VersionFile unsigned_ = Answer();
  unsigned_.signature.reset();
  VersionFile forged = Answer();
  forged.sequence = 9;  // raised after signing
  struct Case {
    const char* name;
    // Run inside the loop, so a failure is reported under the case's name.
    std::function<std::string()> refusal;
    const char* expected;  // empty: accepted
  };
  // Some cases sit on an edge. "expired" expires exactly at kNow, so the moment of expiry already
  // counts as too late. "expires before issued" is read at kNow - 10, before its expiry at kNow -
  // 1, so only the order of its two times can refuse it. In the far future case, 50 years of 365
  // days skip 13 leap days, which turns January 15 into January 2.
  const Case cases[] = {
      {"current", [] { return Refusal(Answer()); }, ""},
      {"no platform expected", [] { return Refusal(Answer(3, "Android"), ""); }, ""},
      // The clock runs behind the issue time: the answer passes.
      {"clock far in the past", [] { return Refusal(Answer(), "PC", 0); }, ""},
      {"clock far in the future", [] { return Refusal(Answer(), "PC", kNow + 50LL * 365 * 86400); },
       "The version answer expired at 2027-01-15 09:00:00 UTC; the device clock reads 2077-01-02 08:00:00 UTC."},
      {"expired", [] { return Refusal(Answer(3, "PC", kNow - 7200, kNow)); }, "expired at"},
      {"another platform", [] { return Refusal(Answer(3, "Android")); },
       "The version answer is for the platform 'Android', not 'PC'."},
      {"another package", [] { return Refusal(Answer(), "PC", kNow, "Other"); }, "does not verify"},
      {"field changed after signing", [&] { return Refusal(forged); }, "does not verify"},
      {"unsigned", [&] { return Refusal(unsigned_); }, "The version answer is not signed."},
      {"older form", [&] { return Refusal(oldForm); }, "has no sequence, platform or expiry"},
      {"expires before issued", [] { return Refusal(Answer(3, "PC", kNow, kNow - 1), "PC", kNow - 10); },
       "expires before it was issued"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string refusal = c.refusal();
    // Accepted cases need their own branch: searching for an empty text succeeds in any message,
    // so a refusal would go unnoticed.
    if (*c.expected == '\0') EXPECT_EQ(refusal, "");
    else EXPECT_NE(refusal.find(c.expected), std::string::npos) << refusal;
  }
  // Without a trusted key nothing is checked, as before.
  EXPECT_NO_THROW(oldForm.Check({"Main", "PC", kNow}, std::nullopt));
}

TEST(SignedAnswer, MalformedFieldsAreRefusedWhenRead) {
  // In turn: a leading zero, two signs, a missing value, a repeated field, an exponent, a number
  // too large for 64 bits, a platform with path characters and an unknown field.
  for (const char* text : {"v2\nsequence 007\n", "v2\nsequence -1\n", "v2\nsequence +1\n", "v2\nsequence\n",
                           "v2\nsequence 1\nsequence 2\n", "v2\nissued 1e9\n", "v2\nexpires 99999999999999999999\n",
                           "v2\nplatform ../PC\n", "v2\nchannel beta\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(VersionFile::Parse(text), Engine::FormatError);
  }
}

TEST(RememberedSequence, LowerIsRefusedTheSameAcceptedAndHigherWrittenFirst) {
  TempFolder state;
  RememberedSequence remembered(state.Path(), "Main");
  EXPECT_TRUE(remembered.Accept(0).accepted);  // nothing remembered: the built-in floor
  EXPECT_FALSE(std::filesystem::exists(remembered.File()));
  EXPECT_TRUE(remembered.Accept(5).accepted);
  EXPECT_EQ(ReadFile(remembered.File()), "sequence 5\n");
  // The refusal also reports the number that was to be matched, here 5.
  auto lower = remembered.Accept(4);
  EXPECT_FALSE(lower.accepted);
  EXPECT_EQ(lower.highest, 5u);
  EXPECT_TRUE(remembered.Accept(5).accepted);
  // Another process (a new launch) reads what this one wrote.
  EXPECT_FALSE(RememberedSequence(state.Path(), "Main").Accept(4).accepted);
  // Each package has its own memory: 1 passes for Other although Main stands at 5 in the same
  // folder.
  EXPECT_TRUE(RememberedSequence(state.Path(), "Other").Accept(1).accepted);
}

// A file that does not read (damage outside the write protocol) counts as
// the built-in floor and is replaced; a torn temporary file, as a kill
// leaves one, is never read, and is removed once its writer has ended.
TEST(RememberedSequence, AnUnreadableFileOrATornTemporaryNeverWedgesTheClient) {
  // The first text lacks only its line end. It could be the start of a longer number, so it isn't
  // taken as 12, and the 3 below is accepted.
  for (const char* damaged : {"sequence 12", "", "sequence x\n", "\x01\x02garbage\n"}) {
    SCOPED_TRACE(damaged);
    TempFolder state;
    WriteFile(state / "Main.sequence", damaged);
    RememberedSequence remembered(state.Path(), "Main");
    auto outcome = remembered.Accept(3);
    EXPECT_TRUE(outcome.accepted);
    EXPECT_NE(outcome.warning.find("is unreadable"), std::string::npos) << outcome.warning;
    EXPECT_EQ(ReadFile(state / "Main.sequence"), "sequence 3\n");
  }

  TempFolder state;
  WriteFile(state / "Main.sequence", "sequence 8\n");
  // Yields the id of a process that has certainly ended. The child leaves through _exit, so it
  // runs none of the test program's exit handlers, and waitpid reaps it, as an unreaped child
  // would still hold its id.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // The temporary file's name carries its writer's process id.
  const auto torn = state / ("Main.sequence.tmp-" + std::to_string(ended));
  WriteFile(torn, "sequence 9");
  RememberedSequence remembered(state.Path(), "Main");
  // Refusing 7 shows that the 8 in the real file counts. Accepting 8 next, without a warning,
  // shows that the 9 in the torn file does not.
  EXPECT_FALSE(remembered.Accept(7).accepted);
  auto same = remembered.Accept(8);
  EXPECT_TRUE(same.accepted);
  EXPECT_EQ(same.warning, "");
  EXPECT_TRUE(remembered.Accept(10).accepted);
  EXPECT_FALSE(std::filesystem::exists(torn));
  EXPECT_EQ(ReadFile(state / "Main.sequence"), "sequence 10\n");
}

TEST(RememberedSequence, AWriteThatFailsIsReportedAndHoldsForTheProcess) {
  TempFolder state;
  // A plain file in the folder's place makes the write fail for every user, which removed
  // permissions would not do for root.
  WriteFile(state / "blocked", "a file where the folder should be");
  RememberedSequence remembered(state / "blocked", "Main");
  auto outcome = remembered.Accept(4);
  EXPECT_TRUE(outcome.accepted);
  EXPECT_NE(outcome.warning.find("cannot be remembered"), std::string::npos) << outcome.warning;
  // The 4 never reached the disk, yet 3 is refused: the object also keeps the highest number in
  // memory.
  EXPECT_FALSE(remembered.Accept(3).accepted);
}

TEST(PackageBuilder, EveryPublishAndRollbackTakesTheNextSequenceNeverOneGivenOut) {
  TempFolder content, out;
  WriteFile(content / "Greeting.txt", "one");
  // The platform is given only through this path; the manifest and the answer below both carry
  // "Android".
  const auto folder = out / "Android/1.0.0";
  PublishOptions options;
  // Kept outside the published folder and passed to every call, so publishes and rollbacks draw
  // from one series.
  options.sequenceFile = out / "Main.sequence";
  options.validFor = std::chrono::hours(24);
  auto v1 = PackageBuilder::Publish(PackageBuilder::Scan(content.Path(), "Main", "v1"), folder, Keys().privatePem, options);
  WriteFile(content / "Greeting.txt", "two");
  auto v2 = PackageBuilder::Publish(PackageBuilder::Scan(content.Path(), "Main", "v2"), folder, Keys().privatePem, options);
  EXPECT_EQ(v1.sequence, 1u);
  EXPECT_EQ(v2.sequence, 2u);
  EXPECT_EQ(PackageManifest::Parse(v2.manifestBytes).platform, "Android");

  // A rollback is a new answer that points at the older version.
  EXPECT_EQ(PackageBuilder::PointAt(folder, "Main", "v1", Keys().privatePem, options), 3u);
  auto answer = VersionFile::Parse(ReadFile(folder / ContentLayout::VersionFileName("Main")));
  EXPECT_EQ(answer.version, "v1");
  EXPECT_EQ(answer.sequence, 3u);
  EXPECT_EQ(answer.platform, "Android");
  // The 24 hours of validFor, in seconds.
  EXPECT_EQ(*answer.expires - *answer.issued, 86400);
  // The publisher stamps the answer without being given a time, so this check needs the real clock
  // and not kNow.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NO_THROW(answer.Check({"Main", "Android", now}, Keys().publicPem));
  EXPECT_EQ(ReadFile(out / "Main.sequence"), "sequence 3\n");

  // Refused: a version not published, a key that did not sign the manifest.
  EXPECT_THROW(PackageBuilder::PointAt(folder, "Main", "v9", Keys().privatePem, options), Engine::ArgumentError);
  EXPECT_THROW(PackageBuilder::PointAt(folder, "Main", "v1", Ed25519::Generate().privatePem, options),
               Engine::FormatError);

  // A lost sequence file: the numbers go on above the answer in the folder.
  std::filesystem::remove(out / "Main.sequence");
  // The answer in the folder holds 3, so the next is 4. It also shows that the two refused calls
  // left that answer unchanged.
  EXPECT_EQ(PackageBuilder::PointAt(folder, "Main", "v2", Keys().privatePem, options), 4u);
  // An unreadable one stops the publish: it could give a number out twice.
  WriteFile(out / "Main.sequence", "sequence 4");
  // The missing line end makes the file unreadable. A client would replace such a file; the
  // publisher throws, and the answer in the folder keeps its 4.
  EXPECT_THROW(PackageBuilder::PointAt(folder, "Main", "v2", Keys().privatePem, options), Engine::ArgumentError);
  EXPECT_EQ(VersionFile::Parse(ReadFile(folder / ContentLayout::VersionFileName("Main"))).sequence, 4u);
}
