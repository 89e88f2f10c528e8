// TransferWorker: HTTP and HTTPS transfers on worker threads of its own,
// over libcurl's multi interface.
//
// At most `maxActive` transfers run at once; the rest wait in a pending
// queue, which refills the active set as each transfer ends. The running
// transfers are spread over receiving threads (one per transfer, up to ten;
// each with its own multi handle and connections): a pending transfer goes
// to the least loaded one, so the writing and hashing of several
// connections run side by side. Each transfer's context is attached to its easy handle;
// completions are read as multi messages. A failed try is tried again up to
// `retries` more times: the first try uses the main address, every retry
// the fallback address (the main one when there is no fallback).
//
// File transfers go to the cache's partial file and enter the cache only
// after size and SHA-256 match, by an atomic rename. The hash is taken over
// the bytes as they arrive, on the receiving thread; a verifier thread then
// compares it and renames the file into the cache, off the network path.
// A partial file left by a dropped connection or an earlier process is
// resumed with a range request (its kept part hashed once, from the file);
// when the server ignores the range the file starts over. Memory transfers
// keep the body (up to a limit).
//
// Callbacks (onBytes, onDone) run on the worker's own threads, several of
// them at once for different requests: the caller moves them to its own
// thread. onDone runs exactly once per request, also with Cancelled when the
// worker is cancelled or destroyed first.
//
// Threads: Submit and CancelAll may be called from any thread; the
// destructor cancels, then joins the worker's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Packages/PackageManifest.h"
#include "Platform/Packages/TransferResult.h"
#include "Platform/Packages/VerifiedCache.h"

namespace Platform::Packages {

struct TransferRequest {
  std::string mainUrl;
  std::string fallbackUrl;                     // empty: retries use the main address
  int retries = 0;                             // further tries after the first
  // A try fails as TimedOut when it connects to nothing, or receives less
  // than minBytesPerSecond on average, for stallTimeout: a server that
  // trickles a byte a second is as dead as a silent one.
  std::chrono::milliseconds stallTimeout{60000};
  long minBytesPerSecond = 1024;
  // A try's whole time; 0 for none. A file's try has a limit in any case:
  // stallTimeout plus its remaining bytes at minBytesPerSecond (the smaller
  // of the two when both are given).
  std::chrono::milliseconds totalTimeout{0};
  size_t maxBodyBytes = PackageManifest::kMaxBytes;  // memory transfers

  // File transfer when `cache` is set: `file` gives name, size and hash.
  std::shared_ptr<const VerifiedCache> cache;
  PackageManifest::File file;

  // Bytes that now count as received; never negative (a file that starts
  // over counts again only past the bytes it had counted).
  std::function<void(int64_t delta)> onBytes;
  std::function<void(TransferOutcome outcome)> onDone;  // once, when final
};

class TransferWorker {
 public:
  explicit TransferWorker(int maxActive = 10);
  ~TransferWorker();
  TransferWorker(const TransferWorker&) = delete;             // deleted on purpose
  TransferWorker& operator=(const TransferWorker&) = delete;  // deleted on purpose

  // Queues a transfer; throws Engine::ArgumentNullError without onDone.
  void Submit(TransferRequest request);
  // Ends every active and pending transfer with Cancelled.
  void CancelAll();
  // Active plus pending transfers (a snapshot).
  size_t Outstanding() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace Platform::Packages
