// Scene, template and data-asset documents: the first byte chooses the
// reader, the rest is the document text. Reading checks the whole document
// and throws FormatError for anything it refuses; a scene is loaded (built
// as it is parsed) and unloaded again. A scene's text is also
// parsed with its objects streamed one by one, which must hand over the
// very elements the whole parse holds and fail where it fails. Each text is
// also checked for its form alone, as packtool checks content. Scene and
// template texts are read by both JSON readers (the fast one and the
// reference one), which must agree on everything, down to the scene built.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "Engine/Assets/Documents.h"
#include "Engine/Assets/ObjectTemplate.h"
#include "Engine/Assets/DataAsset.h"
#include "Engine/Json/Detail/FastReader.h"
#include "Engine/Json/JsonDocument.h"
#include "Engine/Scene/SceneManager.h"

namespace {

bool Same(const Engine::JsonNode& a, const Engine::JsonNode& b) {
  using Kind = Engine::JsonNode::Kind;
  if (a.GetKind() != b.GetKind()) return false;
  switch (a.GetKind()) {
    case Kind::Null: return true;
    case Kind::Boolean: return a.AsBool() == b.AsBool();
    case Kind::Integer: return a.AsInt64() == b.AsInt64() && a.AsDouble() == b.AsDouble();
    case Kind::Float: return a.AsDouble() == b.AsDouble() || (a.AsDouble() != a.AsDouble() && b.AsDouble() != b.AsDouble());
    case Kind::Text: return a.AsText() == b.AsText();
    case Kind::List:
      if (a.Size() != b.Size()) return false;
      for (size_t i = 0; i < a.Size(); ++i) {
        if (!Same(a.At(i), b.At(i))) return false;
      }
      return true;
    case Kind::Object:
      if (a.Size() != b.Size()) return false;
      for (size_t i = 0; i < a.Size(); ++i) {
        if (a.MemberName(i) != b.MemberName(i) || !Same(a.MemberValue(i), b.MemberValue(i))) return false;
      }
      return true;
  }
  return false;
}

// Keeps a copy of each streamed element of the latest list (a repeated
// member starts again: its last list is the member's value).
class Keep final : public Engine::JsonDocument::ListReader {
 public:
  std::vector<Engine::JsonDocument> elements;
  void Begin() override { elements.clear(); }
  void Element(size_t index, Engine::JsonNode element, size_t) override {
    if (index != elements.size()) __builtin_trap();
    elements.push_back(Engine::JsonDocument::Copy(element));
  }
};

void CompareStreamed(std::string_view text) {
  std::optional<Engine::JsonDocument> whole;
  try {
    whole = Engine::JsonDocument::Parse(text);
  } catch (const std::exception&) {
  }
  std::optional<Engine::JsonNode> objects;
  if (whole && whole->Root().IsObject()) {
    if (auto list = whole->Root().Find("objects"); list && list->IsList()) objects = list;
  }
  Keep kept;
  try {
    Engine::JsonDocument rest = Engine::JsonDocument::Parse(text, "objects", kept);
    if (!whole) __builtin_trap();  // the streamed parse took a text the whole parse refused
    if (rest.Root().GetKind() != whole->Root().GetKind()) __builtin_trap();
    if (objects) {
      if (kept.elements.size() != objects->Size()) __builtin_trap();
      for (size_t i = 0; i < kept.elements.size(); ++i) {
        if (!Same(kept.elements[i].Root(), objects->At(i))) __builtin_trap();
      }
    }
  } catch (const std::exception&) {
    if (whole) __builtin_trap();  // refused a text the whole parse took
  }
}

// Keeps each streamed element with its line, as the reader was handed them.
class KeepLines final : public Engine::JsonDocument::ListReader {
 public:
  std::vector<std::pair<Engine::JsonDocument, size_t>> elements;
  size_t begins = 0;
  void Begin() override { ++begins; }
  void Element(size_t, Engine::JsonNode element, size_t line) override {
    elements.emplace_back(Engine::JsonDocument::Copy(element), line);
  }
};

// What one reader makes of a text, whole and streamed: a document or an error.
struct Outcome {
  std::optional<Engine::JsonDocument> whole, rest;
  std::string wholeError, restError;
  KeepLines streamed;
};

void Read(std::string_view text, bool fast, Outcome& out) {
  Engine::Detail::SetFastJsonReader(fast);
  try {
    out.whole = Engine::JsonDocument::Parse(text);
  } catch (const std::exception& e) {
    out.wholeError = e.what();
  }
  try {
    out.rest = Engine::JsonDocument::Parse(text, "objects", out.streamed);
  } catch (const std::exception& e) {
    out.restError = e.what();
  }
  Engine::Detail::SetFastJsonReader(true);
}

// The fast reader and the reference reader agree: the same texts taken,
// the same trees, messages, streamed elements and lines.
void CompareReaders(std::string_view text) {
  Outcome fast, reference;
  Read(text, true, fast);
  Read(text, false, reference);
  if (fast.wholeError != reference.wholeError || fast.restError != reference.restError) __builtin_trap();
  if (fast.whole.has_value() != reference.whole.has_value() || fast.rest.has_value() != reference.rest.has_value()) __builtin_trap();
  if (fast.whole && !Same(fast.whole->Root(), reference.whole->Root())) __builtin_trap();
  if (fast.rest && !Same(fast.rest->Root(), reference.rest->Root())) __builtin_trap();
  if (fast.streamed.begins != reference.streamed.begins) __builtin_trap();
  if (fast.streamed.elements.size() != reference.streamed.elements.size()) __builtin_trap();
  for (size_t i = 0; i < fast.streamed.elements.size(); ++i) {
    if (fast.streamed.elements[i].second != reference.streamed.elements[i].second) __builtin_trap();
    if (!Same(fast.streamed.elements[i].first.Root(), reference.streamed.elements[i].first.Root())) __builtin_trap();
  }
}

// A scene loaded through either reader: its text written again, or the
// load's error.
std::string LoadAndWrite(std::string_view text, bool fast) {
  Engine::Detail::SetFastJsonReader(fast);
  std::string result;
  try {
    Engine::Ref<Engine::Scene> scene =
        Engine::Documents::LoadSceneFromText(text, "Fuzz", Engine::LoadSceneMode::Additive, "fuzz.scene");
    try {
      result = "scene " + Engine::Documents::WriteScene(*scene);
    } catch (const std::exception& e) {
      result = std::string("unwritable ") + e.what();
    }
    Engine::SceneManager::Unload(scene);
  } catch (const std::exception& e) {
    result = std::string("error ") + e.what();
  }
  Engine::Detail::SetFastJsonReader(true);
  return result;
}

// The check a publishing tool makes without the type registry, on the
// same text; true when it accepts it.
bool FormAccepted(std::string_view text, Engine::Documents::DocumentKind kind) {
  try {
    Engine::Documents::CheckForm(text, kind, "fuzz");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Kind = Engine::Documents::DocumentKind;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        CompareStreamed(text);
        CompareReaders(text);
        (void)FormAccepted(text, Kind::Scene);
        // The same scene, or the same error, through either reader.
        if (LoadAndWrite(text, true) != LoadAndWrite(text, false)) __builtin_trap();
        break;
      case 1:
        CompareReaders(text);
        (void)FormAccepted(text, Kind::Template);
        (void)Engine::Documents::ReadTemplate(text, "Fuzz", "fuzz.template");
        break;
      default: {
        const bool form = FormAccepted(text, Kind::DataAsset);
        auto asset = Engine::Documents::ReadDataAsset(text, "Fuzz", "fuzz.asset");
        // The form check is part of what reading checks.
        if (asset && !form) __builtin_trap();
        // What was read writes and reads again.
        if (asset) (void)Engine::Documents::ReadDataAsset(Engine::Documents::WriteDataAsset(*asset), "Again");
        break;
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
