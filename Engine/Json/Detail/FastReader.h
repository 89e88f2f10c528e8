// Whether Engine::JsonDocument::Parse reads a text through simdjson first
// (on, as it starts) or through the reference reader alone (off). The two
// must agree on every text: the tests and the fuzz target parse each text
// both ways and compare. Not meant for anything else.
#pragma once

namespace Engine::Detail {

void SetFastJsonReader(bool on) noexcept;

}  // namespace Engine::Detail
