// Package: the header record in front of every network message.
//
//   .package { type 0 : integer   session 1 : integer }
//
// A request carries `type` (the tag of the protocol it invokes) and, when it
// expects an answer, `session` (the number that pairs it with its response);
// a response carries `session` only, so a header without `type` marks a
// response. Presence is what counts: type 0 is a request of protocol 0.
//
// Each field keeps its stored value apart from its presence flag: writing a
// field marks it present; Clear() (of the record base) unmarks both and keeps
// the values; only present fields are encoded, in tag order. Decoding keeps
// the last value of a field that occurs twice and skips tags it does not
// know, so a header from a newer schema with more fields still decodes.
// Malformed bytes raise Platform::Sproto::DecodeError from the decoding
// constructor or Init; the fields decoded before the fault keep their values
// and presence.
//
// Threads: one thread at a time per record.
#pragma once

#include <cstdint>
#include <span>

#include "Platform/Sproto/Record.h"

namespace Game::Core::Networks::Sproto {

class Package : public Platform::Sproto::Record {
 public:
  // Field count that sizes every Package's presence flags: 2.
  static const int32_t max_field_count;

  // No field present, both values 0.
  Package();
  // Decodes the record at the start of `buffer`.
  explicit Package(std::span<const uint8_t> buffer);

  int64_t type() const { return _type; }
  void SetType(int64_t value) {
    SetField(0);
    _type = value;
  }
  bool HasType() const { return HasField(0); }

  int64_t session() const { return _session; }
  void SetSession(int64_t value) {
    SetField(1);
    _session = value;
  }
  bool HasSession() const { return HasField(1); }

  // Writes the present fields at the stream's position; returns the bytes taken.
  int32_t encode(Platform::Sproto::OutputStream& stream) override;

 protected:
  void decode() override;

 private:
  int64_t _type = 0;
  int64_t _session = 0;
};

}  // namespace Game::Core::Networks::Sproto
