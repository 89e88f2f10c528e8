/*
 * Parses the JSON text once and builds the tables the accessors serve, with bone names turned into
 * indices. Parse reads bones first, because slots and animation timelines look their bones up in
 * the list already built, then slots, attachments and animations. The helpers check each value as
 * it is read and carry a path such as bones[2].x, so that a fault can be located. A fault throws
 * out of Parse, and the half-built object is dropped with its shared pointer.
 */
#include "Platform/Skeleton/SkeletonData.h"

#include <nlohmann/json.hpp>

#include "Engine/Core/Errors.h"

namespace Platform::Skeleton {

namespace {

using Json = nlohmann::json;

[[noreturn]] void Fail(const std::string& source, const std::string& where, const std::string& what) {
  throw Engine::FormatError("The skeleton data '" + source + "' is not valid at " + where + ": " + what + ".");
}

// Only a missing member gives the fallback. A JSON null counts as present and fails, unlike in
// Text.
float Number(const Json& obj, const char* member, float fallback, const std::string& source, const std::string& where) {
  auto it = obj.find(member);
  if (it == obj.end()) return fallback;
  if (!it->is_number()) Fail(source, where + "." + member, "a number is expected");
  return it->get<float>();
}

// Null and missing are treated alike: an error when required, otherwise an empty string. Callers
// therefore cannot tell an absent optional text from an empty one.
std::string Text(const Json& obj, const char* member, const std::string& source, const std::string& where,
                 bool required) {
  auto it = obj.find(member);
  if (it == obj.end() || it->is_null()) {
    if (required) Fail(source, where + "." + member, "the member is missing");
    return {};
  }
  if (!it->is_string()) Fail(source, where + "." + member, "a text is expected");
  return it->get<std::string>();
}

// Hands back its own argument, so a check can wrap the expression that binds the reference. The
// result lives only as long as the JSON value passed in.
const Json& ObjectAt(const Json& j, const std::string& source, const std::string& where) {
  if (!j.is_object()) Fail(source, where, "an object is expected");
  return j;
}

// Serves all three timeline kinds. With `angle` set, the value goes into x and y stays 0. An empty
// list is accepted and gives no keys.
std::vector<Key> ReadKeys(const Json& list, bool angle, const std::string& source, const std::string& where) {
  if (!list.is_array()) Fail(source, where, "a list of keys is expected");
  std::vector<Key> keys;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    const Json& k = ObjectAt(list[i], source, at);
    Key key;
    key.time = Number(k, "time", 0.0f, source, at);
    if (angle) {
      key.x = Number(k, "angle", 0.0f, source, at);
    } else {
      key.x = Number(k, "x", 0.0f, source, at);
      key.y = Number(k, "y", 0.0f, source, at);
    }
    // An absent curve leaves the key at its default, Linear, just as "linear" does.
    const std::string curve = Text(k, "curve", source, at, false);
    if (curve == "stepped") {
      key.curve = CurveType::Stepped;
    } else if (!curve.empty() && curve != "linear") {
      Fail(source, at + ".curve", "\"linear\" or \"stepped\" is expected");
    }
    // Equal times pass, so 0, 0.5, 0.5 is accepted while 0.5, 0.2 fails. Parse relies on this
    // order when it takes the last key's time as the latest one.
    if (key.time < 0.0f || (!keys.empty() && key.time < keys.back().time))
      Fail(source, at + ".time", "keys must be in ascending time from 0");
    keys.push_back(key);
  }
  return keys;
}

}  // namespace

// A linear search in list order. While Parse is still filling the list it sees only the bones
// added so far, which the duplicate and parent checks depend on.
int SkeletonData::FindBone(std::string_view name) const {
  for (size_t i = 0; i < m_Bones.size(); ++i)
    if (m_Bones[i].name == name) return static_cast<int>(i);
  return -1;
}

// The map's std::less<> comparator lets a string_view be looked up without building a std::string.
// The pointer refers into the map and is valid only while this object lives.
const Animation* SkeletonData::FindAnimation(std::string_view name) const {
  auto it = m_Animations.find(name);
  return it == m_Animations.end() ? nullptr : &it->second;
}

std::shared_ptr<const SkeletonData> SkeletonData::Parse(std::string_view json, const std::string& source) {
  // The last argument turns off the library's exceptions. A syntax error then comes back as a
  // discarded value and is reported as a FormatError like every other fault.
  Json root = Json::parse(json, nullptr, false);
  if (root.is_discarded()) Fail(source, "the top", "the text is not JSON");
  ObjectAt(root, source, "the top");
  auto data = std::make_shared<SkeletonData>();

  auto bones = root.find("bones");
  if (bones == root.end() || !bones->is_array() || bones->empty()) Fail(source, "bones", "a list of at least one bone is expected");
  for (size_t i = 0; i < bones->size(); ++i) {
    const std::string at = "bones[" + std::to_string(i) + "]";
    const Json& b = ObjectAt((*bones)[i], source, at);
    BoneData bone;
    bone.name = Text(b, "name", source, at, true);
    // Must run before the bone is added, or each bone would find itself. Unique names make every
    // later lookup by name unambiguous.
    if (data->FindBone(bone.name) >= 0) Fail(source, at + ".name", "the name '" + bone.name + "' is used twice");
    const std::string parent = Text(b, "parent", source, at, false);
    if (!parent.empty()) {
      // Only earlier bones can be found, so a parent's index is always below its child's and
      // cycles cannot arise. With "root" then "arm", arm gets parent 0; listed the other way
      // round, arm fails at bones[0].parent. One forward pass over the list therefore meets
      // parents before children.
      bone.parent = data->FindBone(parent);
      if (bone.parent < 0) Fail(source, at + ".parent", "no bone '" + parent + "' is listed before it");
    }
    bone.x = Number(b, "x", 0.0f, source, at);
    bone.y = Number(b, "y", 0.0f, source, at);
    bone.rotation = Number(b, "rotation", 0.0f, source, at);
    bone.scaleX = Number(b, "scaleX", 1.0f, source, at);
    bone.scaleY = Number(b, "scaleY", 1.0f, source, at);
    bone.length = Number(b, "length", 0.0f, source, at);
    data->m_Bones.push_back(std::move(bone));
  }

  // Slots, attachments and animations may be left out, which leaves their tables empty. If present
  // they must have the right JSON type.
  if (auto slots = root.find("slots"); slots != root.end()) {
    if (!slots->is_array()) Fail(source, "slots", "a list is expected");
    for (size_t i = 0; i < slots->size(); ++i) {
      const std::string at = "slots[" + std::to_string(i) + "]";
      const Json& s = ObjectAt((*slots)[i], source, at);
      SlotData slot;
      slot.name = Text(s, "name", source, at, true);
      const std::string bone = Text(s, "bone", source, at, true);
      slot.bone = data->FindBone(bone);
      if (slot.bone < 0) Fail(source, at + ".bone", "there is no bone '" + bone + "'");
      slot.attachment = Text(s, "attachment", source, at, false);
      // A colour that is given starts each missing channel at 1, so {"r": 0.5} yields 0.5, 1, 1,
      // 1. Without a colour the slot keeps its default, white.
      if (auto c = s.find("color"); c != s.end()) {
        const Json& col = ObjectAt(*c, source, at + ".color");
        slot.color = {Number(col, "r", 1, source, at), Number(col, "g", 1, source, at), Number(col, "b", 1, source, at),
                      Number(col, "a", 1, source, at)};
      }
      data->m_Slots.push_back(std::move(slot));
    }
  }

  if (auto atts = root.find("attachments"); atts != root.end()) {
    ObjectAt(*atts, source, "attachments");
    for (auto it = atts->begin(); it != atts->end(); ++it) {
      const std::string at = "attachments." + it.key();
      const Json& a = ObjectAt(it.value(), source, at);
      AttachmentData att;
      att.image = Text(a, "image", source, at, false);
      att.x = Number(a, "x", 0, source, at);
      att.y = Number(a, "y", 0, source, at);
      att.rotation = Number(a, "rotation", 0, source, at);
      att.width = Number(a, "width", 0, source, at);
      att.height = Number(a, "height", 0, source, at);
      data->m_Attachments[it.key()] = std::move(att);
    }
  }

  if (auto anims = root.find("animations"); anims != root.end()) {
    ObjectAt(*anims, source, "animations");
    for (auto it = anims->begin(); it != anims->end(); ++it) {
      const std::string at = "animations." + it.key();
      const Json& a = ObjectAt(it.value(), source, at);
      Animation anim;
      anim.name = it.key();
      if (auto bt = a.find("bones"); bt != a.end()) {
        ObjectAt(*bt, source, at + ".bones");
        for (auto b = bt->begin(); b != bt->end(); ++b) {
          const std::string bat = at + ".bones." + b.key();
          const Json& tl = ObjectAt(b.value(), source, bat);
          BoneTimeline timeline;
          // Timelines follow the key order of the JSON object, not the order of the bones, so each
          // one carries its bone's index.
          timeline.bone = data->FindBone(b.key());
          if (timeline.bone < 0) Fail(source, bat, "there is no such bone");
          // An unknown timeline kind is an error here, whereas unknown members of the other
          // objects are passed over.
          for (auto m = tl.begin(); m != tl.end(); ++m) {
            if (m.key() == "rotate") timeline.rotate = ReadKeys(m.value(), true, source, bat + ".rotate");
            else if (m.key() == "translate") timeline.translate = ReadKeys(m.value(), false, source, bat + ".translate");
            else if (m.key() == "scale") timeline.scale = ReadKeys(m.value(), false, source, bat + ".scale");
            else Fail(source, bat + "." + m.key(), "only rotate, translate and scale are known");
          }
          // Keys ascend, so the last one of each list is its latest. Rotation ending at 1.0 and
          // translation at 1.5 raise the duration to 1.5. Empty lists are skipped because back()
          // needs an element.
          for (const auto* keys : {&timeline.rotate, &timeline.translate, &timeline.scale})
            if (!keys->empty()) anim.duration = std::max(anim.duration, keys->back().time);
          anim.bones.push_back(std::move(timeline));
        }
      }
      if (auto ev = a.find("events"); ev != a.end()) {
        if (!ev->is_array()) Fail(source, at + ".events", "a list is expected");
        for (size_t i = 0; i < ev->size(); ++i) {
          const std::string eat = at + ".events[" + std::to_string(i) + "]";
          const Json& e = ObjectAt((*ev)[i], source, eat);
          EventData event;
          event.time = Number(e, "time", 0, source, eat);
          event.name = Text(e, "name", source, eat, true);
          // Read as a float and cut towards zero, so 2.7 becomes 2.
          event.intValue = static_cast<int>(Number(e, "int", 0, source, eat));
          event.floatValue = Number(e, "float", 0, source, eat);
          event.stringValue = Text(e, "string", source, eat, false);
          // Events may share a time and then keep their listed order.
          if (event.time < 0.0f || (!anim.events.empty() && event.time < anim.events.back().time))
            Fail(source, eat + ".time", "events must be in ascending time from 0");
          // An event after the last key lengthens the animation: keys ending at 1.0 and an event
          // at 1.2 give 1.2.
          anim.duration = std::max(anim.duration, event.time);
          anim.events.push_back(std::move(event));
        }
      }
      data->m_Animations.emplace(anim.name, std::move(anim));
    }
  }
  return data;
}

}  // namespace Platform::Skeleton
