#include "Platform/Packages/TransferWorker.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/Sha256.h"

namespace Platform::Packages {

std::string_view ToString(TransferResult result) {
  switch (result) {
    case TransferResult::Succeeded: return "Succeeded";
    case TransferResult::ConnectFailed: return "ConnectFailed";
    case TransferResult::HttpError: return "HttpError";
    case TransferResult::TimedOut: return "TimedOut";
    case TransferResult::ConnectionDropped: return "ConnectionDropped";
    case TransferResult::SizeMismatch: return "SizeMismatch";
    case TransferResult::HashMismatch: return "HashMismatch";
    case TransferResult::TooLarge: return "TooLarge";
    case TransferResult::WriteFailed: return "WriteFailed";
    case TransferResult::InvalidAddress: return "InvalidAddress";
    case TransferResult::Cancelled: return "Cancelled";
    case TransferResult::Failed: return "Failed";
  }
  return "Failed";
}

namespace {

std::once_flag s_CurlInit;

// Receive buffer per transfer: large chunks mean fewer calls per byte.
constexpr long kReceiveBufferBytes = 512L * 1024L;
// A file smaller than that gets a buffer of its own size plus room for the
// answer's header lines: the buffer is allocated anew for every transfer,
// and a large one comes back as fresh pages each time (faults as the body
// is copied in) where a small one is reused from the allocator's free
// lists. Its body then still arrives in one piece.
constexpr long kHeaderRoomBytes = 16L * 1024L;

// One request and the state of its current try.
struct Transfer {
  TransferRequest request;
  int attempts = 0;

  CURL* easy = nullptr;
  std::string url;
  char errorText[CURL_ERROR_SIZE] = {};

  std::filesystem::path partial;
  // The partial file, open for appending while a try writes it; -1 when closed.
  // Written with plain writes, each received chunk at once: a stream buffer
  // would only split a chunk into a write now and one later.
  int fd = -1;
  int64_t offset = 0;     // bytes already in the partial file when this try began
  int64_t received = 0;   // body bytes received in this try
  int64_t reported = 0;   // bytes reported through onBytes so far
  bool firstWrite = true;
  int64_t rangeStart = -1;  // start of a Content-Range answer
  std::string body;

  // SHA-256 of the partial file's bytes, taken as they arrive; `hashed` is
  // how many of its first bytes the hasher has seen. A try that continues
  // the file keeps the hasher, so the kept part is hashed once.
  Sha256 hasher;
  int64_t hashed = 0;

  bool aborted = false;
  TransferResult abortResult = TransferResult::Failed;
  std::string abortText;

  // The bytes its receiving thread counts for it while it runs: the file's
  // size; a memory transfer counts as nothing.
  int64_t weight = 0;

  bool IsFile() const { return request.cache != nullptr; }

  // Bytes count once: a try that starts the file over (a server that ignored
  // the range, a wrong body dropped) counts only what goes past what was
  // counted before, so the count never goes back.
  void Report(int64_t total) {
    if (total <= reported) return;
    if (request.onBytes) request.onBytes(total - reported);
    reported = total;
  }
  void Abort(TransferResult result, std::string text) {
    aborted = true;
    abortResult = result;
    abortText = std::move(text);
  }
  // Closes the partial file; false (with errno set) when the file system
  // reports a write it could not complete, as on a full disk.
  bool CloseFile() {
    if (fd < 0) return true;
    const bool ok = ::close(fd) == 0;
    fd = -1;
    return ok;
  }
  void RestartHash() {
    hasher.Reset();
    hashed = 0;
  }
  void DropPartial() {
    RestartHash();
    CloseFile();
    std::error_code ec;
    if (!partial.empty()) std::filesystem::remove(partial, ec);
  }
};

// The receive buffer of `t`'s try: what is left of its file plus the room
// for the header lines, at most kReceiveBufferBytes.
long ReceiveBufferFor(const Transfer& t) {
  if (!t.IsFile()) return kReceiveBufferBytes;
  const int64_t left = std::max<int64_t>(0, t.request.file.size - t.offset);
  return static_cast<long>(std::min<int64_t>(kReceiveBufferBytes, left + kHeaderRoomBytes));
}

// Writes all `length` bytes to `fd`; false (with errno set) when it cannot.
bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  constexpr std::string_view kRange = "content-range:";
  if (line.size() > kRange.size() && ::strncasecmp(line.data(), kRange.data(), kRange.size()) == 0) {
    std::string value(line.substr(kRange.size()));
    long long start = -1;
    if (std::sscanf(value.c_str(), " bytes %lld-", &start) == 1) t->rangeStart = start;
  }
  // A new response (after a redirect or "100 Continue") starts over.
  if (line.rfind("HTTP/", 0) == 0) t->rangeStart = -1;
  return length;
}

bool BeginBody(Transfer* t) {
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (t->IsFile() && t->offset > 0) {
    if (status == 206) {
      if (t->rangeStart != t->offset) {
        t->Abort(TransferResult::Failed, "the server answered the range request with another range");
        return false;
      }
    } else {
      // The server ignored the range: start the file over.
      t->CloseFile();
      t->fd = ::open(t->partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
      if (t->fd < 0) {
        t->Abort(TransferResult::WriteFailed, "cannot write " + t->partial.string());
        return false;
      }
      t->offset = 0;
      t->RestartHash();
      t->Report(0);
    }
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (t->IsFile() && length >= 0 && t->offset + length != t->request.file.size) {
    t->Abort(TransferResult::SizeMismatch, "the server announced " + std::to_string(t->offset + length) +
                                               " bytes, the manifest says " + std::to_string(t->request.file.size));
    return false;
  }
  if (!t->IsFile() && length >= 0 && static_cast<size_t>(length) > t->request.maxBodyBytes) {
    t->Abort(TransferResult::TooLarge, "the answer is larger than " + std::to_string(t->request.maxBodyBytes) + " bytes");
    return false;
  }
  return true;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (t->firstWrite) {
    t->firstWrite = false;
    if (!BeginBody(t)) return CURL_WRITEFUNC_ERROR;
  }
  if (t->IsFile()) {
    if (t->offset + t->received + static_cast<int64_t>(length) > t->request.file.size) {
      t->Abort(TransferResult::SizeMismatch, "the body is longer than the manifest's " +
                                                 std::to_string(t->request.file.size) + " bytes");
      return CURL_WRITEFUNC_ERROR;
    }
    if (!WriteAll(t->fd, data, length)) {
      t->Abort(TransferResult::WriteFailed, "cannot write " + t->partial.string() + ": " + std::strerror(errno));
      return CURL_WRITEFUNC_ERROR;
    }
    t->hasher.Update(data, length);
    t->hashed += static_cast<int64_t>(length);
  } else {
    if (t->body.size() + length > t->request.maxBodyBytes) {
      t->Abort(TransferResult::TooLarge, "the answer is larger than " + std::to_string(t->request.maxBodyBytes) + " bytes");
      return CURL_WRITEFUNC_ERROR;
    }
    t->body.append(data, length);
  }
  t->received += static_cast<int64_t>(length);
  t->Report(t->offset + t->received);
  return length;
}

// Brings `t`'s hasher to the first `size` bytes of its partial file: what it
// has seen already when the file is the one it hashed (a retry that
// continues it), otherwise it reads them from the file, in `buffer`. False
// when the file cannot be read.
bool HashKeptPart(Transfer& t, int64_t size, std::vector<char>& buffer) {
  if (t.hashed == size) return true;
  t.RestartHash();
  if (size == 0) return true;
  FILE* file = std::fopen(t.partial.c_str(), "rb");
  if (!file) return false;
  if (buffer.empty()) buffer.resize(1 << 20);
  int64_t left = size;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    const size_t n = std::fread(buffer.data(), 1, want, file);
    if (n == 0) break;
    t.hasher.Update(buffer.data(), n);
    left -= static_cast<int64_t>(n);
  }
  std::fclose(file);
  t.hashed = size - left;
  if (left != 0) {
    t.RestartHash();
    return false;
  }
  return true;
}

// A try's whole time, 0 for none. A file's try also ends once it has taken
// the stall time-out plus the time its remaining bytes take at the minimum
// speed: the stall check looks at a few seconds at a time, so a server that
// sends a burst now and then passes it while the file would take hours.
std::chrono::milliseconds TryDeadline(const Transfer& t) {
  const TransferRequest& r = t.request;
  int64_t total = std::max<int64_t>(0, r.totalTimeout.count());
  if (t.IsFile()) {
    const int64_t left = std::max<int64_t>(0, r.file.size - t.offset);
    const int64_t perSecond = std::max(1L, r.minBytesPerSecond);
    const int64_t stall = std::max<int64_t>(1, r.stallTimeout.count());
    const int64_t limit = stall + (left / perSecond) * 1000 + (left % perSecond) * 1000 / perSecond;
    total = total > 0 ? std::min(total, limit) : limit;
  }
  return std::chrono::milliseconds(std::min<int64_t>(total, std::numeric_limits<long>::max()));
}

TransferResult Classify(CURLcode code) {
  switch (code) {
    case CURLE_OK: return TransferResult::Succeeded;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return TransferResult::ConnectFailed;
    case CURLE_HTTP_RETURNED_ERROR: return TransferResult::HttpError;
    case CURLE_OPERATION_TIMEDOUT: return TransferResult::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return TransferResult::ConnectionDropped;
    case CURLE_WRITE_ERROR: return TransferResult::WriteFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return TransferResult::InvalidAddress;
    default: return TransferResult::Failed;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

struct TransferWorker::Impl {
  // Receiving threads at most, so that no large file waits for another's
  // writing and hashing; each thread costs a connection pool of its own.
  static constexpr size_t kMaxReceivers = 10;
  // A receiving thread takes further transfers while the bytes of the files
  // it runs stay within this; past it a new thread is started. Small files
  // thus share one thread (one poll loop, no wake-ups between threads, no
  // contention for the partial folder), large ones get one each, so their
  // writing and hashing run side by side.
  static constexpr int64_t kShareBytes = 1 << 20;
  // Verifier thread: hashes, from the file, partial files that an earlier
  // process completed, off the receiving threads. Files hashed as they
  // arrived are checked and renamed by their receiving thread.
  static constexpr size_t kVerifiers = 1;
  struct Receiver;

  size_t maxActive = 1;
  std::vector<std::unique_ptr<Receiver>> receivers;

  mutable std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> pending;  // guarded by mutex
  uint64_t cancels = 0;                            // guarded by mutex: CancelAll calls so far
  bool stopping = false;                           // guarded by mutex

  // Verification of complete files, on threads of their own.
  std::vector<std::thread> verifiers;
  std::condition_variable verifyReady;
  std::deque<std::unique_ptr<Transfer>> toVerify;  // guarded by mutex
  size_t verifying = 0;                            // guarded by mutex
  bool verifiersStop = false;                      // guarded by mutex

  void Run(Receiver& rc);
  void Verify();
  void Distribute(const Receiver* self);
  void QueueVerify(Receiver& rc, std::unique_ptr<Transfer> t);
  void Settle(Transfer& t, TransferOutcome& o);
  void Start(Receiver& rc, std::unique_ptr<Transfer> t,
             std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>>& finished);
  void Finish(Receiver& rc, std::unique_ptr<Transfer> t, TransferOutcome outcome,
              std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>>& finished);
  static void Deliver(Transfer& t, TransferOutcome outcome);
  TransferOutcome Complete(Transfer& t, CURLcode code);
  TransferOutcome CheckAndCommit(Transfer& t, std::vector<char>& buffer);
};

using Finished = std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>>;

// One receiving thread: its own multi handle, connections and easy handles,
// and the transfers it runs. Transfers are spread over several of these so
// that the per-chunk work (writing and hashing) and the per-file work of
// many connections run side by side instead of queueing on one thread.
struct TransferWorker::Impl::Receiver {
  // Made when its thread starts (under Impl::mutex): a multi handle costs
  // a wake-up socket pair and its tables, of no use to a thread that never
  // runs. Atomic, since Wake may come from any thread before that.
  std::atomic<CURLM*> multi{nullptr};
  std::thread thread;
  size_t cap = 1;                               // transfers it runs at once
  bool started = false;                         // guarded by Impl::mutex: its thread runs
  int64_t bytes = 0;                            // guarded by Impl::mutex: the weights of its load
  std::list<std::unique_ptr<Transfer>> active;  // own thread only
  std::vector<CURL*> idleHandles;               // own thread only: finished handles, reset for reuse
  std::vector<char> readBuffer;                 // own thread only: reads a resumed file's kept part
  uint64_t cancelsSeen = 0;                     // own thread only
  std::deque<std::unique_ptr<Transfer>> inbox;  // guarded by Impl::mutex: handed to it, not started yet
  size_t load = 0;                              // guarded by Impl::mutex: inbox, starting and running transfers
  bool woken = false;                           // guarded by Impl::mutex: a wake-up is on its way

  // A receiver whose thread has not started has nothing to wake.
  void Wake() {
    if (CURLM* m = multi.load(std::memory_order_acquire)) curl_multi_wakeup(m);
  }
};

TransferWorker::TransferWorker(int maxActive) : m_Impl(std::make_unique<Impl>()) {
  if (maxActive < 1) throw Engine::ArgumentOutOfRangeError("maxActive", "At least one transfer must be allowed at once.");
  std::call_once(s_CurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Impl& impl = *m_Impl;
  impl.maxActive = static_cast<size_t>(maxActive);
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t receivers = std::min({impl.maxActive, Impl::kMaxReceivers, cores});
  for (size_t i = 0; i < receivers; ++i) {
    auto r = std::make_unique<Impl::Receiver>();
    // The first receiver's handle is made now, so that a worker that cannot
    // transfer at all says so at once; the others' as their threads start.
    if (i == 0) {
      r->multi = curl_multi_init();
      if (!r->multi) throw std::runtime_error("The HTTP transfer engine could not be created.");
    }
    // Any one may run all; the worker-wide cap holds over them.
    r->cap = impl.maxActive;
    impl.receivers.push_back(std::move(r));
  }
  // Receiving threads start when Distribute first gives them a transfer,
  // the verifier when the first file needs it (QueueVerify).
}

TransferWorker::~TransferWorker() {
  {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->stopping = true;
    ++m_Impl->cancels;
  }
  for (auto& r : m_Impl->receivers) r->Wake();
  for (auto& r : m_Impl->receivers)
    if (r->thread.joinable()) r->thread.join();
  {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->verifiersStop = true;
  }
  m_Impl->verifyReady.notify_all();
  for (auto& v : m_Impl->verifiers) v.join();
  // Transfers no receiving thread took up (none had started) end here.
  std::deque<std::unique_ptr<Transfer>> left;
  {
    std::lock_guard lock(m_Impl->mutex);
    left.swap(m_Impl->pending);
  }
  for (auto& t : left) Impl::Deliver(*t, TransferOutcome{TransferResult::Cancelled, "The transfer was cancelled.", 0, 0, {}, {}});
  for (auto& r : m_Impl->receivers) {
    for (CURL* e : r->idleHandles) curl_easy_cleanup(e);
    if (CURLM* m = r->multi.load()) curl_multi_cleanup(m);
  }
}

void TransferWorker::Submit(TransferRequest request) {
  if (!request.onDone) throw Engine::ArgumentNullError("onDone");
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->pending.push_back(std::move(t));
  }
  m_Impl->Distribute(nullptr);
}

void TransferWorker::CancelAll() {
  {
    std::lock_guard lock(m_Impl->mutex);
    ++m_Impl->cancels;
  }
  for (auto& r : m_Impl->receivers) r->Wake();
}

size_t TransferWorker::Outstanding() const {
  std::lock_guard lock(m_Impl->mutex);
  size_t taken = 0;
  for (const auto& r : m_Impl->receivers) taken += r->load;
  return m_Impl->pending.size() + taken + m_Impl->toVerify.size() + m_Impl->verifying;
}

// Hands pending transfers to the receivers, each to the least loaded one
// below its cap while the worker is below its own, so that transfers spread
// over the threads; wakes the receivers that got one (`self`, the caller,
// looks at its inbox itself).
void TransferWorker::Impl::Distribute(const Receiver* self) {
  std::array<Receiver*, kMaxReceivers> wake{};
  size_t woken = 0;
  {
    std::lock_guard lock(mutex);
    size_t taken = 0;
    for (const auto& r : receivers) taken += r->load;
    while (!pending.empty() && taken < maxActive && !stopping) {
      Transfer& t = *pending.front();
      t.weight = t.IsFile() ? std::max<int64_t>(0, t.request.file.size) : 0;
      // The running thread with the fewest bytes, unless they would go past
      // kShareBytes and a thread is still unstarted: then that one.
      Receiver* least = nullptr;
      Receiver* idle = nullptr;
      for (auto& r : receivers) {
        if (!r->started) {
          if (!idle) idle = r.get();
          continue;
        }
        if (r->load < r->cap && (!least || r->bytes < least->bytes)) least = r.get();
      }
      if (idle && (!least || (least->load > 0 && least->bytes + t.weight > kShareBytes))) least = idle;
      if (!least) break;
      if (!least->started) {
        if (!least->multi.load(std::memory_order_relaxed)) {
          CURLM* m = curl_multi_init();
          if (!m) {
            // No handle to be had now: this receiver stays unused, the
            // running ones take the transfer (or it waits for them).
            least->cap = 0;
            least->started = true;
            continue;
          }
          least->multi.store(m, std::memory_order_release);
        }
        least->started = true;
        least->thread = std::thread([this, least] { Run(*least); });
      }
      least->bytes += t.weight;
      least->inbox.push_back(std::move(pending.front()));
      pending.pop_front();
      ++least->load;
      ++taken;
      if (least != self && !least->woken) {
        least->woken = true;
        wake[woken++] = least;
      }
    }
  }
  for (size_t i = 0; i < woken; ++i) wake[i]->Wake();
}

void TransferWorker::Impl::Start(Receiver& rc, std::unique_ptr<Transfer> t, Finished& finished) {
  const TransferRequest& r = t->request;
  t->url = (t->attempts == 0 || r.fallbackUrl.empty()) ? r.mainUrl : r.fallbackUrl;
  ++t->attempts;
  t->received = 0;
  t->firstWrite = true;
  t->rangeStart = -1;
  t->aborted = false;
  t->body.clear();
  t->errorText[0] = 0;

  if (t->url.rfind("http://", 0) != 0 && t->url.rfind("https://", 0) != 0) {
    TransferOutcome o{TransferResult::InvalidAddress, "The address '" + t->url + "' is not an http or https address.", 0,
                      t->attempts, t->url, {}};
    Finish(rc, std::move(t), std::move(o), finished);
    return;
  }

  if (t->IsFile()) {
    try {
      t->partial = r.cache->PartialPathOf(r.file.name);
    } catch (const std::exception& e) {
      Finish(rc, std::move(t), TransferOutcome{TransferResult::WriteFailed, e.what(), 0, t->attempts, t->url, {}}, finished);
      return;
    }
    // The partial file is made by an open that fails if it is there: a new
    // one is empty, so nothing more is asked. One that is there (a kept
    // part to resume) is opened as it is, its size taken from the open file.
    auto cannotWrite = [&] {
      TransferOutcome o{TransferResult::WriteFailed, "Cannot write " + t->partial.string() + ".", 0, t->attempts, t->url, {}};
      Finish(rc, std::move(t), std::move(o), finished);
    };
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC;
    int fd = ::open(t->partial.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    int64_t have = 0;
    if (fd < 0 && errno == EEXIST) {
      fd = ::open(t->partial.c_str(), kFlags | O_CREAT, 0666);
      struct stat st {};
      if (fd >= 0 && ::fstat(fd, &st) != 0) {
        ::close(fd);
        fd = -1;
      }
      have = static_cast<int64_t>(st.st_size);
    }
    if (fd < 0) {
      cannotWrite();
      return;
    }
    if (have > 0 && have == r.file.size) {
      // Complete already (an earlier run ended before the rename): only the
      // check remains.
      ::close(fd);
      t->offset = have;
      t->Report(have);
      QueueVerify(rc, std::move(t));
      return;
    }
    // Longer than the file, or a kept part that cannot be read: start over.
    if (have > r.file.size || !HashKeptPart(*t, have, rc.readBuffer)) {
      t->RestartHash();
      if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        cannotWrite();
        return;
      }
      have = 0;
    }
    t->offset = have;
    t->fd = fd;
    t->Report(have);
  }

  CURL* e = nullptr;
  if (!rc.idleHandles.empty()) {
    e = rc.idleHandles.back();
    rc.idleHandles.pop_back();
  } else {
    // The options every transfer shares are set once per handle: a handle
    // is reused as it is, with its receive buffer, and only the options
    // below change from one transfer to the next.
    e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  }
  t->easy = e;
  curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, ReceiveBufferFor(*t));
  // A redirect may keep or raise the protection of the address it leaves,
  // never lower it: from https only to https.
  const bool secure = t->url.rfind("https://", 0) == 0 || t->url.rfind("HTTPS://", 0) == 0;
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  long stallMs = std::max<long>(1, static_cast<long>(r.stallTimeout.count()));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, stallMs);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, r.minBytesPerSecond));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (stallMs + 999) / 1000));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(TryDeadline(*t).count()));  // 0: none
  // A plain range (not curl's resume) so that a server that ignores it can
  // still answer with the whole file, which then starts over.
  std::string range = std::to_string(t->offset) + "-";
  curl_easy_setopt(e, CURLOPT_RANGE, t->offset > 0 ? range.c_str() : nullptr);
  curl_multi_add_handle(rc.multi, e);
  rc.active.push_back(std::move(t));
}

TransferOutcome TransferWorker::Impl::Complete(Transfer& t, CURLcode code) {
  TransferOutcome o;
  o.attempts = t.attempts;
  o.url = t.url;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &o.httpStatus);
  // A body that never started (empty file) still needs its checks.
  if (code == CURLE_OK && t.firstWrite) {
    t.firstWrite = false;
    if (!BeginBody(&t)) code = CURLE_WRITE_ERROR;
  }
  if (t.aborted) {
    o.result = t.abortResult;
    o.message = t.abortText;
  } else {
    o.result = Classify(code);
    if (o.result == TransferResult::HttpError)
      o.message = "the server answered " + std::to_string(o.httpStatus);
    else if (o.result != TransferResult::Succeeded)
      o.message = t.errorText[0] ? std::string(t.errorText) : std::string(curl_easy_strerror(code));
  }
  if (o.result == TransferResult::Succeeded && t.IsFile()) {
    if (!t.CloseFile()) {
      o.result = TransferResult::WriteFailed;
      o.message = "cannot write " + t.partial.string() + ": " + std::strerror(errno);
      t.CloseFile();
      Settle(t, o);
      return o;
    }
    int64_t total = t.offset + t.received;
    if (total != t.request.file.size) {
      o.result = TransferResult::SizeMismatch;
      o.message = "received " + std::to_string(total) + " bytes, the manifest says " + std::to_string(t.request.file.size);
    }
  }
  if (o.result == TransferResult::Succeeded && !t.IsFile()) o.body = std::move(t.body);
  t.CloseFile();
  Settle(t, o);
  return o;
}

void TransferWorker::Impl::Settle(Transfer& t, TransferOutcome& o) {
  // A wrong body is of no use for a resume; a dropped or stalled one is.
  bool keepPartial = o.result == TransferResult::ConnectionDropped || o.result == TransferResult::TimedOut ||
                     o.result == TransferResult::ConnectFailed ||
                     (o.result == TransferResult::HttpError && o.httpStatus != 416);
  if (t.IsFile() && o.result != TransferResult::Succeeded && !keepPartial) {
    t.DropPartial();
    t.Report(0);
  }
  if (o.result != TransferResult::Succeeded) {
    std::string what = t.IsFile() ? "Download of '" + t.request.file.name + "'" : "Request";
    while (!o.message.empty() && (o.message.back() == '.' || o.message.back() == '\n')) o.message.pop_back();
    o.message = what + " from " + t.url + " failed (" + std::string(ToString(o.result)) + "): " + o.message + ".";
  }
}

void TransferWorker::Impl::QueueVerify(Receiver& rc, std::unique_ptr<Transfer> t) {
  {
    std::lock_guard lock(mutex);
    --rc.load;
    rc.bytes -= t->weight;
    toVerify.push_back(std::move(t));
    // Only receiving threads queue files, and the destructor joins them
    // before it looks at the verifiers.
    if (verifiers.empty())
      for (size_t i = 0; i < kVerifiers; ++i) verifiers.emplace_back([this] { Verify(); });
  }
  verifyReady.notify_one();
}

// Compares the hash of a complete partial file with the manifest's (reading
// the file only for the part the hasher has not seen) and moves the file
// into the cache, or drops it.
TransferOutcome TransferWorker::Impl::CheckAndCommit(Transfer& t, std::vector<char>& buffer) {
  TransferOutcome o{TransferResult::Succeeded, {}, 200, t.attempts, t.url, {}};
  std::optional<std::string> hash;
  if (HashKeptPart(t, t.request.file.size, buffer)) hash = t.hasher.FinishHex();
  t.RestartHash();
  if (!hash || *hash != t.request.file.sha256) {
    o.result = TransferResult::HashMismatch;
    o.message = "the SHA-256 of the received file does not match the manifest";
  } else {
    try {
      t.request.cache->Commit(t.partial, t.request.file);
    } catch (const std::exception& e) {
      o.result = TransferResult::WriteFailed;
      o.message = e.what();
    }
  }
  Settle(t, o);
  return o;
}

// Verifier threads: check the hash of a complete partial file that an
// earlier run left (read from the file, off the receiving threads), then
// move it into the cache or drop it, and report the outcome.
void TransferWorker::Impl::Verify() {
  std::vector<char> buffer;
  for (;;) {
    std::unique_ptr<Transfer> t;
    {
      std::unique_lock lock(mutex);
      verifyReady.wait(lock, [&] { return verifiersStop || !toVerify.empty(); });
      if (toVerify.empty()) return;
      t = std::move(toVerify.front());
      toVerify.pop_front();
      ++verifying;
    }
    TransferOutcome o = CheckAndCommit(*t, buffer);
    bool retry = false;
    {
      std::lock_guard lock(mutex);
      retry = o.result != TransferResult::Succeeded && t->attempts <= t->request.retries;
      // Once the worker stops, nothing takes up a retry any more.
      if (retry && stopping) {
        retry = false;
        o = TransferOutcome{TransferResult::Cancelled, "The transfer was cancelled.", 0, 0, {}, {}};
      }
      if (retry) pending.push_front(std::move(t));
    }
    if (retry) {
      Distribute(nullptr);
    } else {
      Deliver(*t, std::move(o));
    }
    {
      std::lock_guard lock(mutex);
      --verifying;
    }
  }
}

void TransferWorker::Impl::Deliver(Transfer& t, TransferOutcome outcome) {
  try {
    t.request.onDone(std::move(outcome));
  } catch (...) {
    // A consumer's failure must not end the worker; it has its outcome.
  }
}

void TransferWorker::Impl::Finish(Receiver& rc, std::unique_ptr<Transfer> t, TransferOutcome outcome, Finished& finished) {
  bool retry = outcome.result != TransferResult::Succeeded && outcome.result != TransferResult::Cancelled &&
               outcome.result != TransferResult::InvalidAddress && t->attempts <= t->request.retries;
  std::lock_guard lock(mutex);
  --rc.load;
  rc.bytes -= t->weight;
  if (retry) {
    pending.push_front(std::move(t));
    return;
  }
  finished.emplace_back(std::move(t), std::move(outcome));
}

void TransferWorker::Impl::Run(Receiver& rc) {
  Finished finished;
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> starting;
    bool cancel = false, stop = false;
    {
      std::lock_guard lock(mutex);
      rc.woken = false;
      cancel = cancels != rc.cancelsSeen;
      rc.cancelsSeen = cancels;
      stop = stopping;
      for (auto& t : rc.inbox) starting.push_back(std::move(t));
      rc.inbox.clear();
      if (cancel) {
        rc.load -= starting.size();
        for (auto& t : starting) rc.bytes -= t->weight;
        for (auto& t : pending) starting.push_back(std::move(t));
        pending.clear();
      }
    }
    if (cancel) {
      int64_t activeBytes = 0;
      for (auto& t : rc.active) activeBytes += t->weight;
      for (auto& t : rc.active) {
        curl_multi_remove_handle(rc.multi, t->easy);
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        t->CloseFile();
        finished.emplace_back(std::move(t), TransferOutcome{TransferResult::Cancelled, "The transfer was cancelled.", 0,
                                                            0, {}, {}});
      }
      for (auto& t : starting) {
        t->CloseFile();
        finished.emplace_back(std::move(t), TransferOutcome{TransferResult::Cancelled, "The transfer was cancelled.", 0,
                                                            0, {}, {}});
      }
      {
        std::lock_guard lock(mutex);
        rc.load -= rc.active.size();
        rc.bytes -= activeBytes;
      }
      rc.active.clear();
      starting.clear();
    }
    for (auto& t : starting) Start(rc, std::move(t), finished);

    int running = 0;
    curl_multi_perform(rc.multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(rc.multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      CURLcode code = msg->data.result;
      auto it = std::find_if(rc.active.begin(), rc.active.end(), [raw](const auto& p) { return p.get() == raw; });
      if (it == rc.active.end()) continue;
      std::unique_ptr<Transfer> t = std::move(*it);
      rc.active.erase(it);
      curl_multi_remove_handle(rc.multi, t->easy);
      TransferOutcome outcome = Complete(*t, code);
      // Kept for the next transfer (its buffers stay allocated); at most as
      // many as run at once.
      if (rc.idleHandles.size() < rc.cap)
        rc.idleHandles.push_back(t->easy);
      else
        curl_easy_cleanup(t->easy);
      t->easy = nullptr;
      if (outcome.Ok() && t->IsFile() && t->hashed == t->request.file.size) {
        // Hashed as it arrived: the check and the rename are done here, on
        // this thread, which also creates the partial files; handing them
        // to a verifier cost a wake-up per file and had the two threads
        // contend for the partial folder's lock.
        TransferOutcome checked = CheckAndCommit(*t, rc.readBuffer);
        Finish(rc, std::move(t), std::move(checked), finished);
      } else if (outcome.Ok() && t->IsFile()) {
        QueueVerify(rc, std::move(t));
      } else {
        Finish(rc, std::move(t), std::move(outcome), finished);
      }
    }
    for (auto& [t, outcome] : finished) Deliver(*t, std::move(outcome));
    finished.clear();
    // Slots freed here go to whichever receivers are least loaded now.
    Distribute(&rc);
    bool refill = false;
    {
      std::lock_guard lock(mutex);
      if (stop && rc.active.empty()) break;
      refill = !rc.inbox.empty();
    }
    if (!refill) curl_multi_poll(rc.multi, nullptr, 0, 100, nullptr);
  }
}

}  // namespace Platform::Packages
