// The downloader against a faulty in-process server: every fault, its retry
// and fallback behaviour, its outcome, and a cache that afterwards holds
// only verified files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Packages/TransferWorker.h"
#include "Platform/Packages/VerifiedCache.h"
#include "Tests/Platform/Packages/PackageTestHelpers.h"
#include "Tests/Support/ScriptedHttpServer.h"

using namespace Platform::Packages;
using namespace PackagesTest;
using Fault = TestSupport::ScriptedHttpServer::Fault;
using Reply = TestSupport::ScriptedHttpServer::Reply;

namespace {

// Holds what one test shares: a temporary cache, two scripted servers and one worker. A fault test
// scripts the bad reply on main and then reads off fallback how the worker went on.
class TransferWorkerTest : public ::testing::Test {
 protected:
  TransferWorkerTest() : cache(std::make_shared<VerifiedCache>(folder / "cache")) {}

  // The retries come on top of the first try, so 1 allows two attempts. The first try goes to the
  // main address and the later ones to the fallback. The stall time-out of one second keeps the
  // stall cases short; a test that needs another limit changes the returned request before it is
  // submitted.
  TransferRequest FileRequest(const PackageManifest::File& file, int retries = 0) {
    TransferRequest r;
    r.mainUrl = main.Url("/main/" + file.name);
    r.fallbackUrl = fallback.Url("/fallback/" + file.name);
    r.retries = retries;
    r.stallTimeout = std::chrono::milliseconds(1000);
    r.cache = cache;
    r.file = file;
    return r;
  }
  // Only verified files in the cache, nothing left in its partial folder
  // unless a resumable partial is expected.
  void ExpectCacheHoldsOnly(const std::vector<PackageManifest::File>& files) {
    // Matching each name finds an extra file, and the count compared at the end finds a missing
    // one. An ASSERT here leaves only this helper, so the calling test runs on after it.
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache->Root())) {
      if (entry.is_directory() || entry.path().filename().string().front() == '.') continue;  // the cache's own index
      ++count;
      std::string name = entry.path().filename().string();
      auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.name == name; });
      ASSERT_NE(it, files.end()) << "unexpected cache file " << name;
      EXPECT_EQ(Sha256::HexOfFile(entry.path()), it->sha256);
    }
    EXPECT_EQ(count, files.size());
  }

  // The order of the members matters. The folder must exist before the cache path is built from
  // it, and since members are destroyed in reverse, the worker goes first, while the servers and
  // the cache it uses are still there.
  TempFolder folder;
  std::shared_ptr<VerifiedCache> cache;
  TestSupport::ScriptedHttpServer main;
  TestSupport::ScriptedHttpServer fallback;
  TransferWorker worker{4};
};

}  // namespace

TEST_F(TransferWorkerTest, EachFaultOnTheMainServerIsRecoveredFromTheFallback) {
  std::string bytes = RandomBytes(200000, 1);
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"404", Reply{404, "missing"}},
      {"500", Reply{500, "broken"}},
      {"dropped", Reply{200, bytes, Fault::DropMidBody, 50000}},
      {"stalled", Reply{200, bytes, Fault::Stall, 1000}},
      {"trickled", Reply{200, bytes, Fault::None, 0, true, 20}},
      {"corrupt", Reply{200, bytes, Fault::CorruptBody, 777}},
      {"longer", Reply{200, bytes, Fault::LongerLength}},
      {"shorter", Reply{200, bytes, Fault::ShorterLength, 1000}},
  };
  std::vector<PackageManifest::File> files;
  // Each case has its own file name and so its own addresses, which makes the request counts below
  // belong to that case alone although all cases share the two servers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = FileEntry(std::string(c.name) + ".bin", bytes);
    main.Script("/main/" + file.name, c.reply);
    fallback.Serve("/fallback/" + file.name, bytes);
    TransferOutcome o = RunTransfer(worker, FileRequest(file, 1));
    EXPECT_EQ(o.result, TransferResult::Succeeded) << o.message;
    // One try that fails on main and one that succeeds on the fallback. Two requests on either
    // server would mean that a retry went to the wrong address.
    EXPECT_EQ(o.attempts, 2);
    EXPECT_EQ(main.CountFor("/main/" + file.name), 1u);
    EXPECT_EQ(fallback.CountFor("/fallback/" + file.name), 1u);
    files.push_back(file);
  }
  // Checked after the last case, so a later fault that damaged or removed the file of an earlier
  // case would show here too.
  ExpectCacheHoldsOnly(files);
}

TEST_F(TransferWorkerTest, EachFaultThatPersistsEndsWithItsOwnResultAndNoCacheFile) {
  std::string bytes = RandomBytes(100000, 2);
  struct Case {
    const char* name;
    Reply reply;
    TransferResult result;
    // The status of the last try. A dropped or stalled reply leaves good bytes that the next try
    // continues with a range request, answered by 206. A wrong hash or a wrong size ends with 200,
    // the answer to a request for the whole file.
    long status;
  } cases[] = {
      {"404", Reply{404, "missing"}, TransferResult::HttpError, 404},
      {"500", Reply{500, "broken"}, TransferResult::HttpError, 500},
      {"dropped", Reply{200, bytes, Fault::DropMidBody, 10}, TransferResult::ConnectionDropped, 206},
      {"stalled", Reply{200, bytes, Fault::Stall, 1000}, TransferResult::TimedOut, 206},
      {"corrupt", Reply{200, bytes, Fault::CorruptBody, 10}, TransferResult::HashMismatch, 200},
      {"longer", Reply{200, bytes, Fault::LongerLength}, TransferResult::SizeMismatch, 200},
      {"shorter", Reply{200, bytes, Fault::ShorterLength, 1000}, TransferResult::SizeMismatch, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = FileEntry(std::string(c.name) + ".bin", bytes);
    main.Script("/main/" + file.name, c.reply);
    // Drop and stall replies are resumed from where they broke off, so the
    // script repeats the fault on every try.
    fallback.Script("/fallback/" + file.name, c.reply);
    // Two retries give three attempts: one on main, then two on the fallback. The second fallback
    // request shows that the worker stays there and does not go back to main.
    TransferOutcome o = RunTransfer(worker, FileRequest(file, 2));
    EXPECT_EQ(o.result, c.result) << o.message;
    EXPECT_EQ(o.httpStatus, c.status);
    EXPECT_EQ(o.attempts, 3);
    EXPECT_NE(o.message.find(file.name), std::string::npos) << o.message;
    // The last try went to the fallback, so that is the address the message has to give.
    EXPECT_NE(o.message.find("/fallback/"), std::string::npos) << o.message;
    EXPECT_EQ(main.CountFor("/main/" + file.name), 1u);
    EXPECT_EQ(fallback.CountFor("/fallback/" + file.name), 2u);
    EXPECT_FALSE(cache->Verify(file));
  }
  ExpectCacheHoldsOnly({});
}

// A disk that fills up while a file is written (here /dev/full, which
// answers every write with ENOSPC) fails the transfer as a write failure
// that says so, also when the bytes fail only at close, not as a bad hash.
TEST_F(TransferWorkerTest, AFullDiskFailsAsAWriteFailureThatSaysSo) {
  // The two sizes fail at different moments: 100 bytes can wait in a write buffer until the file
  // is closed, while 300000 bytes are too many for that and fail during the transfer.
  for (size_t size : {size_t{100}, size_t{300000}}) {
    SCOPED_TRACE(size);
    std::string bytes = RandomBytes(size, 9);
    auto file = FileEntry("full" + std::to_string(size) + ".bin", bytes);
    main.Serve("/main/" + file.name, bytes);
    // The worker writes to the partial path first, so a link there sends its writes to the full
    // device. The file name carries the size because create_symlink throws when the path exists,
    // and each round therefore needs a path of its own.
    std::filesystem::create_symlink("/dev/full", cache->PartialPathOf(file.name));
    TransferOutcome o = RunTransfer(worker, FileRequest(file, 0));
    EXPECT_EQ(o.result, TransferResult::WriteFailed) << o.message;
    EXPECT_NE(o.message.find(std::strerror(ENOSPC)), std::string::npos) << o.message;
    // A failed write must not be followed by moving the partial file to its final name.
    EXPECT_FALSE(std::filesystem::exists(cache->PathOf(file.name)));
  }
}

// The partial file belongs to the cache and not to a server, so bytes received from main are
// continued from the fallback.
TEST_F(TransferWorkerTest, ADroppedTransferResumesWithARangeRequest) {
  std::string bytes = RandomBytes(300000, 3);
  auto file = FileEntry("resume.bin", bytes);
  main.Script("/main/resume.bin", Reply{200, bytes, Fault::DropMidBody, 120000});
  fallback.Serve("/fallback/resume.bin", bytes);
  int64_t counted = 0;
  TransferRequest r = FileRequest(file, 1);
  // The lambda refers to a local variable, which is sound because RunTransfer returns only with
  // the outcome, while this frame still exists.
  r.onBytes = [&](int64_t d) { counted += d; };
  TransferOutcome o = RunTransfer(worker, std::move(r));
  ASSERT_EQ(o.result, TransferResult::Succeeded) << o.message;
  auto requests = fallback.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Range positions count from zero: the 120000 bytes received are 0 to 119999, so the next one
  // wanted is 120000.
  EXPECT_EQ(requests[0].range, "bytes=120000-");
  // 120000 bytes from main and 180000 from the fallback make 300000. Counting the kept bytes again
  // on resuming would give 420000.
  EXPECT_EQ(counted, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(ReadFile(cache->PathOf(file.name)), bytes);
}

TEST_F(TransferWorkerTest, AServerThatIgnoresTheRangeStartsTheFileOver) {
  std::string bytes = RandomBytes(200000, 4);
  auto file = FileEntry("norange.bin", bytes);
  // Stands for an earlier transfer that was broken off: the worker finds the 5000 bytes and asks
  // for the rest.
  WriteFile(cache->PartialPathOf(file.name), bytes.substr(0, 5000));
  Reply whole{200, bytes};
  whole.honourRange = false;
  main.Script("/main/norange.bin", whole);
  // The count never goes back: the restart's bytes count past the 5000 kept.
  std::vector<int64_t> deltas;
  TransferRequest r = FileRequest(file);
  r.onBytes = [&](int64_t d) { deltas.push_back(d); };
  TransferOutcome o = RunTransfer(worker, std::move(r));
  ASSERT_EQ(o.result, TransferResult::Succeeded) << o.message;
  EXPECT_EQ(main.Requests().at(0).range, "bytes=5000-");
  EXPECT_EQ(ReadFile(cache->PathOf(file.name)), bytes);
  int64_t counted = 0;
  // The sum alone would hide a negative step that is made up later, so each step is checked as
  // well. The 5000 kept bytes and the 195000 after them make 200000; counting the restart from
  // zero would make 205000.
  for (int64_t d : deltas) {
    EXPECT_GT(d, 0);
    counted += d;
  }
  EXPECT_EQ(counted, static_cast<int64_t>(bytes.size()));
}

TEST_F(TransferWorkerTest, ACorruptPartialFileIsNotTrusted) {
  std::string bytes = RandomBytes(100000, 5);
  auto file = FileEntry("badpart.bin", bytes);
  std::string wrong = bytes.substr(0, 30000);
  // One flipped bit leaves the length right, so nothing but the hash of the complete file can show
  // the damage.
  wrong[5] ^= 1;
  WriteFile(cache->PartialPathOf(file.name), wrong);
  main.Serve("/main/badpart.bin", bytes);
  fallback.Serve("/fallback/badpart.bin", bytes);
  TransferOutcome o = RunTransfer(worker, FileRequest(file, 1));
  // The resumed body hashes wrong, so the partial file is dropped and the
  // retry fetches the whole file.
  ASSERT_EQ(o.result, TransferResult::Succeeded) << o.message;
  // The first attempt continues the bad 30000 bytes from main and fails on the hash; the second
  // goes to the fallback. Had the partial file been kept, the second would have failed the same
  // way.
  EXPECT_EQ(o.attempts, 2);
  EXPECT_EQ(fallback.Requests().at(0).range, "");
  EXPECT_TRUE(cache->Verify(file));
}

TEST_F(TransferWorkerTest, NoMoreThanTheCapRunAtOnceAndAllFinish) {
  // The running transfers are shared over the receiving threads (at most
  // ten): a cap they share unevenly (12) still holds as a whole.
  std::vector<PackageManifest::File> files;
  for (int cap : {3, 12}) {
    SCOPED_TRACE("cap " + std::to_string(cap));
    // A new server for each cap, because its highest number of concurrent replies would otherwise
    // carry over from the round before.
    TestSupport::ScriptedHttpServer server;
    TransferWorker capped(cap);
    std::atomic<int> done{0};
    std::promise<void> all;
    for (int i = 0; i < 24; ++i) {
      // The seeds of the two rounds do not overlap: cap 3 uses 190 to 213 and cap 12 uses 460 to
      // 483.
      std::string bytes = RandomBytes(20000, static_cast<unsigned>(100 + cap * 30 + i));
      auto file = FileEntry("c" + std::to_string(cap) + "-" + std::to_string(i) + ".bin", bytes);
      Reply slow{200, bytes};
      // 20000 bytes at this speed take about 0.1 s, long enough for replies to overlap and fill
      // the cap. Even with cap 3 the 24 files need only about eight such turns, far below the 30 s
      // limit.
      slow.bytesPerSecond = 200000;
      server.Script("/main/" + file.name, slow);
      files.push_back(file);
      TransferRequest r = FileRequest(file);
      r.mainUrl = server.Url("/main/" + file.name);
      r.onDone = [&](TransferOutcome o) {
        EXPECT_TRUE(o.Ok()) << o.message;
        // The callbacks may come from several threads, hence the atomic counter. Only one of them
        // sees the value 24, and set_value must run once, as a second call throws.
        if (++done == 24) all.set_value();
      };
      capped.Submit(std::move(r));
    }
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Equality checks both sides: more would break the cap, and fewer would mean that the worker
    // leaves permitted transfers waiting.
    EXPECT_EQ(server.MaxConcurrentReplies(), static_cast<size_t>(cap));
  }
  ExpectCacheHoldsOnly(files);
}

TEST_F(TransferWorkerTest, MemoryRequestsReturnTheBodyAndHonourTheTotalTimeout) {
  main.Serve("/v.txt", "v7\n");
  // Without a cache and a file the body comes back in the outcome. The same request is reused
  // below and keeps what earlier steps set, so each step resets what would disturb it.
  TransferRequest r;
  r.mainUrl = main.Url("/v.txt?t=123");
  TransferOutcome o = RunTransfer(worker, r);
  ASSERT_TRUE(o.Ok()) << o.message;
  EXPECT_EQ(o.body, "v7\n");
  EXPECT_EQ(main.Requests().at(0).target, "/v.txt?t=123");

  Reply slow{200, std::string(100000, 'x')};
  // The whole body would take 10 s, so the limit of 500 ms ends it although bytes keep arriving.
  slow.bytesPerSecond = 10000;
  main.Script("/slow.txt", slow);
  r.mainUrl = main.Url("/slow.txt");
  r.totalTimeout = std::chrono::milliseconds(500);
  EXPECT_EQ(RunTransfer(worker, r).result, TransferResult::TimedOut);

  r.mainUrl = main.Url("/big.txt");
  main.Serve("/big.txt", std::string(5000, 'x'));
  // The total time-out of the step before is taken away, so that only the size limit, 1000 against
  // a body of 5000, can end this one.
  r.totalTimeout = {};
  r.maxBodyBytes = 1000;
  EXPECT_EQ(RunTransfer(worker, r).result, TransferResult::TooLarge);

  // A file address is refused with its own result instead of being read from the disk.
  r.mainUrl = "file:///etc/passwd";
  EXPECT_EQ(RunTransfer(worker, r).result, TransferResult::InvalidAddress);
}

TEST_F(TransferWorkerTest, CancelEndsEveryTransferWithCancelled) {
  std::string bytes = RandomBytes(100000, 6);
  main.Script("/main/s.bin", Reply{200, bytes, Fault::Stall, 10});
  auto file = FileEntry("s.bin", bytes);
  std::promise<TransferOutcome> p;
  TransferRequest r = FileRequest(file);
  // Far longer than the 5 s waited below, so the stalled transfer cannot end by its own time-out
  // and pass for a cancelled one.
  r.stallTimeout = std::chrono::seconds(30);
  r.onDone = [&](TransferOutcome o) { p.set_value(std::move(o)); };
  worker.Submit(std::move(r));
  while (main.CountFor("/main/s.bin") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop before this waits until the server has seen the request, so the call meets a running
  // transfer and not one still queued.
  worker.CancelAll();
  auto f = p.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get().result, TransferResult::Cancelled);
}

namespace {

// A server for one request that sends its body in bursts: `burst` bytes
// every `period`, each burst large enough to lift the speed the stall check
// sees over the minimum for a few seconds, while the average stays far below.
class BurstServer {
 public:
  BurstServer(std::string body, size_t burst, std::chrono::milliseconds period)
      : m_Body(std::move(body)), m_Burst(burst), m_Period(period) {
    m_Listen = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system choose a free one; getsockname reads it back for
    // Url.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_Listen, 4);
    socklen_t length = sizeof address;
    ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_Port = ntohs(address.sin_port);
    // Started last, when the socket listens and the port is known. A client can connect as soon as
    // the constructor returns, even before the thread reaches accept.
    m_Thread = std::thread([this] { Serve(); });
  }
  ~BurstServer() {
    {
      // Setting the flag under the lock keeps Serve from missing the wake-up between testing the
      // flag and going to sleep. The shutdown then ends an accept that still waits, and the socket
      // is closed only after the join, when the thread no longer uses it.
      std::lock_guard lock(m_Mutex);
      m_Stop = true;
    }
    m_Wake.notify_all();
    ::shutdown(m_Listen, SHUT_RDWR);
    m_Thread.join();
    ::close(m_Listen);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/burst.bin"; }

 private:
  void Serve() {
    int client = ::accept(m_Listen, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the request head. What was asked for is not looked at,
    // since there is one body to send.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_Body.size()) + "\r\n\r\n";
    ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    for (size_t sent = 0; sent < m_Body.size();) {
      const size_t n = std::min(m_Burst, m_Body.size() - sent);
      // MSG_NOSIGNAL turns a client that has hung up into a failed send; without it the signal
      // would end the whole test program.
      if (::send(client, m_Body.data() + sent, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
      sent += n;
      std::unique_lock lock(m_Mutex);
      // Returns true only when a stop is asked for; when the period runs out it returns false and
      // the next burst follows. The lock lasts only for this wait, so no send holds up the
      // destructor.
      if (m_Wake.wait_for(lock, m_Period, [this] { return m_Stop; })) break;
    }
    ::close(client);
  }

  std::string m_Body;
  size_t m_Burst;
  std::chrono::milliseconds m_Period;
  int m_Listen = -1;
  int m_Port = 0;
  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  bool m_Stop = false;
  std::thread m_Thread;
};

}  // namespace

// Bursts that pass the stall check keep a file coming at a quarter of the
// minimum speed: the try still ends by its deadline, the stall time-out plus
// the file's bytes at the minimum speed (here 20 s + 18 s; the whole file
// would take 46 s).
TEST_F(TransferWorkerTest, ATryThatPassesTheStallCheckStillEndsByItsSizeDeadline) {
  const std::string bytes = RandomBytes(72 * 1024, 11);
  auto file = FileEntry("burst.bin", bytes);
  // Three bursts of 24 KiB leave at about 0, 23 and 46 s. The deadline is 20 s plus 73728 / 4096 =
  // 18 s, so it falls at 38 s, between the second and the third.
  BurstServer server(bytes, 24 * 1024, std::chrono::milliseconds(23000));
  TransferRequest r = FileRequest(file, 0);
  r.mainUrl = server.Url();
  // No fallback and no retries: the result is that of this single try.
  r.fallbackUrl.clear();
  r.stallTimeout = std::chrono::milliseconds(20000);
  r.minBytesPerSecond = 4096;
  TransferOutcome o = RunTransfer(worker, std::move(r));
  EXPECT_EQ(o.result, TransferResult::TimedOut) << o.message;
  EXPECT_FALSE(cache->Verify(file));
}
