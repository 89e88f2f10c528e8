/*
 * Turns the JSON text of a skeleton into a SkeletonData that is handed out as const. Parse first
 * bounds the nesting of the raw text, then parses it, then walks bones, slots, attachments and
 * animations in that order, since slots and timelines find their bones through the index that the
 * bone pass fills. Each member is read through one Reader, which checks type and range, keeps the
 * totals that span the document, and throws on the first fault. A failed read therefore returns
 * nothing, and the half-filled data is freed as the exception unwinds.
 */
#include "Platform/Skeleton/SkeletonData.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Engine/Core/Errors.h"

namespace Platform::Skeleton {

namespace {

using Json = nlohmann::json;

// Reads one document: every fault names the source and the place. Counts are
// checked before a list is walked, so nothing grows past the limits.
class Reader {
 public:
  // Keeps a reference to the source name, not a copy, so the string must outlive the reader. In
  // Parse it is the caller's argument, which does.
  explicit Reader(const std::string& source) : m_Source(source) {}

  // Never returns, so callers use a value straight after the check that guards it, with no else
  // branch.
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw Engine::FormatError("The skeleton data '" + m_Source + "' is not valid at " + where + ": " + what + ".");
  }

  // Refuses a list or object of more than `max` elements.
  void Limit(size_t count, size_t max, const std::string& where, const char* what) const {
    if (count > max) Fail(where, std::to_string(count) + " " + what + ", more than the " + std::to_string(max) + " allowed");
  }

  // Adds `count` to a document-wide total and refuses it past `max`.
  void Total(size_t& total, size_t count, size_t max, const std::string& where, const char* what) const {
    // Totals run across calls: 4096 animations of 65536 bone timelines each would pass the
    // per-list limits, yet make over 268 million entries. Callers add the count before they
    // reserve or read the elements.
    total += count;
    if (total > max) Fail(where, "more than " + std::to_string(max) + " " + what + " in the document");
  }

  // Returns the same reference it was given, so a check and a binding fit on one line. The result
  // lives only as long as the parsed document.
  const Json& ObjectAt(const Json& j, const std::string& where) const {
    if (!j.is_object()) Fail(where, "an object is expected");
    return j;
  }

  // A float member: a finite number that a float holds (a larger one would
  // become infinite).
  float Float(const Json& obj, const char* member, float fallback, const std::string& where) const {
    auto it = obj.find(member);
    // Only an absent member takes the fallback. An explicit null is not a number and is refused,
    // unlike in Text, where null counts as absent.
    if (it == obj.end()) return fallback;
    if (!it->is_number()) Fail(where + "." + member, "a number is expected");
    const double v = it->get<double>();
    // The test is made on the double, before narrowing: 1e39 is finite as a double but beyond a
    // float, so it is refused here.
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX))
      Fail(where + "." + member, "the number is out of range (a float is at most 3.4e38 in size)");
    return static_cast<float>(v);
  }

  // A time in seconds: a float from 0.
  float Time(const Json& obj, const std::string& where) const {
    const float t = Float(obj, "time", 0.0f, where);
    if (t < 0.0f) Fail(where + ".time", "times start at 0");
    return t;
  }

  // An int member: a whole number within 32 bits.
  int Int(const Json& obj, const char* member, int fallback, const std::string& where) const {
    auto it = obj.find(member);
    if (it == obj.end()) return fallback;
    if (!it->is_number()) Fail(where + "." + member, "a number is expected");
    double v = 0.0;
    // JSON integers can be wider than 32 bits, so each signedness is read in its own 64-bit type.
    // A value out of range is replaced by one just past the limit: 3000000000 becomes
    // 2147483648.0, which the shared check below then refuses.
    if (it->is_number_unsigned()) {
      const uint64_t u = it->get<uint64_t>();
      v = u > uint64_t{INT32_MAX} ? double{INT32_MAX} + 1.0 : static_cast<double>(u);
    } else if (it->is_number_integer()) {
      const int64_t i = it->get<int64_t>();
      v = i > INT32_MAX ? double{INT32_MAX} + 1.0 : i < INT32_MIN ? double{INT32_MIN} - 1.0 : static_cast<double>(i);
    } else {
      v = it->get<double>();
    }
    // Written as a negated range so that a NaN would fail as well. Whole numbers in decimal form
    // pass: 2.0 gives 2, while 2.5 is refused. The cast below is defined only because of this
    // check.
    if (!(v >= double{INT32_MIN} && v <= double{INT32_MAX}) || v != std::floor(v))
      Fail(where + "." + member, "a whole number from -2147483648 to 2147483647 is expected");
    return static_cast<int>(v);
  }

  // Gives the text of a member. Absent and null are treated alike: a fault when required, else an
  // empty string. A required text may still be present and empty.
  std::string Text(const Json& obj, const char* member, const std::string& where, bool required) const {
    auto it = obj.find(member);
    if (it == obj.end() || it->is_null()) {
      if (required) Fail(where + "." + member, "the member is missing");
      return {};
    }
    if (!it->is_string()) Fail(where + "." + member, "a text is expected");
    return it->get<std::string>();
  }

  // Reads one timeline's key list in document order. With `angle` set, the value comes from
  // "angle" into x and y stays 0; otherwise "x" and "y" are read. Not const, because it adds to
  // the key total of the whole document.
  std::vector<Key> ReadKeys(const Json& list, bool angle, const std::string& where) {
    if (!list.is_array()) Fail(where, "a list of keys is expected");
    Limit(list.size(), SkeletonData::kMaxKeysPerList, where, "keys");
    Total(m_Keys, list.size(), SkeletonData::kMaxKeys, where, "keys");
    std::vector<Key> keys;
    keys.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      const Json& k = ObjectAt(list[i], at);
      Key key;
      key.time = Time(k, at);
      if (angle) {
        key.x = Float(k, "angle", 0.0f, at);
      } else {
        key.x = Float(k, "x", 0.0f, at);
        key.y = Float(k, "y", 0.0f, at);
      }
      const std::string curve = Text(k, "curve", at, false);
      // A missing or empty curve leaves the key at its default, Linear.
      if (curve == "stepped") {
        key.curve = CurveType::Stepped;
      } else if (!curve.empty() && curve != "linear") {
        Fail(at + ".curve", "\"linear\" or \"stepped\" is expected");
      }
      // Equal times are allowed, so 0, 0.5, 0.5 passes and 0.5, 0.4 does not. A key without a time
      // reads as 0 and is thus refused after any later key. Parse relies on this order when it
      // takes the last key as the end of the list.
      if (!keys.empty() && key.time < keys.back().time) Fail(at + ".time", "keys must be in ascending time from 0");
      keys.push_back(key);
    }
    return keys;
  }

  // Running totals over all animations. They are public because Parse adds to them itself, while
  // the key total is touched only by ReadKeys.
  size_t m_Timelines = 0;
  size_t m_Events = 0;

 private:
  const std::string& m_Source;
  size_t m_Keys = 0;
};

// The deepest nesting of lists and objects in `text`, counted up to `limit`
// + 1 (the scan stops there): a linear walk that skips strings, run before
// the parse so a hostile nesting never reaches the parser.
size_t NestingDepth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Brackets inside a string are not nesting. A backslash skips the character after it, so an
      // escaped quote does not end the string. An unterminated string simply runs to the end of
      // the text and is left for the parser to refuse.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '[' || c == '{') {
      // `deepest` is raised only when the depth sets a new record, and the limit is tested at that
      // moment. With a limit of 32, the 33rd open bracket sets it to 33 and ends the scan.
      if (++depth > deepest && (deepest = depth) > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The kinds of bracket are not matched and a stray closer at depth 0 is ignored, which keeps
      // the unsigned depth from wrapping. Malformed text is the parser's concern.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

// The index hashes string views directly, so a lookup builds no temporary string. During Parse it
// sees only the bones indexed so far.
int SkeletonData::FindBone(std::string_view name) const {
  auto it = m_BoneIndex.find(name);
  return it == m_BoneIndex.end() ? -1 : it->second;
}

// The pointer goes into the map's own node, so it is valid for as long as this SkeletonData lives.
// Whoever keeps one must keep the data alive too.
const Animation* SkeletonData::FindAnimation(std::string_view name) const {
  auto it = m_Animations.find(name);
  return it == m_Animations.end() ? nullptr : &it->second;
}

// The order of the sections matters: bones come before everything that refers to them by name.
std::shared_ptr<const SkeletonData> SkeletonData::Parse(std::string_view json, const std::string& source) {
  Reader r(source);
  if (NestingDepth(json, kMaxNesting) > kMaxNesting)
    r.Fail("the top", "lists and objects nested deeper than " + std::to_string(kMaxNesting) + " levels");
  Json root;
  try {
    root = Json::parse(json);
  } catch (const Json::exception& e) {
    // The library's message starts with its own "[json.exception...] " tag.
    std::string message = e.what();
    // Cuts up to and including the first "] ", so a message like "[json.exception.parse_error.101]
    // parse error" keeps only "parse error". Without such a tag it stays whole.
    if (auto pos = message.find("] "); pos != std::string::npos) message = message.substr(pos + 2);
    r.Fail("the top", "the text is not JSON (" + message + ")");
  }
  r.ObjectAt(root, "the top");
  auto data = std::make_shared<SkeletonData>();

  auto bones = root.find("bones");
  if (bones == root.end() || !bones->is_array() || bones->empty()) r.Fail("bones", "a list of at least one bone is expected");
  r.Limit(bones->size(), kMaxBones, "bones", "bones");
  data->m_Bones.reserve(bones->size());
  data->m_BoneIndex.reserve(bones->size());
  for (size_t i = 0; i < bones->size(); ++i) {
    const std::string at = "bones[" + std::to_string(i) + "]";
    const Json& b = r.ObjectAt((*bones)[i], at);
    BoneData bone;
    bone.name = r.Text(b, "name", at, true);
    const std::string parent = r.Text(b, "parent", at, false);
    if (!parent.empty()) {
      bone.parent = data->FindBone(parent);  // only earlier bones are indexed yet
      if (bone.parent < 0) r.Fail(at + ".parent", "no bone '" + parent + "' is listed before it");
    }
    bone.x = r.Float(b, "x", 0.0f, at);
    bone.y = r.Float(b, "y", 0.0f, at);
    bone.rotation = r.Float(b, "rotation", 0.0f, at);
    bone.scaleX = r.Float(b, "scaleX", 1.0f, at);
    bone.scaleY = r.Float(b, "scaleY", 1.0f, at);
    bone.length = r.Float(b, "length", 0.0f, at);
    // Indexed only after the parent was resolved, so a bone cannot name itself as parent, and
    // parent indices are always smaller than the bone's own. It must also come before the move
    // below, which empties the name.
    if (!data->m_BoneIndex.try_emplace(bone.name, static_cast<int>(i)).second)
      r.Fail(at + ".name", "the name '" + bone.name + "' is used twice");
    data->m_Bones.push_back(std::move(bone));
  }

  if (auto slots = root.find("slots"); slots != root.end()) {
    if (!slots->is_array()) r.Fail("slots", "a list is expected");
    r.Limit(slots->size(), kMaxSlots, "slots", "slots");
    data->m_Slots.reserve(slots->size());
    for (size_t i = 0; i < slots->size(); ++i) {
      const std::string at = "slots[" + std::to_string(i) + "]";
      const Json& s = r.ObjectAt((*slots)[i], at);
      SlotData slot;
      slot.name = r.Text(s, "name", at, true);
      const std::string bone = r.Text(s, "bone", at, true);
      slot.bone = data->FindBone(bone);
      if (slot.bone < 0) r.Fail(at + ".bone", "there is no bone '" + bone + "'");
      // Kept as plain text; it is not looked up among the attachments, which are read later.
      slot.attachment = r.Text(s, "attachment", at, false);
      if (auto c = s.find("color"); c != s.end()) {
        const std::string cat = at + ".color";
        const Json& col = r.ObjectAt(*c, cat);
        // A channel left out counts as 1, so a colour with only "a" set to 0.5 is white at half
        // alpha.
        slot.color = {r.Float(col, "r", 1, cat), r.Float(col, "g", 1, cat), r.Float(col, "b", 1, cat),
                      r.Float(col, "a", 1, cat)};
      }
      data->m_Slots.push_back(std::move(slot));
    }
  }

  if (auto atts = root.find("attachments"); atts != root.end()) {
    r.ObjectAt(*atts, "attachments");
    r.Limit(atts->size(), kMaxAttachments, "attachments", "attachments");
    for (auto it = atts->begin(); it != atts->end(); ++it) {
      const std::string at = "attachments." + it.key();
      const Json& a = r.ObjectAt(it.value(), at);
      AttachmentData att;
      att.image = r.Text(a, "image", at, false);
      att.x = r.Float(a, "x", 0, at);
      att.y = r.Float(a, "y", 0, at);
      att.rotation = r.Float(a, "rotation", 0, at);
      att.width = r.Float(a, "width", 0, at);
      att.height = r.Float(a, "height", 0, at);
      data->m_Attachments[it.key()] = std::move(att);
    }
  }

  if (auto anims = root.find("animations"); anims != root.end()) {
    r.ObjectAt(*anims, "animations");
    r.Limit(anims->size(), kMaxAnimations, "animations", "animations");
    for (auto it = anims->begin(); it != anims->end(); ++it) {
      const std::string at = "animations." + it.key();
      const Json& a = r.ObjectAt(it.value(), at);
      Animation anim;
      anim.name = it.key();
      if (auto bt = a.find("bones"); bt != a.end()) {
        r.ObjectAt(*bt, at + ".bones");
        r.Total(r.m_Timelines, bt->size(), kMaxTimelines, at + ".bones", "bone timelines");
        anim.bones.reserve(bt->size());
        for (auto b = bt->begin(); b != bt->end(); ++b) {
          const std::string bat = at + ".bones." + b.key();
          const Json& tl = r.ObjectAt(b.value(), bat);
          BoneTimeline timeline;
          timeline.bone = data->FindBone(b.key());
          if (timeline.bone < 0) r.Fail(bat, "there is no such bone");
          for (auto m = tl.begin(); m != tl.end(); ++m) {
            if (m.key() == "rotate") timeline.rotate = r.ReadKeys(m.value(), true, bat + ".rotate");
            else if (m.key() == "translate") timeline.translate = r.ReadKeys(m.value(), false, bat + ".translate");
            else if (m.key() == "scale") timeline.scale = r.ReadKeys(m.value(), false, bat + ".scale");
            else r.Fail(bat + "." + m.key(), "only rotate, translate and scale are known");
          }
          // Keys are in ascending time, so the last one is the latest of its list. The duration
          // becomes the largest over all lists: a rotate ending at 0.8 and a translate ending at
          // 1.2 give 1.2.
          for (const auto* keys : {&timeline.rotate, &timeline.translate, &timeline.scale})
            if (!keys->empty()) anim.duration = std::max(anim.duration, keys->back().time);
          anim.bones.push_back(std::move(timeline));
        }
      }
      if (auto ev = a.find("events"); ev != a.end()) {
        if (!ev->is_array()) r.Fail(at + ".events", "a list is expected");
        r.Limit(ev->size(), kMaxEventsPerAnimation, at + ".events", "events");
        r.Total(r.m_Events, ev->size(), kMaxEvents, at + ".events", "events");
        anim.events.reserve(ev->size());
        for (size_t i = 0; i < ev->size(); ++i) {
          const std::string eat = at + ".events[" + std::to_string(i) + "]";
          const Json& e = r.ObjectAt((*ev)[i], eat);
          EventData event;
          event.time = r.Time(e, eat);
          event.name = r.Text(e, "name", eat, true);
          event.intValue = r.Int(e, "int", 0, eat);
          event.floatValue = r.Float(e, "float", 0, eat);
          event.stringValue = r.Text(e, "string", eat, false);
          if (!anim.events.empty() && event.time < anim.events.back().time)
            r.Fail(eat + ".time", "events must be in ascending time from 0");
          // An event after the last key lengthens the animation, so the play head can still reach
          // it. With no keys and no events the duration stays 0.
          anim.duration = std::max(anim.duration, event.time);
          anim.events.push_back(std::move(event));
        }
      }
      // The key is copied from the name before the animation is moved, since a pair builds its
      // first member before its second.
      data->m_Animations.emplace(anim.name, std::move(anim));
    }
  }
  return data;
}

}  // namespace Platform::Skeleton
