#include "Platform/Packages/TransferWorker.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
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

// One request and the state of its current try.
struct Transfer {
  TransferRequest request;
  int attempts = 0;

  CURL* easy = nullptr;
  std::string url;
  char errorText[CURL_ERROR_SIZE] = {};

  std::filesystem::path partial;
  FILE* file = nullptr;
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

  bool IsFile() const { return request.cache != nullptr; }

  void Report(int64_t total) {
    if (total != reported && request.onBytes) request.onBytes(total - reported);
    reported = total;
  }
  void Abort(TransferResult result, std::string text) {
    aborted = true;
    abortResult = result;
    abortText = std::move(text);
  }
  // Closes the partial file; false (with errno set) when the bytes still
  // buffered could not be written, as on a full disk.
  bool CloseFile() {
    if (!file) return true;
    const bool ok = std::fclose(file) == 0;
    file = nullptr;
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

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  constexpr std::string_view kRange = "content-range:";
  if (line.size() > kRange.size()) {
    std::string lower(line.substr(0, kRange.size()));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == kRange) {
      std::string value(line.substr(kRange.size()));
      long long start = -1;
      if (std::sscanf(value.c_str(), " bytes %lld-", &start) == 1) t->rangeStart = start;
    }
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
      t->file = std::fopen(t->partial.c_str(), "wb");
      if (!t->file) {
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
    if (std::fwrite(data, 1, length, t->file) != length) {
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
  int maxActive;
  CURLM* multi = nullptr;
  std::thread thread;

  mutable std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> pending;  // guarded by mutex
  size_t activeCount = 0;                          // guarded by mutex (for Outstanding)
  bool cancelRequested = false;                    // guarded by mutex
  bool stopping = false;                           // guarded by mutex

  std::list<std::unique_ptr<Transfer>> active;  // worker thread only
  std::vector<CURL*> idleHandles;               // worker thread only: finished handles, reset for reuse
  std::vector<char> readBuffer;                 // worker thread only: reads a resumed file's kept part

  // Verification of complete files, on threads of their own.
  std::vector<std::thread> verifiers;
  std::condition_variable verifyReady;
  std::deque<std::unique_ptr<Transfer>> toVerify;                              // guarded by mutex
  std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>> verified;  // guarded by mutex
  size_t verifying = 0;                                                        // guarded by mutex
  bool verifiersStop = false;                                                  // guarded by mutex

  void Run();
  void Verify();
  void QueueVerify(std::unique_ptr<Transfer> t);
  void Settle(Transfer& t, TransferOutcome& o);
  void Start(std::unique_ptr<Transfer> t, std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>>& finished);
  void Finish(std::unique_ptr<Transfer> t, TransferOutcome outcome,
              std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>>& finished);
  TransferOutcome Complete(Transfer& t, CURLcode code);
  void Wake() { curl_multi_wakeup(multi); }
};

TransferWorker::TransferWorker(int maxActive) : m_Impl(std::make_unique<Impl>()) {
  if (maxActive < 1) throw Engine::ArgumentOutOfRangeError("maxActive", "At least one transfer must be allowed at once.");
  std::call_once(s_CurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  m_Impl->maxActive = maxActive;
  m_Impl->multi = curl_multi_init();
  if (!m_Impl->multi) throw std::runtime_error("The HTTP transfer engine could not be created.");
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < std::min(4u, cores); ++i)
    m_Impl->verifiers.emplace_back([impl = m_Impl.get()] { impl->Verify(); });
  m_Impl->thread = std::thread([impl = m_Impl.get()] { impl->Run(); });
}

TransferWorker::~TransferWorker() {
  {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->stopping = true;
    m_Impl->cancelRequested = true;
  }
  m_Impl->Wake();
  if (m_Impl->thread.joinable()) m_Impl->thread.join();
  {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->verifiersStop = true;
  }
  m_Impl->verifyReady.notify_all();
  for (auto& v : m_Impl->verifiers) v.join();
  for (CURL* e : m_Impl->idleHandles) curl_easy_cleanup(e);
  curl_multi_cleanup(m_Impl->multi);
}

void TransferWorker::Submit(TransferRequest request) {
  if (!request.onDone) throw Engine::ArgumentNullError("onDone");
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->pending.push_back(std::move(t));
  }
  m_Impl->Wake();
}

void TransferWorker::CancelAll() {
  {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->cancelRequested = true;
  }
  m_Impl->Wake();
}

size_t TransferWorker::Outstanding() const {
  std::lock_guard lock(m_Impl->mutex);
  return m_Impl->pending.size() + m_Impl->activeCount + m_Impl->toVerify.size() + m_Impl->verifying +
         m_Impl->verified.size();
}

void TransferWorker::Impl::Start(std::unique_ptr<Transfer> t,
                                 std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>>& finished) {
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
    Finish(std::move(t), std::move(o), finished);
    return;
  }

  if (t->IsFile()) {
    try {
      t->partial = r.cache->PartialPathOf(r.file.name);
    } catch (const std::exception& e) {
      Finish(std::move(t), TransferOutcome{TransferResult::WriteFailed, e.what(), 0, t->attempts, t->url, {}}, finished);
      return;
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(t->partial, ec);
    int64_t have = ec ? 0 : static_cast<int64_t>(size);
    if (have > r.file.size) {
      t->DropPartial();
      have = 0;
    }
    if (have > 0 && have == r.file.size) {
      // Complete already (an earlier run ended before the rename): only the
      // check remains.
      t->offset = have;
      t->Report(have);
      QueueVerify(std::move(t));
      return;
    }
    if (!HashKeptPart(*t, have, readBuffer)) {
      t->DropPartial();
      have = 0;
    }
    t->offset = have;
    t->file = std::fopen(t->partial.c_str(), have > 0 ? "ab" : "wb");
    if (!t->file) {
      Finish(std::move(t),
             TransferOutcome{TransferResult::WriteFailed, "Cannot write " + t->partial.string() + ".", 0, t->attempts, t->url, {}},
             finished);
      return;
    }
    t->Report(have);
  }

  CURL* e = nullptr;
  if (!idleHandles.empty()) {
    e = idleHandles.back();
    idleHandles.pop_back();
  } else {
    e = curl_easy_init();
  }
  t->easy = e;
  curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may keep or raise the protection of the address it leaves,
  // never lower it: from https only to https.
  const bool secure = t->url.rfind("https://", 0) == 0 || t->url.rfind("HTTPS://", 0) == 0;
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
  long stallMs = std::max<long>(1, static_cast<long>(r.stallTimeout.count()));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, stallMs);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, r.minBytesPerSecond));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (stallMs + 999) / 1000));
  if (r.totalTimeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.totalTimeout.count()));
  // A plain range (not curl's resume) so that a server that ignores it can
  // still answer with the whole file, which then starts over.
  std::string range = std::to_string(t->offset) + "-";
  if (t->offset > 0) curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
  curl_multi_add_handle(multi, e);
  active.push_back(std::move(t));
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

void TransferWorker::Impl::QueueVerify(std::unique_ptr<Transfer> t) {
  {
    std::lock_guard lock(mutex);
    toVerify.push_back(std::move(t));
  }
  verifyReady.notify_one();
}

// Verifier threads: check the hash of a complete partial file (taken as its
// bytes arrived; read from the file only for one completed before this run),
// then move it into the cache or drop it. The rename and the cache's index
// stay off the transfer thread.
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
    TransferOutcome o{TransferResult::Succeeded, {}, 200, t->attempts, t->url, {}};
    std::optional<std::string> hash;
    if (HashKeptPart(*t, t->request.file.size, buffer)) hash = t->hasher.FinishHex();
    t->RestartHash();
    if (!hash || *hash != t->request.file.sha256) {
      o.result = TransferResult::HashMismatch;
      o.message = "the SHA-256 of the received file does not match the manifest";
    } else {
      try {
        t->request.cache->Commit(t->partial, t->request.file);
      } catch (const std::exception& e) {
        o.result = TransferResult::WriteFailed;
        o.message = e.what();
      }
    }
    Settle(*t, o);
    {
      std::lock_guard lock(mutex);
      verified.emplace_back(std::move(t), std::move(o));
      --verifying;
    }
    Wake();
  }
}

void TransferWorker::Impl::Finish(std::unique_ptr<Transfer> t, TransferOutcome outcome,
                                  std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>>& finished) {
  bool retry = outcome.result != TransferResult::Succeeded && outcome.result != TransferResult::Cancelled &&
               outcome.result != TransferResult::InvalidAddress && t->attempts <= t->request.retries;
  if (retry) {
    std::lock_guard lock(mutex);
    pending.push_front(std::move(t));
    return;
  }
  finished.emplace_back(std::move(t), std::move(outcome));
}

void TransferWorker::Impl::Run() {
  std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>> finished;
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> starting;
    bool cancel = false, stop = false;
    {
      std::lock_guard lock(mutex);
      cancel = cancelRequested || stopping;
      cancelRequested = false;
      stop = stopping;
      if (cancel) {
        for (auto& t : pending) starting.push_back(std::move(t));
        pending.clear();
      } else {
        while (!pending.empty() && active.size() + starting.size() < static_cast<size_t>(maxActive)) {
          starting.push_back(std::move(pending.front()));
          pending.pop_front();
        }
      }
    }
    if (cancel) {
      for (auto& t : active) {
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        t->CloseFile();
        finished.emplace_back(std::move(t), TransferOutcome{TransferResult::Cancelled, "The transfer was cancelled.", 0,
                                                            0, {}, {}});
      }
      active.clear();
      for (auto& t : starting) {
        t->CloseFile();
        finished.emplace_back(std::move(t), TransferOutcome{TransferResult::Cancelled, "The transfer was cancelled.", 0,
                                                            0, {}, {}});
      }
      starting.clear();
    }
    for (auto& t : starting) Start(std::move(t), finished);

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      CURLcode code = msg->data.result;
      auto it = std::find_if(active.begin(), active.end(), [raw](const auto& p) { return p.get() == raw; });
      if (it == active.end()) continue;
      std::unique_ptr<Transfer> t = std::move(*it);
      active.erase(it);
      curl_multi_remove_handle(multi, t->easy);
      TransferOutcome outcome = Complete(*t, code);
      // Kept for the next transfer (its buffers stay allocated); at most as
      // many as run at once.
      curl_easy_reset(t->easy);
      if (idleHandles.size() < static_cast<size_t>(maxActive))
        idleHandles.push_back(t->easy);
      else
        curl_easy_cleanup(t->easy);
      t->easy = nullptr;
      if (outcome.Ok() && t->IsFile())
        QueueVerify(std::move(t));
      else
        Finish(std::move(t), std::move(outcome), finished);
    }
    {
      std::vector<std::pair<std::unique_ptr<Transfer>, TransferOutcome>> checked;
      {
        std::lock_guard lock(mutex);
        checked.swap(verified);
      }
      for (auto& [t, outcome] : checked) Finish(std::move(t), std::move(outcome), finished);
    }
    {
      std::lock_guard lock(mutex);
      activeCount = active.size();
    }
    for (auto& [t, outcome] : finished) {
      try {
        t->request.onDone(std::move(outcome));
      } catch (...) {
        // A consumer's failure must not end the worker; it has its outcome.
      }
    }
    bool refill = false;
    {
      std::lock_guard lock(mutex);
      refill = !pending.empty() && active.size() < static_cast<size_t>(maxActive);
      if (stop && active.empty() && pending.empty() && toVerify.empty() && verifying == 0 && verified.empty()) {
        finished.clear();
        break;
      }
    }
    finished.clear();
    if (!refill) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
}

}  // namespace Platform::Packages
