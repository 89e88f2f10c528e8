// Scene, template and data asset documents.
//
//   1. The parsed form and its checks
//   2. Building objects from a parsed document
//   3. Public entry points
//   4. Writing
#include "Engine/Assets/Documents.h"

#include <bit>
#include <exception>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "Engine/Json/JsonDocument.h"
#include "Engine/Json/JsonWriter.h"
#include "Engine/Scene/RectTransform.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Reflection/SerializationContext.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Engine/Reflection/ValueTraits.h"

namespace Engine {

// =============================================================================
// 1. The parsed form and its checks
// =============================================================================

namespace Detail {

struct DocComponent {
  int64_t id = 0;
  const TypeInfo* type = nullptr;  // null when read without the type registry
  std::string typeName;
  // Empty when the document does not give the flag; the component then keeps the state it was
  // created with.
  std::optional<bool> enabled;
  std::optional<JsonNode> fields;
};

struct DocObject {
  int64_t id = 0;
  std::string name = "GameObject";
  bool active = true;
  int layer = 0;
  int parentIndex = -1;
  bool ui = false;
  size_t line = 0;  // where its text starts, when known (a streamed load), else 0
  std::optional<JsonNode> transform;
  std::vector<DocComponent> components;
};

// The JSON tree is kept beside the objects because their transform and fields nodes refer into it;
// it has to live as long as they are used.
struct ParsedDocument {
  JsonDocument json;
  std::string source;
  std::vector<DocObject> objects;
};

}  // namespace Detail

namespace {

using Detail::DocComponent;
using Detail::DocObject;
using Detail::ParsedDocument;

// Where in a document something went wrong, for messages.
struct Where {
  // The pointers are borrowed: source, object and component must outlive the Where. Each part that
  // is set makes the message more exact.
  const std::string* source = nullptr;
  const DocObject* object = nullptr;
  const DocComponent* component = nullptr;
  std::string member;  // a member of the object or component, or a field path

  explicit Where(const std::string* s, const DocObject* o = nullptr, const DocComponent* c = nullptr,
                 std::string m = {})
      : source(s), object(o), component(c), member(std::move(m)) {}

  size_t line = 0;  // of the object's text when known; an object's own line otherwise

  [[noreturn]] void Fail(const std::string& detail) const {
    std::string at = *source;
    if (const size_t l = line ? line : object ? object->line : 0) at += ": line " + std::to_string(l);
    if (object) at += ": object '" + object->name + "' (id " + std::to_string(object->id) + ")";
    if (component) {
      at += ", component '" + (component->type ? component->type->FullName() : component->typeName) + "' (id " +
            std::to_string(component->id) + ")";
    }
    if (!member.empty()) at += component ? ", field '" + member + "'" : ", member '" + member + "'";
    throw FormatError(at + ": " + detail);
  }
};

// The file's bytes, read straight into one string of the file's size.
std::string ReadText(const std::filesystem::path& file) {
  // Opened at the end, so that tellg gives the size at once; the position is set back to 0 before
  // reading.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) throw FormatError(file.string() + ": cannot read the file");
  const std::streamoff size = in.tellg();
  if (size < 0) {  // no size to be told (not a regular file): read to its end
    // The failed tellg left the stream in an error state, in which nothing could be read.
    in.clear();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string text;
  if (size > 0) {
    text.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(text.data(), size)) throw FormatError(file.string() + ": cannot read the file");
  }
  return text;
}

JsonDocument ParseJson(std::string_view text, const std::string& source) {
  try {
    return JsonDocument::Parse(text);
  } catch (const FormatError& e) {
    // The parser knows only the text, so the source is put in front here.
    throw FormatError(source + ": " + e.what());
  }
}

// Checks the outermost object: its member names first, then the kind. Any name besides "document"
// and the allowed ones is an error, so a misspelt member is reported rather than ignored.
void CheckDocumentKind(const JsonNode& root, std::string_view kind, const std::string& source,
                       std::initializer_list<std::string_view> allowed) {
  Where where{&source};
  if (!root.IsObject()) where.Fail("expected a document object, found " + std::string(root.KindName()));
  for (size_t i = 0; i < root.Size(); ++i) {
    std::string_view key = root.MemberName(i);
    bool ok = key == "document";
    for (auto a : allowed) ok = ok || key == a;
    if (!ok) where.Fail("unknown member '" + std::string(key) + "'");
  }
  std::optional<JsonNode> doc = root.Find("document");
  if (!doc || !doc->IsText() || doc->AsText() != kind) {
    where.Fail("expected \"document\": \"" + std::string(kind) + "\"" +
               (doc && doc->IsText() ? ", found \"" + std::string(doc->AsText()) + "\"" : ""));
  }
}

// The readers below take where a fault is as a callable that gives the
// Where: the texts naming a member ("objects[12]") are made only for a
// message, not for every value read.
template <class At>
int64_t ReadId(const JsonNode& node, At&& at) {
  std::optional<int64_t> id;
  if (node.IsInteger()) id = node.AsInt64();
  if (!id || *id <= 0) at().Fail("expected a positive whole number as id, found " + std::string(node.KindName()));
  return *id;
}

template <class At>
bool ReadBool(const JsonNode& node, At&& at) {
  if (!node.IsBoolean()) at().Fail("expected a boolean, found " + std::string(node.KindName()));
  return node.AsBool();
}

// The serialized field `name` declared on `type` or a registered base.
const TypeInfo::Member* FindSerializedField(const TypeInfo& type, std::string_view name) {
  for (const TypeInfo* t = &type; t; t = t->BaseClass()) {
    // A field of this name that is not serialized does not end the search; a serialized one in a
    // base class is still found.
    if (const TypeInfo::Member* f = t->FindField(name); f && f->isSerialized) return f;
  }
  return nullptr;
}

void CheckFieldNames(const TypeInfo& type, const JsonNode& fields, Where where) {
  if (!fields.IsObject()) where.Fail("expected an object of fields, found " + std::string(fields.KindName()));
  for (size_t i = 0; i < fields.Size(); ++i) {
    const std::string_view name = fields.MemberName(i);
    if (!FindSerializedField(type, name)) {
      where.member = std::string(name);
      where.Fail("the type '" + type.FullName() + "' has no serialized field '" + where.member + "'");
    }
  }
}

// What an id of a document names: the index of its object (-1 for a
// component) and, while the document is built, what was made for it.
struct IdEntry {
  int object = -1;
  Ref<Object> made;
};

// The ids of a document. A document numbers its objects and components
// mostly from 1 on, so the ids up to a few times their count index an array
// straight (its reads follow the document's order and stay in the cache);
// the others live in an open-addressing table (linear probing, at most half
// full). Neither allocates per id. Ids are positive.
class IdTable {
 public:
  // The entry of `id`, or null.
  IdEntry* Find(int64_t id) {
    if (id <= 0) return nullptr;
    if (static_cast<uint64_t>(id) < m_Dense.size()) {
      IdEntry& e = m_Dense[static_cast<size_t>(id)];
      return e.object == kFree ? nullptr : &e;
    }
    if (m_Slots.empty()) return nullptr;
    for (size_t at = Home(id);; at = (at + 1) & (m_Slots.size() - 1)) {
      Slot& s = m_Slots[at];
      if (s.id == id) return &s.entry;
      if (s.id == 0) return nullptr;
    }
  }
  const IdEntry* Find(int64_t id) const { return const_cast<IdTable*>(this)->Find(id); }
  bool Contains(int64_t id) const { return Find(id) != nullptr; }

  // Adds the positive `id` with `entry`; false (and nothing changes) when it
  // is there.
  bool Emplace(int64_t id, IdEntry entry) {
    if (Find(id)) return false;
    Claim(id) = std::move(entry);
    return true;
  }
  IdEntry& operator[](int64_t id) {
    if (IdEntry* e = Find(id)) return *e;
    return Claim(id);
  }
  void Reserve(size_t count) { GrowDense(std::min(DenseBound(count), count + 1)); }
  void Clear() {
    m_Dense.clear();
    m_Slots.clear();
    m_Count = 0;
    m_Sparse = 0;
  }

 private:
  static constexpr int kFree = -2;  // the object index of a free entry of the array
  struct Slot {
    int64_t id = 0;  // 0: free
    IdEntry entry;
  };
  // How far the array may reach for `count` ids.
  static size_t DenseBound(size_t count) { return 4 * count + 1024; }
  size_t Home(int64_t id) const {
    const uint64_t h = static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (m_Slots.size() - 1);
  }
  // A new entry for `id` (which is not there).
  IdEntry& Claim(int64_t id) {
    ++m_Count;
    const auto n = static_cast<uint64_t>(id);
    if (n >= m_Dense.size() && n < DenseBound(m_Count)) GrowDense(std::min(DenseBound(m_Count), std::max<size_t>(2 * m_Dense.size(), static_cast<size_t>(n) + 1)));
    if (n < m_Dense.size()) {
      IdEntry& e = m_Dense[static_cast<size_t>(n)];
      e = IdEntry{};
      return e;
    }
    return ClaimSlot(id);
  }
  IdEntry& ClaimSlot(int64_t id) {
    if (2 * (m_Sparse + 1) > m_Slots.size()) Rehash(std::max<size_t>(64, 2 * m_Slots.size()));
    size_t at = Home(id);
    while (m_Slots[at].id != 0) at = (at + 1) & (m_Slots.size() - 1);
    ++m_Sparse;
    m_Slots[at].id = id;
    return m_Slots[at].entry;
  }
  // The array reaches up to `size`; the table's ids below it move there.
  void GrowDense(size_t size) {
    if (size <= m_Dense.size()) return;
    m_Dense.resize(size, IdEntry{kFree, {}});
    if (m_Sparse > 0) Rehash(m_Slots.size());
  }
  void Rehash(size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(m_Slots);
    m_Sparse = 0;
    for (Slot& s : old) {
      if (s.id == 0) continue;
      if (static_cast<uint64_t>(s.id) < m_Dense.size()) m_Dense[static_cast<size_t>(s.id)] = std::move(s.entry);
      else ClaimSlot(s.id) = std::move(s.entry);
    }
  }
  std::vector<IdEntry> m_Dense;  // by id; object kFree where no id is
  std::vector<Slot> m_Slots;     // a power of two in size
  size_t m_Count = 0;            // ids in all
  size_t m_Sparse = 0;           // ids in the table
};

// The registry's answers for the type names of one document, so that each
// name is looked up once (a few names: a short list).
class TypeNames {
 public:
  const TypeInfo* Find(std::string_view name) {
    for (const auto& [known, type] : m_Known)
      if (known == name) return type;
    const TypeInfo* type = TypeRegistry::FindByFullName(name);
    if (m_Known.size() < 16) m_Known.emplace_back(std::string(name), type);
    return type;
  }

 private:
  std::vector<std::pair<std::string, const TypeInfo*>> m_Known;
};

// Checks `node`, entry `i` of a document's "objects", into `o`; its ids are
// added to `ids`. Throws FormatError naming the first fault. Without
// `withTypes` the component types are taken as texts: the registry is not
// asked, so neither the type nor its field names are checked. `types`
// remembers the registry's answers for the names met so far.
void ReadObject(const JsonNode& node, size_t i, DocObject& o, IdTable& ids, const std::string& source,
                bool withTypes = true, TypeNames* types = nullptr) {
  Where at{&source};
  at.line = o.line;
  const auto entryAt = [&]() -> const Where& {
    at.member = "objects[" + std::to_string(i) + "]";
    return at;
  };
  if (!node.IsObject()) entryAt().Fail("expected an object, found " + std::string(node.KindName()));
  if (auto name = node.Find("name")) {
    if (!name->IsText()) entryAt().Fail("expected a text as name, found " + std::string(name->KindName()));
    o.name.assign(name->AsText());
  }
  std::optional<JsonNode> id = node.Find("id");
  if (!id) entryAt().Fail("the object '" + o.name + "' has no id");
  o.id = ReadId(*id, entryAt);
  at.object = &o;
  if (!ids.Emplace(o.id, IdEntry{static_cast<int>(i), {}})) at.Fail("the id " + std::to_string(o.id) + " is used twice");
  for (size_t m = 0; m < node.Size(); ++m) {
    const std::string_view key = node.MemberName(m);
    const JsonNode value = node.MemberValue(m);
    const auto memberAt = [&]() -> const Where& {
      at.member = std::string(key);
      return at;
    };
    if (key == "id" || key == "name") continue;
    if (key == "active") o.active = ReadBool(value, memberAt);
    else if (key == "ui") o.ui = ReadBool(value, memberAt);
    else if (key == "layer") {
      std::optional<int64_t> layer = value.IsInteger() ? value.AsInt64() : std::nullopt;
      if (!layer || *layer < 0 || *layer > 31) memberAt().Fail("expected a layer from 0 to 31");
      o.layer = static_cast<int>(*layer);
    } else if (key == "parent") {
      if (value.IsNull()) continue;
      int64_t parent = ReadId(value, memberAt);
      const IdEntry* entry = ids.Find(parent);
      if (!entry || entry->object < 0 || entry->object == static_cast<int>(i)) {
        memberAt().Fail("the parent " + std::to_string(parent) + " is not an object listed before this one");
      }
      o.parentIndex = entry->object;
    } else if (key == "transform") {
      if (!value.IsObject()) memberAt().Fail("expected an object, found " + std::string(value.KindName()));
      o.transform = value;
    } else if (key == "components") {
      if (!value.IsList()) memberAt().Fail("expected a list, found " + std::string(value.KindName()));
      o.components.reserve(value.Size());
      for (size_t c = 0; c < value.Size(); ++c) {
        JsonNode cn = value.At(c);
        const auto componentAt = [&]() -> const Where& {
          at.member = "components[" + std::to_string(c) + "]";
          return at;
        };
        if (!cn.IsObject()) componentAt().Fail("expected an object, found " + std::string(cn.KindName()));
        DocComponent& comp = o.components.emplace_back();
        std::optional<JsonNode> type = cn.Find("type");
        if (!type || !type->IsText()) componentAt().Fail("expected a text \"type\" naming the component's type");
        comp.typeName.assign(type->AsText());
        if (withTypes) {
          comp.type = types ? types->Find(type->AsText()) : TypeRegistry::FindByFullName(type->AsText());
          if (!comp.type) componentAt().Fail("unknown type '" + std::string(type->AsText()) + "'");
          if (!comp.type->IsComponent()) componentAt().Fail("the type '" + comp.type->FullName() + "' is not a component");
          if (comp.type->CppType() == typeid(Transform) || comp.type->CppType() == typeid(RectTransform)) {
            componentAt().Fail("the transform is not listed among the components: use the object's \"transform\"");
          }
          if (!comp.type->CanAddComponent()) componentAt().Fail("the type '" + comp.type->FullName() + "' is abstract");
        }
        std::optional<JsonNode> cid = cn.Find("id");
        if (!cid) componentAt().Fail("the component has no id");
        comp.id = ReadId(*cid, componentAt);
        if (!ids.Emplace(comp.id, IdEntry{})) componentAt().Fail("the id " + std::to_string(comp.id) + " is used twice");
        for (size_t m2 = 0; m2 < cn.Size(); ++m2) {
          std::string_view ck = cn.MemberName(m2);
          JsonNode cv = cn.MemberValue(m2);
          if (ck == "type" || ck == "id") continue;
          if (ck == "enabled") {
            const TypeInfo* behaviourType = TypeOf<Behaviour>();
            if (withTypes && !(behaviourType && behaviourType->IsAssignableFrom(*comp.type))) {
              componentAt().Fail("only behaviours have an enabled flag");
            }
            comp.enabled = ReadBool(cv, componentAt);
          } else if (ck == "fields") {
            comp.fields = cv;
          } else {
            at.member = "components[" + std::to_string(c) + "]." + std::string(ck);
            at.Fail("unknown member '" + std::string(ck) + "'");
          }
        }
        if (comp.fields) {
          Where fat{&source, &o, &comp};
          fat.line = o.line;
          if (withTypes) CheckFieldNames(*comp.type, *comp.fields, fat);
          else if (!comp.fields->IsObject()) fat.Fail("expected an object of fields, found " + std::string(comp.fields->KindName()));
        }
      }
    } else {
      memberAt().Fail("unknown member '" + std::string(key) + "'");
    }
  }
}

std::shared_ptr<ParsedDocument> ParseObjects(std::string_view text, std::string_view kind, const std::string& source,
                                             bool withTypes = true) {
  auto doc = std::make_shared<ParsedDocument>();
  doc->source = source;
  doc->json = ParseJson(text, source);
  JsonNode root = doc->json.Root();
  CheckDocumentKind(root, kind, source, {"objects"});
  Where where{&doc->source};
  std::optional<JsonNode> objects = root.Find("objects");
  if (!objects || !objects->IsList()) where.Fail("expected a list \"objects\"");

  IdTable ids;
  doc->objects.resize(objects->Size());
  for (size_t i = 0; i < objects->Size(); ++i) ReadObject(objects->At(i), i, doc->objects[i], ids, doc->source, withTypes);
  return doc;
}

void CheckTemplateRoots(const ParsedDocument& doc) {
  Where where{&doc.source};
  if (doc.objects.empty()) where.Fail("a template needs one root object");
  for (size_t i = 0; i < doc.objects.size(); ++i) {
    if ((i == 0) != (doc.objects[i].parentIndex < 0)) {
      where.object = &doc.objects[i];
      where.Fail("a template has exactly one root object, listed first");
    }
  }
}

// =============================================================================
// 2. Building objects from a parsed document
// =============================================================================

class DocumentReadContext final : public SerializationContext {
 public:
  DocumentReadContext() : SerializationContext(Mode::Document) {}

  IdTable ids;  // the ids of the document; references read what was made

  Ref<Object> ReadReference(const JsonNode& in, bool (*accepts)(const Object&), std::string (*expectedName)()) override {
    if (!in.IsObject() || in.Size() != 1) {
      throw ValueError("expected a reference {\"ref\": id} or {\"asset\": key} to " + expectedName() + ", found " +
                       std::string(in.KindName()));
    }
    std::string_view kind = in.MemberName(0);
    JsonNode value = in.MemberValue(0);
    if (kind == "ref") {
      std::optional<int64_t> id = value.IsInteger() ? value.AsInt64() : std::nullopt;
      if (!id) throw ValueError("expected an id after \"ref\", found " + std::string(value.KindName()));
      const IdEntry* entry = ids.Find(*id);
      if (!entry || !entry->made.IsPresent()) {
        throw ValueError("the id " + std::to_string(*id) + " is not an object or component of this document");
      }
      Ref<Object> target = entry->made;
      // An object id stands for its transform where a transform is wanted.
      if (!accepts(*target)) {
        if (auto go = target.As<GameObject>(); go.IsPresent()) {
          Ref<Transform> t = go->GetTransform();
          if (accepts(*t)) return t;
        }
      }
      return target;
    }
    if (kind == "asset") {
      if (!value.IsText()) throw ValueError("expected a location key after \"asset\", found " + std::string(value.KindName()));
      std::string key(value.AsText());
      Ref<Object> asset = Resources::Load(key, [accepts](const Object& o) { return accepts(o); });
      if (!asset) throw ValueError("no asset of type " + expectedName() + " is found under the key '" + key + "'");
      return asset;
    }
    throw ValueError("expected \"ref\" or \"asset\", found '" + std::string(kind) + "'");
  }
};

template <class T>
void ReadTransformValue(const JsonNode& transform, const char* key, T& value, DocumentReadContext& ctx, Where& where) {
  // A missing key leaves value as the caller set it, which is how parts of the transform left out
  // of a document keep their present values.
  if (auto node = transform.Find(key)) {
    try {
      ValueTraits<T>::Read(*node, value, ctx);
    } catch (const ValueError& e) {
      where.member = std::string("transform.") + key + (e.Path().empty() ? "" : "." + e.Path());
      where.Fail(e.Detail());
    }
  }
}

void CheckTransformMembers(const DocObject& o, Where& where) {
  const JsonNode& t = *o.transform;
  for (size_t i = 0; i < t.Size(); ++i) {
    std::string_view key = t.MemberName(i);
    bool known = key == "position" || key == "rotation" || key == "scale";
    bool rect = key == "anchorMin" || key == "anchorMax" || key == "pivot" || key == "anchoredPosition" || key == "sizeDelta";
    if (!known && !(rect && o.ui)) {
      where.member = "transform." + std::string(key);
      where.Fail(rect ? "only UI objects have rectangle members" : "unknown member '" + std::string(key) + "'");
    }
  }
}

void ApplyTransform(const DocObject& o, GameObject& go, DocumentReadContext& ctx, const std::string& source) {
  if (!o.transform) return;
  Where where{&source, &o};
  const JsonNode& t = *o.transform;
  CheckTransformMembers(o, where);
  Ref<Transform> tr = go.GetTransform();
  Vector3 position = tr->LocalPosition(), scale = tr->LocalScale();
  Quaternion rotation = tr->LocalRotation();
  ReadTransformValue(t, "position", position, ctx, where);
  ReadTransformValue(t, "rotation", rotation, ctx, where);
  ReadTransformValue(t, "scale", scale, ctx, where);
  tr->SetLocalPosition(position);
  tr->SetLocalRotation(rotation);
  tr->SetLocalScale(scale);
  if (o.ui) {
    Ref<RectTransform> rt = go.GetRectTransform();
    Vector2 anchorMin = rt->AnchorMin(), anchorMax = rt->AnchorMax(), pivot = rt->Pivot(),
            anchored = rt->AnchoredPosition(), size = rt->SizeDelta();
    ReadTransformValue(t, "anchorMin", anchorMin, ctx, where);
    ReadTransformValue(t, "anchorMax", anchorMax, ctx, where);
    ReadTransformValue(t, "pivot", pivot, ctx, where);
    ReadTransformValue(t, "anchoredPosition", anchored, ctx, where);
    ReadTransformValue(t, "sizeDelta", size, ctx, where);
    rt->SetAnchorMin(anchorMin);
    rt->SetAnchorMax(anchorMax);
    rt->SetPivot(pivot);
    rt->SetAnchoredPosition(anchored);
    rt->SetSizeDelta(size);
  }
}

// Reads the fields of `comp`, made for `c` of `o`, and its enabled flag.
void ReadComponent(const DocObject& o, const DocComponent& c, const Ref<Component>& comp, DocumentReadContext& ctx,
                   const std::string& source) {
  if (c.fields) {
    try {
      // The record reader works on the component's registered type, so the object pointer is first
      // converted to a pointer to that type.
      Detail::ReadRecord(*c.type, c.type->CastFromObject(comp.Get()), *c.fields, ctx);
    } catch (const ValueError& e) {
      Where where{&source, &o, &c, e.Path()};
      where.Fail(e.Detail());
    }
  }
  // Only an explicit false does anything; true or no flag leaves the component as created. The
  // fields are read first, so they are in place when the component is disabled.
  if (c.enabled && !*c.enabled) {
    if (auto b = comp.As<Behaviour>(); b.IsPresent()) b->SetEnabled(false);
  }
}

// Creates every object of `doc` in `scene`. With `deferActivation` the roots
// stay inactive (so no hook runs) and are returned for the caller to
// activate; otherwise every object gets its own active flag at once.
std::vector<Ref<GameObject>> BuildObjects(const ParsedDocument& doc, Scene* scene, bool deferActivation) {
  std::vector<Ref<GameObject>> made(doc.objects.size());
  std::vector<Ref<GameObject>> roots;
  DocumentReadContext ctx;
  ctx.ids.Reserve(doc.objects.size() * 4);
  std::vector<Ref<Component>> components;
  try {
    for (size_t i = 0; i < doc.objects.size(); ++i) {
      const DocObject& o = doc.objects[i];
      Ref<GameObject> go = o.ui ? GameObject::CreateUI(o.name, scene) : GameObject::Create(o.name, scene);
      made[i] = go;
      if (o.parentIndex < 0) {
        roots.push_back(go);
        go->SetActive(deferActivation ? false : o.active);
      } else {
        go->SetActive(o.active);
        go->GetTransform()->SetParent(made[static_cast<size_t>(o.parentIndex)]->GetTransform(), false);
      }
      if (o.layer != 0) go->SetLayer(o.layer);
      ctx.ids.Emplace(o.id, IdEntry{static_cast<int>(i), go});
      for (const DocComponent& c : o.components) {
        Ref<Component> comp = c.type->AddComponentTo(*go);
        ctx.ids.Emplace(c.id, IdEntry{-1, comp});
        components.push_back(comp);
      }
    }
    size_t next = 0;
    for (size_t i = 0; i < doc.objects.size(); ++i) {
      const DocObject& o = doc.objects[i];
      ApplyTransform(o, *made[i], ctx, doc.source);
      for (const DocComponent& c : o.components) ReadComponent(o, c, components[next++], ctx, doc.source);
    }
  } catch (...) {
    if (deferActivation) {
      for (auto& r : roots) DestroyImmediate(r);
    }
    throw;
  }
  return roots;
}

// Whether `fields` holds a reference {"ref": id} to an id that nothing has
// been made for yet: an object or component listed later in the document.
// `open` is scratch space: a work list, so no nesting depth exhausts the
// stack.
bool RefersAhead(const JsonNode& fields, const IdTable& ids, std::vector<JsonNode>& open) {
  open.assign(1, fields);
  while (!open.empty()) {
    const JsonNode value = open.back();
    open.pop_back();
    if (value.IsList()) {
      for (size_t i = 0; i < value.Size(); ++i) open.push_back(value.At(i));
    } else if (value.IsObject()) {
      if (value.Size() == 1 && value.MemberName(0) == "ref" && value.MemberValue(0).IsInteger()) {
        const std::optional<int64_t> id = value.MemberValue(0).AsInt64();
        if (!id) continue;
        const IdEntry* entry = ids.Find(*id);
        if (!entry || !entry->made.IsPresent()) return true;
        continue;
      }
      for (size_t i = 0; i < value.Size(); ++i) open.push_back(value.MemberValue(i));
    }
  }
  return false;
}

// Builds a scene document's objects while its text is parsed: each entry of
// "objects" is checked, created, placed and filled as soon as it has been
// read, and its part of the tree is dropped then, so the tree of the whole
// document never exists. Fields that refer to objects listed later are
// copied aside and read once every object exists. The checks of the
// document object itself run when the text has been read.
//
// One parse names the error. A fault does not stop the parse: it is kept,
// and the rest of the text is still parsed, so that of several faults the
// first in this order is thrown: the JSON text (the parser's), the document
// object (Finish), the checks of each object in turn, then the field values
// in document order. After a failed check the objects that follow are only
// parsed; after a failed value they are still checked and made (a field
// that waits for them, listed before the fault, is read at the end) but
// their values are not read: they come later in document order.
class SceneStream final : public JsonDocument::ListReader {
 public:
  SceneStream(Scene& scene, const std::string& source) : m_Scene(scene), m_Source(source) {}

  void Begin() override {
    // A repeated "objects" member means its last list: what an earlier one
    // built, and its faults, go (no hook has run on its objects yet).
    if (m_Began) {
      // The roots first, then their destruction: it takes their children
      // with them, whose memory may go at once.
      std::vector<Ref<GameObject>> roots;
      for (const Ref<GameObject>& go : m_Made)
        if (go && !go->ParentObject()) roots.push_back(go);
      for (const Ref<GameObject>& root : roots) DestroyImmediate(root);
      m_Made.clear();
      m_Waiting.clear();
      m_Ctx.ids.Clear();
      m_CheckFault = nullptr;
      m_ValueFault = nullptr;
    }
    m_Began = true;
  }

  void Element(size_t i, JsonNode node, size_t line) override {
    if (m_CheckFault) return;
    // One object read after the other into the same place, which keeps the
    // room of its component list.
    DocObject& o = m_Object;
    o.id = 0;
    o.name = "GameObject";
    o.active = true;
    o.layer = 0;
    o.parentIndex = -1;
    o.ui = false;
    o.line = line;
    o.transform.reset();
    o.components.clear();
    Ref<GameObject> go;
    try {
      ReadObject(node, i, o, m_Ctx.ids, m_Source, true, &m_Types);
      go = o.ui ? GameObject::CreateUI(o.name, &m_Scene) : GameObject::Create(o.name, &m_Scene);
      m_Ctx.ids[o.id].made = go;
      go->SetActive(o.active);
      if (o.parentIndex >= 0) go->GetTransform()->SetParent(m_Made[static_cast<size_t>(o.parentIndex)]->GetTransform(), false);
      m_Made.push_back(go);
      if (o.layer != 0) go->SetLayer(o.layer);
      m_Components.clear();
      for (const DocComponent& c : o.components) {
        m_Components.push_back(c.type->AddComponentTo(*go));
        m_Ctx.ids[c.id].made = m_Components.back();
      }
    } catch (...) {
      m_CheckFault = std::current_exception();
      return;
    }
    if (m_ValueFault) return;
    try {
      ApplyTransform(o, *go, m_Ctx, m_Source);
      for (size_t k = 0; k < o.components.size(); ++k) {
        const DocComponent& c = o.components[k];
        if (c.fields && RefersAhead(*c.fields, m_Ctx.ids, m_Open)) {
          Waiting& w = m_Waiting.emplace_back();
          w.object.id = o.id;
          w.object.name = o.name;
          w.object.line = o.line;
          w.fields = JsonDocument::Copy(*c.fields);
          w.component = c;
          w.component.fields = w.fields.Root();
          w.made = m_Components[k];
          continue;
        }
        ReadComponent(o, c, m_Components[k], m_Ctx, m_Source);
      }
    } catch (...) {
      m_ValueFault = std::current_exception();
      m_WaitingBeforeFault = m_Waiting.size();
    }
  }

  // Checks what the parse left of the document (everything but the objects),
  // reads the fields that waited for later objects and throws the fault
  // that comes first.
  void Finish(const JsonDocument& rest) {
    JsonNode root = rest.Root();
    CheckDocumentKind(root, "scene", m_Source, {"objects"});
    std::optional<JsonNode> objects = root.Find("objects");
    if (!objects || !objects->IsList()) Where{&m_Source}.Fail("expected a list \"objects\"");
    if (m_CheckFault) std::rethrow_exception(m_CheckFault);
    const size_t waiting = m_ValueFault ? m_WaitingBeforeFault : m_Waiting.size();
    for (size_t k = 0; k < waiting; ++k) {
      const Waiting& w = m_Waiting[k];
      ReadComponent(w.object, w.component, w.made, m_Ctx, m_Source);
    }
    if (m_ValueFault) std::rethrow_exception(m_ValueFault);
  }

 private:
  struct Waiting {
    DocObject object;  // its id and name, for messages
    DocComponent component;
    Ref<Component> made;
    JsonDocument fields;
  };

  Scene& m_Scene;
  const std::string& m_Source;
  DocumentReadContext m_Ctx;
  std::vector<Ref<GameObject>> m_Made;  // by object index, for parents
  std::vector<Ref<Component>> m_Components;  // of the object being built
  std::vector<Waiting> m_Waiting;
  std::vector<JsonNode> m_Open;  // scratch of RefersAhead
  DocObject m_Object;            // the object being read
  TypeNames m_Types;
  std::exception_ptr m_CheckFault;  // the first failed check (or creation) of an object
  std::exception_ptr m_ValueFault;  // the first failed value, met before any failed check
  size_t m_WaitingBeforeFault = 0;  // the waiting fields listed before m_ValueFault
  bool m_Began = false;
};

void StreamScene(std::string_view text, const std::string& source, Scene& scene) {
  SceneStream stream(scene, source);
  JsonDocument rest;
  try {
    rest = JsonDocument::Parse(text, "objects", stream);
  } catch (const FormatError& e) {
    throw FormatError(source + ": " + e.what());  // only the parser throws here: the stream keeps its faults
  }
  stream.Finish(rest);
}

// Gives access to the template's parsed form, or throws when the template holds none. The
// reference is valid only while the template's document is.
const ParsedDocument& Parsed(const ObjectTemplate& tmpl) {
  if (!tmpl.Document()) throw MissingObjectError("The object template has no document.");
  return *tmpl.Document();
}

}  // namespace

// Relies on ReadTemplate, which refuses an empty document and puts the root first.
const std::string& ObjectTemplate::RootName() const { return Parsed(*this).objects.front().name; }
size_t ObjectTemplate::ObjectCount() const { return Parsed(*this).objects.size(); }
const std::string& ObjectTemplate::Source() const { return Parsed(*this).source; }

// =============================================================================
// 3. Public entry points
// =============================================================================

Ref<Scene> Documents::LoadScene(const std::filesystem::path& file, LoadSceneMode mode) {
  // The file name without its extension becomes the scene's name and the whole path becomes the
  // source in messages: levels/Cave.scene loads as "Cave".
  return LoadSceneFromText(ReadText(file), file.stem().string(), mode, file.string());
}

Ref<Scene> Documents::LoadSceneFromText(std::string_view text, const std::string& sceneName, LoadSceneMode mode,
                                        const std::string& source, LocalPhysicsMode physics) {
  const std::vector<Ref<Scene>> previous = SceneManager::LoadedScenes();
  // Built beside the loaded scenes, so a failure leaves them as they were.
  Ref<Scene> scene = SceneManager::Load(
      SceneDescription{sceneName, [&](Scene& s) { StreamScene(text, source, s); }}, LoadSceneMode::Additive, physics);
  if (mode == LoadSceneMode::Single) {
    SceneManager::SetActiveScene(scene);
    for (const auto& old : previous) SceneManager::Unload(old);
  }
  return scene;
}

Ref<ObjectTemplate> Documents::ReadTemplate(std::string_view text, std::string name, const std::string& source) {
  std::shared_ptr<ParsedDocument> doc = ParseObjects(text, "template", source);
  CheckTemplateRoots(*doc);
  return MakeObject<ObjectTemplate>(std::move(doc), std::move(name));
}

// Builds the template's objects with the root inactive, finishes name, parent and placement, and
// activates last, so hooks that run on activation see the copy in its final place.
Ref<GameObject> Documents::Instantiate(const ObjectTemplate& tmpl, Scene* scene, const Ref<Transform>& parent,
                                       const Placement* placement) {
  const ParsedDocument& doc = Parsed(tmpl);
  if (parent.IsPresent()) {
    // Tested before anything is built, so a destroyed parent leaves no objects behind.
    parent->ThrowIfDestroyed();
    // An explicit scene wins; otherwise the copy is built in its parent's scene.
    if (!scene) scene = parent->GetGameObject()->GetScene();
  }
  std::vector<Ref<GameObject>> roots = BuildObjects(doc, scene, true);
  // ReadTemplate guarantees exactly one root, so the list has one entry.
  Ref<GameObject> root = roots.front();
  root->SetName(doc.objects.front().name + "(Clone)");
  if (parent.IsPresent()) root->GetTransform()->SetParent(parent, false);
  // Comes after the parent is set, so that joining the parent cannot alter the requested
  // placement.
  if (placement) root->GetTransform()->SetPositionAndRotation(placement->position, placement->rotation);
  // The root's flag was held back by BuildObjects; a template saved as inactive stays inactive.
  root->SetActive(doc.objects.front().active);
  return root;
}

namespace {

// A data-asset document's kind and the text naming its type, checked; the
// type's name.
std::string_view DataAssetTypeName(const JsonNode& root, const std::string& source) {
  CheckDocumentKind(root, "asset", source, {"type", "fields"});
  std::optional<JsonNode> typeNode = root.Find("type");
  if (!typeNode || !typeNode->IsText()) Where{&source}.Fail("expected a text \"type\" naming the data asset's type");
  return typeNode->AsText();
}

}  // namespace

Ref<DataAsset> Documents::ReadDataAsset(std::string_view text, std::string name, const std::string& source) {
  JsonDocument json = ParseJson(text, source);
  JsonNode root = json.Root();
  const std::string_view typeName = DataAssetTypeName(root, source);
  Where where{&source};
  const TypeInfo* type = TypeRegistry::FindByFullName(typeName);
  if (!type) where.Fail("unknown type '" + std::string(typeName) + "'");
  const TypeInfo* dataAsset = TypeOf<DataAsset>();
  if (!dataAsset || !dataAsset->IsAssignableFrom(*type)) where.Fail("the type '" + type->FullName() + "' is not a data asset");
  if (!type->CanCreate()) where.Fail("the type '" + type->FullName() + "' cannot be created (abstract)");
  Ref<DataAsset> asset = type->CreateObject().As<DataAsset>();
  asset->SetName(std::move(name));
  if (std::optional<JsonNode> fields = root.Find("fields")) {
    DocumentReadContext ctx;
    try {
      Detail::ReadRecord(*type, type->CastFromObject(asset.Get()), *fields, ctx);
    } catch (const ValueError& e) {
      where.member = e.Path();
      throw FormatError(source + ": data asset '" + type->FullName() + "'" +
                        (e.Path().empty() ? "" : ", field '" + e.Path() + "'") + ": " + e.Detail());
    }
  }
  return asset;
}

namespace {

// Every {"ref": id} inside the fields of `c` names an object or component of
// the document; which of them the field wants is the type's business and is
// not checked. A work list in document order, so no nesting depth exhausts
// the stack.
void CheckReferences(const DocObject& o, const DocComponent& c, const IdTable& ids, const std::string& source) {
  std::vector<std::pair<JsonNode, std::string>> open{{*c.fields, std::string()}};
  while (!open.empty()) {
    auto [value, path] = std::move(open.back());
    open.pop_back();
    if (value.IsList()) {
      for (size_t i = value.Size(); i-- > 0;) open.emplace_back(value.At(i), path + "[" + std::to_string(i) + "]");
    } else if (value.IsObject()) {
      if (value.Size() == 1 && value.MemberName(0) == "ref") {
        const JsonNode id = value.MemberValue(0);
        const std::optional<int64_t> n = id.IsInteger() ? id.AsInt64() : std::nullopt;
        Where where{&source, &o, &c, path};
        if (!n) where.Fail("expected an id after \"ref\", found " + std::string(id.KindName()));
        if (!ids.Contains(*n)) where.Fail("the id " + std::to_string(*n) + " is not an object or component of this document");
        continue;
      }
      for (size_t i = value.Size(); i-- > 0;) {
        const std::string name(value.MemberName(i));
        open.emplace_back(value.MemberValue(i), path.empty() ? name : path + "." + name);
      }
    }
  }
}

}  // namespace

void Documents::CheckForm(std::string_view text, DocumentKind kind, const std::string& source) {
  if (kind == DocumentKind::DataAsset) {
    JsonDocument json = ParseJson(text, source);
    JsonNode root = json.Root();
    DataAssetTypeName(root, source);
    Where where{&source};
    if (std::optional<JsonNode> fields = root.Find("fields"); fields && !fields->IsObject()) {
      where.member = "fields";
      where.Fail("expected an object of fields, found " + std::string(fields->KindName()));
    }
    return;
  }
  std::shared_ptr<ParsedDocument> doc =
      ParseObjects(text, kind == DocumentKind::Scene ? "scene" : "template", source, /*withTypes=*/false);
  if (kind == DocumentKind::Template) CheckTemplateRoots(*doc);
  IdTable ids;
  for (const DocObject& o : doc->objects) {
    ids.Emplace(o.id, IdEntry{});
    for (const DocComponent& c : o.components) ids.Emplace(c.id, IdEntry{});
  }
  DocumentReadContext ctx;
  for (const DocObject& o : doc->objects) {
    if (o.transform) {
      Where where{&doc->source, &o};
      CheckTransformMembers(o, where);
      Vector3 v3;
      Quaternion q;
      Vector2 v2;
      ReadTransformValue(*o.transform, "position", v3, ctx, where);
      ReadTransformValue(*o.transform, "rotation", q, ctx, where);
      ReadTransformValue(*o.transform, "scale", v3, ctx, where);
      for (const char* rect : {"anchorMin", "anchorMax", "pivot", "anchoredPosition", "sizeDelta"})
        ReadTransformValue(*o.transform, rect, v2, ctx, where);
    }
    for (const DocComponent& c : o.components)
      if (c.fields) CheckReferences(o, c, ids, doc->source);
  }
}

// =============================================================================
// 4. Writing
// =============================================================================

namespace {

class DocumentWriteContext final : public SerializationContext {
 public:
  DocumentWriteContext() : SerializationContext(Mode::Document) {}
  // Keyed by address, filled before writing begins. Transforms have no entry of their own.
  std::unordered_map<const Object*, int64_t> ids;

  void WriteReference(JsonWriter& out, const Object& target) override {
    const Object* key = &target;
    // A transform is written as the id of its object. ReadReference does the reverse, handing out
    // the object's transform where the field does not accept the object.
    if (auto* t = dynamic_cast<const Transform*>(&target)) key = t->GetGameObject().Get();
    // A target inside the document is written as an id even if it also has a resource path, so a
    // loaded copy refers to its own objects.
    if (auto it = ids.find(key); it != ids.end()) {
      out.BeginObject();
      out.Key("ref");
      out.Int(it->second);
      out.EndObject();
      return;
    }
    if (std::optional<std::string> path = Resources::PathOf(target)) {
      out.BeginObject();
      out.Key("asset");
      out.String(*path);
      out.EndObject();
      return;
    }
    // Writing nothing here would lose the reference silently, so the whole write fails.
    throw ValueError("the reference to '" + target.GetName() + "' points neither into this document nor to a resource");
  }
};

// Lists each object before its children, which is the order ReadObject demands of parents. The
// recursion goes as deep as the hierarchy.
void Collect(const GameObject& go, std::vector<const GameObject*>& out) {
  out.push_back(&go);
  for (Transform* child : go.GetTransform()->ChildPtrs()) Collect(*child->GetGameObject(), out);
}

template <class V>
void WriteValue(JsonWriter& w, const char* key, const V& v, SerializationContext& ctx) {
  w.Key(key);
  ValueTraits<V>::Write(w, v, ctx);
}

// Collects the hierarchy, numbers everything, then writes. Numbering must be finished first
// because a field may refer to an object written later.
std::string WriteObjects(std::string_view kind, const std::vector<const GameObject*>& roots) {
  std::vector<const GameObject*> all;
  for (const GameObject* r : roots) Collect(*r, all);
  DocumentWriteContext ctx;
  int64_t next = 1;
  for (const GameObject* go : all) {
    // Ids count from 1 across objects and components together. A root with two components besides
    // its transform takes 1, 2 and 3, and its first child takes 4.
    ctx.ids[go] = next++;
    for (const auto& c : go->Components()) {
      if (!dynamic_cast<const Transform*>(c.Get())) ctx.ids[c.Get()] = next++;
    }
  }
  JsonWriter w;
  w.BeginObject();
  w.Key("document");
  w.String(kind);
  w.Key("objects");
  w.BeginList();
  for (const GameObject* go : all) {
    w.BeginObject();
    w.Key("id");
    w.Int(ctx.ids[go]);
    w.Key("name");
    w.String(go->GetName());
    w.Key("active");
    w.Bool(go->IsActiveSelf());
    w.Key("layer");
    w.Int(go->Layer());
    // A parent outside the written set is left out. Writing a template from an object in the
    // middle of a hierarchy therefore makes that object the document's root.
    if (GameObject* parent = go->ParentObject(); parent && ctx.ids.count(parent)) {
      w.Key("parent");
      w.Int(ctx.ids[parent]);
    }
    Ref<Transform> t = go->GetTransform();
    Ref<RectTransform> rt = go->GetRectTransform();
    // The rectangle decides whether the object is marked "ui", and the reader accepts rectangle
    // members only on objects so marked.
    if (rt.IsPresent()) {
      w.Key("ui");
      w.Bool(true);
    }
    w.Key("transform");
    w.BeginObject();
    WriteValue(w, "position", t->LocalPosition(), ctx);
    WriteValue(w, "rotation", t->LocalRotation(), ctx);
    WriteValue(w, "scale", t->LocalScale(), ctx);
    if (rt.IsPresent()) {
      WriteValue(w, "anchorMin", rt->AnchorMin(), ctx);
      WriteValue(w, "anchorMax", rt->AnchorMax(), ctx);
      WriteValue(w, "pivot", rt->Pivot(), ctx);
      WriteValue(w, "anchoredPosition", rt->AnchoredPosition(), ctx);
      WriteValue(w, "sizeDelta", rt->SizeDelta(), ctx);
    }
    w.EndObject();
    w.Key("components");
    w.BeginList();
    for (const auto& c : go->Components()) {
      // The transform was written above under "transform"; the reader refuses it in this list.
      if (dynamic_cast<const Transform*>(c.Get())) continue;
      const auto& component = *c;
      // Without registration there is no name to write and no list of fields, so the reader could
      // not make the component again.
      const TypeInfo* type = TypeRegistry::TypeOf(component);
      if (!type) {
        throw FormatError("object '" + go->GetName() + "': the component of C++ type " +
                          TypeRegistry::Demangle(typeid(component)) + " is not registered and cannot be written");
      }
      w.BeginObject();
      w.Key("id");
      w.Int(ctx.ids[c.Get()]);
      w.Key("type");
      w.String(type->FullName());
      // Written for behaviours only, as ReadObject refuses the flag on other components.
      if (auto* b = dynamic_cast<const Behaviour*>(c.Get())) {
        w.Key("enabled");
        w.Bool(b->IsEnabled());
      }
      w.Key("fields");
      try {
        Detail::WriteRecord(*type, type->CastFromObject(c.Get()), w, ctx);
      } catch (const ValueError& e) {
        // The value error knows only the field, so the object and component are added here.
        throw FormatError("object '" + go->GetName() + "', component '" + type->FullName() + "': " + e.what());
      }
      w.EndObject();
    }
    w.EndList();
    w.EndObject();
  }
  w.EndList();
  w.EndObject();
  return w.Take();
}

}  // namespace

std::string Documents::WriteScene(const Scene& scene) {
  // Starting from the scene's roots covers every object, since Collect follows the children.
  std::vector<const GameObject*> roots(scene.RootPtrs().begin(), scene.RootPtrs().end());
  return WriteObjects("scene", roots);
}

// One root goes in, so the result meets ReadTemplate's rule of a single root listed first.
std::string Documents::WriteTemplate(const GameObject& root) { return WriteObjects("template", {&root}); }

std::string Documents::WriteDataAsset(const DataAsset& asset) {
  const TypeInfo* type = TypeRegistry::TypeOf(asset);
  if (!type) throw FormatError("the data asset '" + asset.GetName() + "' is of a type that is not registered");
  // No ids are entered, so each reference in a data asset has to lead to a resource; one to a
  // scene object makes the write fail.
  DocumentWriteContext ctx;
  JsonWriter w;
  w.BeginObject();
  w.Key("document");
  w.String("asset");
  w.Key("type");
  w.String(type->FullName());
  w.Key("fields");
  try {
    // CastFromObject is given a non-const pointer, hence the cast; the pointer is used here only
    // for writing the fields out.
    Detail::WriteRecord(*type, type->CastFromObject(const_cast<DataAsset*>(&asset)), w, ctx);
  } catch (const ValueError& e) {
    throw FormatError("data asset '" + asset.GetName() + "': " + e.what());
  }
  w.EndObject();
  return w.Take();
}

}  // namespace Engine
