// The real packtool program: what `build` refuses to publish, the errors
// for paths that do not exist, and `install` from the folder `build` wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ToolRun = TestSupport::ProgramRun;

// Each run sends standard error to stderr.txt in the temp folder, beside content and not inside
// it, so the log never becomes part of what a build packs. The caller gets the exit code and the
// error text back together in the ToolRun.
ToolRun RunPacktool(const TestSupport::TempDir& temp, const std::vector<std::string>& args) {
  return TestSupport::RunToEnd(PACKTOOL_PATH, args, temp / "stderr.txt");
}

// Only makes the argument list; nothing runs until it is passed to RunPacktool, so a test can
// append options such as --sign first. Without that option the build is unsigned. No resource
// version is given here, and the tests find the result under published/<platform>/1.0.0.
std::vector<std::string> Build(const TestSupport::TempDir& temp, const std::string& platform = "PC") {
  return {"build", "--content", (temp / "content").string(), "--package", "Main", "--version", "v1",
          "--platform", platform, "--out", (temp / "published").string()};
}

}  // namespace

// Each document is read by the engine's document reader without the game's
// code modules: its JSON text and its form, not the types it names. The
// error names the file and the reason (a JSON error its line), and nothing
// is published.
TEST(PacktoolBuild, RefusesADocumentThatDoesNotReadAsItsKind) {
  // The file's extension decides which kind the text must have: .scene goes with "scene",
  // .template with "template" and .data with "asset". The reason is matched as a part of standard
  // error, so it may start with the file name or hold just the end of the message.
  struct Case {
    const char* file;
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"Game.scene", "{\"document\": \"scene\",\n \"objects\": [\n  {\"id\": 1,}\n]}\n",
       "Game.scene: not valid JSON: parse error at line 3, column 12"},
      {"Game.scene", "{\"document\": \"template\", \"objects\": []}", "Game.scene: expected \"document\": \"scene\""},
      {"Game.scene", "{\"document\": \"scene\", \"objects\": [], \"extra\": 1}", "Game.scene: unknown member 'extra'"},
      {"Game.scene", "{\"document\": \"scene\", \"objects\": [{\"id\": 1}, {\"id\": 1}]}", "the id 1 is used twice"},
      {"Game.scene", "{\"document\": \"scene\", \"objects\": [{\"id\": 1, \"colour\": 2}]}",
       "object 'GameObject' (id 1), member 'colour': unknown member 'colour'"},
      {"Game.scene", "{\"document\": \"scene\", \"objects\": [{\"id\": 1, \"parent\": 2}, {\"id\": 2}]}",
       "the parent 2 is not an object listed before this one"},
      {"Game.scene", "{\"document\": \"scene\", \"objects\": [{\"id\": 1, \"transform\": {\"position\": {\"x\": \"a\"}}}]}",
       "member 'transform.position.x'"},
      {"Game.scene", "{\"document\": \"scene\", \"objects\": [{\"id\": 1, \"components\": [{\"id\": 2}]}]}",
       "expected a text \"type\" naming the component's type"},
      {"Game.scene",
       "{\"document\": \"scene\", \"objects\": [{\"id\": 1, \"components\": [{\"id\": 2, \"type\": \"Game.Mover\", "
       "\"fields\": [1]}]}]}",
       "component 'Game.Mover' (id 2): expected an object of fields, found a list"},
      {"Game.scene",
       "{\"document\": \"scene\", \"objects\": [{\"id\": 1, \"components\": [{\"id\": 2, \"type\": \"Game.Mover\", "
       "\"fields\": {\"path\": [{\"target\": {\"ref\": 9}}]}}]}]}",
       "component 'Game.Mover' (id 2), field 'path[0].target': the id 9 is not an object or component of this document"},
      {"Coin.template", "{\"document\": \"template\", \"objects\": [{\"id\": 1}, {\"id\": 2}]}",
       "Coin.template: object 'GameObject' (id 2): a template has exactly one root object, listed first"},
      {"Level.data", "{\"document\": \"asset\", \"type\": \"Game.Level\", \"fields\": 3}",
       "Level.data, member 'fields': expected an object of fields, found a number"},
      {"Level.data", "{\"document\": \"asset\"}", "Level.data: expected a text \"type\" naming the data asset's type"},
      {"Level.data", "{\"document\": \"asset\", \"type\": \"Game.Level\"", "Level.data: not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new folder for each case, so a bad document or a published file from one case cannot
    // decide the result of the next.
    TestSupport::TempDir temp;
    // A good file lies beside the bad document, so the case also shows that one bad document stops
    // the whole package and is not just left out.
    temp.Write("content/Greeting.txt", "hello");
    temp.Write(std::string("content/") + c.file, c.text);
    ToolRun run = RunPacktool(temp, Build(temp));
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
    // The version file is checked because it is what names the published version; a build that
    // exits with 1 must not leave one.
    EXPECT_FALSE(fs::exists(temp / "published/PC/1.0.0/Main.version"));
  }
}

TEST(PacktoolBuild, NamesEveryBadDocumentAndPublishesDocumentsOfTypesItCannotLoad) {
  TestSupport::TempDir temp;
  // One document is cut off before its closing brace and the other is valid JSON of the wrong
  // form. Both must be counted and named in a single run, so the build may not stop at the first.
  // The file in a subfolder is named by its path below content.
  temp.Write("content/Levels/One.scene", "{\"document\": \"scene\"");
  temp.Write("content/Two.data", "[]");
  ToolRun bad = RunPacktool(temp, Build(temp));
  EXPECT_EQ(bad.exit, 1);
  EXPECT_NE(bad.err.find("2 documents do not read as their kind"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("Levels/One.scene: not valid JSON"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("Two.data: expected a document object, found a list"), std::string::npos) << bad.err;

  // Types of a code module, a reference to an object listed later and a
  // null reference: all fine here (the types are checked when the game loads).
  fs::remove_all(temp / "content");
  // Component 2 refers to object 3, which comes later, and that is allowed for a ref. Object 3
  // names 1 as its parent, which is already listed, so the stricter parent rule holds too.
  temp.Write("content/Game.scene",
             "{\"document\": \"scene\", \"objects\": [{\"id\": 1, \"name\": \"Game\", \"components\": [{\"id\": 2, "
             "\"type\": \"MyGame.Mover\", \"enabled\": false, \"fields\": {\"target\": {\"ref\": 3}, \"other\": null, "
             "\"clip\": {\"asset\": \"Sounds/step\"}}}]}, {\"id\": 3, \"parent\": 1, \"transform\": {\"position\": "
             "{\"x\": 1}}}]}");
  // The parent on object 2 leaves 1 as the single root; the same two objects without it are
  // refused in the test above.
  temp.Write("content/Coin.template", "{\"document\": \"template\", \"objects\": [{\"id\": 1}, {\"id\": 2, \"parent\": 1}]}");
  temp.Write("content/Level.data", "{\"document\": \"asset\", \"type\": \"MyGame.Level\", \"fields\": {\"Count\": 3}}");
  ToolRun good = RunPacktool(temp, Build(temp));
  EXPECT_EQ(good.exit, 0) << good.err;
  EXPECT_TRUE(fs::exists(temp / "published/PC/1.0.0/Main.version"));
}

// A path that is not there is said to be missing, not an I/O error.
TEST(Packtool, AMissingPathIsSaidNotToExist) {
  TestSupport::TempDir temp;
  temp.Write("content/Greeting.txt", "hello");
  std::vector<std::string> sign = Build(temp);
  // The content is valid and the keys folder is never made, so the missing key is the only thing
  // that can stop this build.
  sign.insert(sign.end(), {"--sign", (temp / "keys/private.pem").string()});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A std::string, since the expected text is put together at run time from the temp folder's
    // path.
    std::string said;
  };
  // Signing needs an existing key, so the key file is named as missing. Keygen is about to create
  // its files, so there the missing folder is named instead.
  const Case cases[] = {
      {"--sign", sign, "the key file '" + (temp / "keys/private.pem").string() + "' does not exist."},
      {"install --from",
       {"install", "--from", (temp / "nowhere").string(), "--package", "Main", "--to", (temp / "builtin").string()},
       "the published folder '" + (temp / "nowhere").string() + "' does not exist."},
      {"keygen",
       {"keygen", "--private", (temp / "keys/private.pem").string(), "--public", (temp / "keys/public.pem").string()},
       "the folder '" + (temp / "keys").string() + "' does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = RunPacktool(temp, c.args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Input/output error"), std::string::npos) << run.err;
  }
  // One check after the loop is enough, because all cases share this temp folder and no run in it
  // may publish.
  EXPECT_FALSE(fs::exists(temp / "published/PC/1.0.0/Main.version"));
}

// `install --from` takes the folder `build --out` wrote (or one of its
// platform and resource-version folders); when that folder holds the
// package for several, --platform and --resource-version choose.
TEST(Packtool, InstallsFromTheFolderThatBuildWrote) {
  TestSupport::TempDir temp;
  temp.Write("content/Greeting.txt", "hello");
  ASSERT_EQ(RunPacktool(temp, Build(temp)).exit, 0);
  const std::string builtIn = (temp / "Resources/Packages").string();
  ToolRun run = RunPacktool(temp, {"install", "--from", (temp / "published").string(), "--package", "Main", "--to", builtIn});
  ASSERT_EQ(run.exit, 0) << run.err;
  // Install drops the platform and resource-version folders: published/PC/1.0.0/Main.version
  // arrives as Main/Main.version. The text is the bare version because the build was unsigned.
  EXPECT_EQ(TestSupport::TempDir::Read(temp / "Resources/Packages/Main/Main.version"), "v1\n");
  EXPECT_TRUE(fs::exists(temp / "Resources/Packages/Main/Main_v1.manifest"));

  // Android is added beside the PC build in the same published folder, so the install command that
  // worked above now has two candidates and must refuse to pick one.
  ASSERT_EQ(RunPacktool(temp, Build(temp, "Android")).exit, 0);
  ToolRun two = RunPacktool(temp, {"install", "--from", (temp / "published").string(), "--package", "Main", "--to", builtIn});
  EXPECT_EQ(two.exit, 1);
  EXPECT_NE(two.err.find("choose one with --platform and --resource-version"), std::string::npos) << two.err;
  // Each platform was built for one resource version, so --platform alone leaves a single
  // candidate.
  ToolRun chosen = RunPacktool(temp, {"install", "--from", (temp / "published").string(), "--package", "Main", "--to", builtIn,
                               "--platform", "Android"});
  EXPECT_EQ(chosen.exit, 0) << chosen.err;

  // Two platforms are still published, but neither holds this package, so the error must say it is
  // absent and not ask for a choice.
  ToolRun other = RunPacktool(temp, {"install", "--from", (temp / "published").string(), "--package", "Other", "--to", builtIn});
  EXPECT_EQ(other.exit, 1);
  EXPECT_NE(other.err.find("holds no published package 'Other'"), std::string::npos) << other.err;
}
