// TransferResult: the outcome of one HTTP transfer, as an enumerated value;
// TransferOutcome adds the readable text and the details.
#pragma once

#include <string>
#include <string_view>

namespace Platform::Packages {

enum class TransferResult {
  Succeeded,
  ConnectFailed,      // no connection to the server
  HttpError,          // the server answered with an error status
  TimedOut,           // stalled past the time-out, or over the total time-out
  ConnectionDropped,  // the connection closed before the body was complete
  SizeMismatch,       // the body's length is not the manifest's size
  HashMismatch,       // the body's SHA-256 is not the manifest's
  TooLarge,           // the body is larger than allowed
  WriteFailed,        // the file could not be written or moved into the cache
  InvalidAddress,     // the address is empty or not http(s)
  Cancelled,          // the transfer was cancelled
  Failed,             // any other transport failure (text says which)
};

std::string_view ToString(TransferResult result);

struct TransferOutcome {
  TransferResult result = TransferResult::Failed;
  std::string message;  // readable: what failed, with the address
  long httpStatus = 0;  // last status seen, 0 when none
  int attempts = 0;     // tries made
  std::string url;      // address of the last try
  std::string body;     // memory transfers: the body on success

  bool Ok() const { return result == TransferResult::Succeeded; }
};

}  // namespace Platform::Packages
