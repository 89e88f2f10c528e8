// Publishing with packtool and downloading into the verified cache from
// the real servers: contentserver and nginx.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "Platform/Packages/ContentDownloader.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/PackageManifest.h"
#include "Tests/Platform/Packages/ContentServers.h"
#include "Tests/Support/ChildProcess.h"

using namespace Platform::Packages;
using namespace PackagesTest;

namespace {

// Collects what the tool prints until ReadLine gives no line, then waits for the exit code. The
// result is -1 when Wait yields none, so a tool that hangs never passes for exit code 0.
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr) {
  TestSupport::ChildProcess tool(PACKTOOL_PATH, args);
  std::string text;
  while (auto line = tool.ReadLine(std::chrono::seconds(30))) text += *line + "\n";
  if (output) *output = text;
  return tool.Wait(std::chrono::seconds(30)).value_or(-1);
}

// Runs a download to its end, polling like a frame loop.
ContentDownloader::State RunDownload(ContentDownloader& d, std::vector<DownloadError>* errors = nullptr,
                                     std::vector<DownloadProgress>* progress = nullptr) {
  d.Begin();
  // A download that stalls leaves the loop after 60 s with its state still Running, so the
  // caller's comparison with Succeeded or Failed reports it instead of the test hanging.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (d.GetState() == ContentDownloader::State::Running && std::chrono::steady_clock::now() < deadline) {
    // The callbacks append to the caller's vectors without a lock, so they have to run inside
    // Poll, on this thread. No Poll follows the loop: the tests that count records need the last
    // one delivered by the time the state leaves Running.
    d.Poll([&](const DownloadProgress& p) { if (progress) progress->push_back(p); },
           [&](const DownloadError& e) { if (errors) errors->push_back(e); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return d.GetState();
}

// Builds a package of three files with packtool and serves it from the server the test parameter
// names. Each test gets its own folders and its own server process.
class ServedPackage : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    WriteFile(content / "Greeting.txt", "hello");
    // 3 << 20 is 3,145,728 bytes, large enough that a 1,000,000 byte prefix is a real partial
    // download. The two files under Level are the ones the tag "Level" selects later.
    WriteFile(content / "Level" / "Big.bytes", RandomBytes(3 << 20, 7));
    WriteFile(content / "Level" / "Small.bytes", RandomBytes(1000, 8));
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // with `server` still null.
    ASSERT_EQ(RunTool({"build", "--content", content.Path().string(), "--package", "Main", "--version", "v1",
                       "--platform", "Android", "--out", out.Path().string()}),
              0);
    // The version folder 1.0.0 is not among the arguments above: it is what packtool uses when it
    // is told nothing else.
    folder = out / "Android/1.0.0";
    manifest = PackageManifest::Parse(ReadFile(folder / ContentLayout::ManifestFileName("Main", "v1")));
    if (GetParam() == "contentserver")
      server = std::make_unique<ContentServerProcess>(out.Path());
    else
      server = std::make_unique<NginxProcess>(out.Path());
    // Ends in a slash, so the tests append a published file name directly.
    base = server->BaseUrl() + "/Android/1.0.0/";
  }

  TempFolder content, out, cacheRoot;
  std::filesystem::path folder;
  PackageManifest manifest;
  // Declared after the folders, so it is destroyed before them: the server goes away before the
  // folder it serves.
  std::unique_ptr<ServedFolder> server;
  std::string base;
};

}  // namespace

TEST_P(ServedPackage, DownloadsEveryFileIntoTheVerifiedCache) {
  auto cache = std::make_shared<VerifiedCache>(cacheRoot.Path());
  // The empty tag list selects the whole manifest, and the predicate leaves out files the cache
  // already has. With an empty cache all 3 remain; the same call at the end of the test gives
  // none.
  auto files = ContentDownloader::Plan(manifest, {}, [&](const auto& f) { return cache->HasFile(f); });
  ASSERT_EQ(files.size(), 3u);
  // The function turns a file name into a pair of addresses to fetch it from. Both are the same
  // here; other tests leave the second empty.
  ContentDownloader d("Main", files, cache, [&](const std::string& n) { return std::pair{base + n, base + n}; }, {});
  EXPECT_EQ(d.TotalDownloadBytes(), manifest.TotalSize());
  std::vector<DownloadProgress> progress;
  ASSERT_EQ(RunDownload(d, nullptr, &progress), ContentDownloader::State::Succeeded) << d.Error();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().currentDownloadCount, 3);
  EXPECT_EQ(progress.back().currentDownloadBytes, manifest.TotalSize());
  EXPECT_FLOAT_EQ(progress.back().progress, 1.0f);
  EXPECT_EQ(progress.back().packageName, "Main");
  for (const auto& f : manifest.files) EXPECT_TRUE(cache->Verify(f));
  EXPECT_TRUE(ContentDownloader::Plan(manifest, {}, [&](const auto& f) { return cache->HasFile(f); }).empty());
}

TEST_P(ServedPackage, APartialFileIsCompletedWithARangeRequest) {
  auto cache = std::make_shared<VerifiedCache>(cacheRoot.Path());
  // The asset is looked up by its short name, but the server and the cache know the file by the
  // name in its manifest entry, which `big->name` gives.
  const auto* big = manifest.FindFile(manifest.FindAsset("Big")->file);
  std::string bytes = ReadFile(folder / big->name);
  // Plants the first 1,000,000 of 3,145,728 bytes as if an earlier transfer had stopped there. The
  // download should ask only for the rest, and Verify then shows that the two parts joined into
  // the right file.
  WriteFile(cache->PartialPathOf(big->name), bytes.substr(0, 1000000));
  ContentDownloader d("Main", {*big}, cache, [&](const std::string& n) { return std::pair{base + n, std::string()}; }, {});
  ASSERT_EQ(RunDownload(d), ContentDownloader::State::Succeeded) << d.Error();
  EXPECT_TRUE(cache->Verify(*big));
  // The server is a separate process, so its log line can appear after the download has ended.
  // Waiting for the text avoids a race, and the check below prints the log if it never came.
  const std::string log = server->WaitForLog("bytes=1000000-");
  EXPECT_NE(log.find("bytes=1000000-"), std::string::npos) << log;
}

TEST_P(ServedPackage, DownloadsOnlyTheSelectedTags) {
  auto cache = std::make_shared<VerifiedCache>(cacheRoot.Path());
  // No predicate is passed, so nothing is skipped as cached and only the tag decides: 2 of the 3
  // files.
  auto files = ContentDownloader::Plan(manifest, {"Level"}, nullptr);
  ASSERT_EQ(files.size(), 2u);
  ContentDownloader d("Main", files, cache, [&](const std::string& n) { return std::pair{base + n, std::string()}; }, {});
  ASSERT_EQ(RunDownload(d), ContentDownloader::State::Succeeded) << d.Error();
  EXPECT_FALSE(cache->HasFile(*manifest.FindFile(manifest.FindAsset("Greeting")->file)));
}

TEST_P(ServedPackage, AMissingFileFailsWithOneErrorRecordAndNoCacheFile) {
  auto cache = std::make_shared<VerifiedCache>(cacheRoot.Path());
  // A well-formed entry, with a hash of 64 hex digits, for a file that was never published. Both
  // servers answer it with 404.
  PackageManifest::File ghost{std::string(64, 'a') + ".bytes", 10, std::string(64, 'a'), {}};
  ContentDownloader::Options options;
  // With one retry and two addresses the file is tried more than once, yet the test expects a
  // single error record: records count failed files, not failed tries.
  options.retries = 1;
  ContentDownloader d("Main", {ghost}, cache, [&](const std::string& n) { return std::pair{base + n, base + n}; }, options);
  std::vector<DownloadError> errors;
  ASSERT_EQ(RunDownload(d, &errors), ContentDownloader::State::Failed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].fileName, ghost.name);
  EXPECT_EQ(errors[0].packageName, "Main");
  EXPECT_NE(errors[0].errorInfo.find("404"), std::string::npos) << errors[0].errorInfo;
  EXPECT_FALSE(std::filesystem::exists(cache->PathOf(ghost.name)));
}

// GoogleTest applies this to every TEST_P of the suite, including the one defined further down.
INSTANTIATE_TEST_SUITE_P(Servers, ServedPackage, ::testing::Values("contentserver", "nginx"));

TEST(ContentServer, ServesExactSizesRangesAndNothingOutsideItsFolder) {
  TempFolder root;
  WriteFile(root / "a.bin", std::string(1000, 'a'));
  // A sibling of the served folder whose name starts with the folder's own name. A server that
  // compared paths only as text prefixes would take "x-secret" for something inside "x".
  WriteFile(root.Path().parent_path() / (root.Path().filename().string() + "-secret"), "secret");
  ContentServerProcess server(root.Path());
  TransferWorker worker;
  TransferRequest r;
  r.mainUrl = server.BaseUrl() + "/a.bin";
  auto whole = RunTransfer(worker, r);
  ASSERT_TRUE(whole.Ok()) << whole.message;
  EXPECT_EQ(whole.body.size(), 1000u);
  r.mainUrl = server.BaseUrl() + "/../" + root.Path().filename().string() + "-secret";
  EXPECT_EQ(RunTransfer(worker, r).httpStatus, 404);
  r.mainUrl = server.BaseUrl() + "/missing.bin";
  EXPECT_EQ(RunTransfer(worker, r).httpStatus, 404);
  const std::string log = server.WaitForLog("GET /a.bin 200 1000");
  EXPECT_NE(log.find("GET /a.bin 200 1000"), std::string::npos) << log;
  // The sibling lies outside `root`, so it is not removed along with it.
  std::filesystem::remove(root.Path().parent_path() / (root.Path().filename().string() + "-secret"));
}

// Destroying a downloader (the launcher quitting) at any moment of a
// transfer whose last try fails its hash check ends it cleanly: no thread of
// the transfer may still reach into the downloader being torn down.
TEST_P(ServedPackage, QuittingAtAnyMomentOfAFailingTransferEndsItCleanly) {
  // The entry keeps the real name and size and only its hash is changed, so the transfer runs its
  // full length and fails at the check.
  const auto* big = manifest.FindFile(manifest.FindAsset("Big")->file);
  PackageManifest::File wrong = *big;
  wrong.sha256 = std::string(64, '0');  // the served bytes never match
  std::vector<DownloadError> lastErrors;
  // 31 rounds, at 0, 2, ... 60 ms, spread the quit over different stages of the transfer. Each
  // round has a new cache folder, so no partial file carries over to the next.
  for (int delayMs = 0; delayMs <= 60; delayMs += 2) {
    SCOPED_TRACE(delayMs);
    TempFolder root;
    auto cache = std::make_shared<VerifiedCache>(root.Path());
    ContentDownloader::Options options;
    // Without retries the first try is also the last, so its hash mismatch ends the transfer.
    options.retries = 0;
    auto d = std::make_unique<ContentDownloader>(
        "Main", std::vector{wrong}, cache, [&](const std::string& n) { return std::pair{base + n, std::string()}; },
        options);
    d->Begin();
    const auto quitAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    // Polls without sleeping to quit close to the chosen moment, and stops early if the transfer
    // has already failed.
    while (std::chrono::steady_clock::now() < quitAt && d->GetState() == ContentDownloader::State::Running) {
      d->Poll(nullptr, [&](const DownloadError& e) { lastErrors.push_back(e); });
    }
    // The destruction under test. The cache is shared and outlives the downloader, so the next
    // line can still ask it where the file would be.
    d.reset();
    EXPECT_FALSE(std::filesystem::exists(cache->PathOf(wrong.name)));
  }
  // The failure itself still reads as a hash mismatch when nobody quits.
  auto cache = std::make_shared<VerifiedCache>(cacheRoot.Path());
  ContentDownloader::Options options;
  options.retries = 0;
  ContentDownloader d("Main", {wrong}, cache, [&](const std::string& n) { return std::pair{base + n, std::string()}; },
                      options);
  std::vector<DownloadError> errors;
  ASSERT_EQ(RunDownload(d, &errors), ContentDownloader::State::Failed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_FALSE(errors[0].errorInfo.empty());
}

// Links inside the folder are followed only to files inside it; request
// paths reach the log escaped, so a %0a cannot write a line of its own.
TEST(ContentServer, ServesNoLinkOutOfItsFolderAndLogsRequestPathsEscaped) {
  TempFolder root, outside;
  WriteFile(root / "a.bin", std::string(10, 'a'));
  WriteFile(outside / "secret.bin", "secret");
  std::filesystem::create_symlink(outside / "secret.bin", root / "leak.bin");
  std::filesystem::create_directory_symlink(outside.Path(), root / "elsewhere");
  std::filesystem::create_symlink(root / "a.bin", root / "alias.bin");
  ContentServerProcess server(root.Path());
  TransferWorker worker;
  struct Case {
    const char* path;
    int status;
  };
  // A link to a file outside and a path through a linked folder are both refused, while a link
  // whose target is inside the folder is served.
  const Case cases[] = {{"/leak.bin", 404}, {"/elsewhere/secret.bin", 404}, {"/alias.bin", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TransferRequest r;
    r.mainUrl = server.BaseUrl() + c.path;
    EXPECT_EQ(RunTransfer(worker, r).httpStatus, c.status);
  }
  TransferRequest forged;
  // Decoded, %0a is a line break and %20 a space. Written raw, the path would end its log line and
  // start another, "GET /forged.bin 200 1000", which reads like a request that was served.
  forged.mainUrl = server.BaseUrl() + "/a.bin%0aGET%20/forged.bin%20200%201000";
  const auto forgedOutcome = RunTransfer(worker, forged);
  EXPECT_EQ(forgedOutcome.httpStatus, 404) << forgedOutcome.message;
  const std::string log = server.WaitForLog("forged");
  EXPECT_EQ(log.find("\nGET /forged.bin"), std::string::npos) << log;
  // The break appears as the four characters \x0a. "200 1000" is still part of the path, and the
  // closing 404 is the real status.
  EXPECT_NE(log.find("GET /a.bin\\x0aGET /forged.bin 200 1000 404"), std::string::npos) << log;
}

namespace {

// Opens `clients` connections whose requests never end, then downloads a file with an ordinary
// client. It passes if the download finishes while the slow connections are still being fed and
// are all still open.
void ExpectServedWhileTrickling(int clients) {
  TempFolder root;
  WriteFile(root / "a.bin", std::string(1000, 'a'));
  ContentServerProcess server(root.Path());
  // The port follows the last colon, since the scheme has a colon too: a base URL ending in
  // ":8080" gives 8080.
  const int port = std::stoi(server.BaseUrl().substr(server.BaseUrl().rfind(':') + 1));
  // Every slow client sends a byte of its endless request each 100 ms from
  // the moment it connects, so none is dropped as idle.
  // Each sends a valid request that never ends: its head, then one header
  // line after another.
  std::mutex mutex;
  std::vector<int> slow;               // guarded by mutex
  std::vector<size_t> sent;            // guarded by mutex: bytes each has sent
  std::atomic<bool> done{false};
  std::atomic<bool> stillTrickling{true};
  std::thread trickler([&] {
    const std::string head = "GET /a.bin HTTP/1.1\r\nHost: x\r\n";
    const std::string header = "X-Padding: x\r\n";
    // The cap of about 40 s matters when the server does wait for the slow clients: the trickling
    // then ends by itself, `stillTrickling` turns false and the test fails instead of hanging.
    for (int round = 0; !done && round < 400; ++round) {  // at most 400 x 100 ms
      {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < slow.size(); ++i) {
          const size_t n = sent[i]++;
          // MSG_NOSIGNAL below makes a send to a connection the server has closed return an error
          // instead of raising SIGPIPE, which would end the test process.
          const char byte = n < head.size() ? head[n] : header[(n - head.size()) % header.size()];
          ::send(slow[i], &byte, 1, MSG_NOSIGNAL);
        }
      }
      // Sleeps with the lock released, so the main thread can add connections between rounds.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stillTrickling = false;
  });
  for (int i = 0; i < clients; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which calls
    // std::terminate.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Socket and byte count are added under one lock, so the trickler never finds a socket without
    // its count.
    std::lock_guard lock(mutex);
    slow.push_back(fd);
    sent.push_back(0);
  }
  TransferWorker worker;
  TransferRequest r;
  r.mainUrl = server.BaseUrl() + "/a.bin";
  auto outcome = RunTransfer(worker, r);
  // Has to be read before `done` is set, since the trickler also clears the flag when it is told
  // to stop.
  const bool servedWhileTrickling = stillTrickling;
  // The slow clients were all still connected, waiting for an answer.
  int open = 0;
  {
    std::lock_guard lock(mutex);
    for (int fd : slow) {
      char byte;
      // EAGAIN means the connection is open with nothing to read. A result of 0 means the server
      // closed it, and 1 that it answered; neither counts as still waiting.
      if (::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) ++open;
    }
  }
  // The trickler is stopped and joined before the sockets are closed, so it cannot send on a
  // descriptor that has been closed or reused. The checks come last, after the cleanup.
  done = true;
  trickler.join();
  for (int fd : slow) ::close(fd);
  EXPECT_TRUE(outcome.Ok()) << outcome.message;
  EXPECT_TRUE(servedWhileTrickling) << "the download had to wait for the slow clients to stop";
  EXPECT_EQ(open, clients);
}

}  // namespace

// Clients that trickle their request a byte at a time do not hold up the
// others: a plain download completes while 40, or more than a thread pool's
// worth (200), of them are still sending.
TEST(ContentServer, KeepsServingWhileSlowClientsTrickleTheirRequests) {
  for (int clients : {40, 200}) {
    SCOPED_TRACE(clients);
    ExpectServedWhileTrickling(clients);
  }
}

TEST(Packtool, SignsWithAGeneratedKeyAndInstallsIntoBuiltInFiles) {
  TempFolder content, out, keys, builtIn;
  WriteFile(content / "Greeting.txt", "hello");
  std::string priv = (keys / "private.pem").string(), pub = (keys / "public.pem").string();
  ASSERT_EQ(RunTool({"keygen", "--private", priv, "--public", pub}), 0);
  EXPECT_EQ(std::filesystem::status(priv).permissions() & std::filesystem::perms::others_read, std::filesystem::perms::none);
  EXPECT_EQ(RunTool({"keygen", "--private", priv, "--public", pub}), 1);  // never overwrites a key
  ASSERT_EQ(RunTool({"build", "--content", content.Path().string(), "--package", "Main", "--version", "v1", "--platform",
                     "Android", "--out", out.Path().string(), "--sign", priv}),
            0);
  auto folder = out / "Android/1.0.0";
  std::string manifest = ReadFile(folder / "Main_v1.manifest");
  // The .hash file holds the seal of the manifest. Check takes the manifest's exact text and the
  // public key, and reports a mismatch by throwing.
  auto seal = ManifestSeal::Parse(ReadFile(folder / "Main_v1.hash"));
  EXPECT_NO_THROW(seal.Check(manifest, ReadFile(pub)));
  ASSERT_EQ(RunTool({"install", "--from", folder.string(), "--package", "Main", "--to", builtIn.Path().string()}), 0);
  EXPECT_EQ(ReadFile(builtIn / "Main/Main.version"), "v1\n");
  auto parsed = PackageManifest::Parse(ReadFile(builtIn / "Main/Main_v1.manifest"));
  // Content is installed under the name its manifest entry gives, not as Greeting.txt, so the path
  // is built from the parsed manifest.
  EXPECT_EQ(ReadFile(builtIn / ("Main/" + parsed.files.at(0).name)), "hello");
}
