/*
 * Turns a mixer's list of group settings into live groups, each with a slot in AudioSystem, and
 * keeps the slots' gains up to date. Build runs on the first lookup, copies the settings into
 * m_Groups and links each group to its parent by index. Apply then multiplies the gains along each
 * parent chain. SetFloat changes a volume through its exposed parameter name and runs Apply again.
 */
#include "Engine/Audio/AudioMixer.h"

#include <cmath>

#include "Engine/Audio/AudioSystem.h"
#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Engine {

AudioMixerGroup::~AudioMixerGroup() { AudioSystem::ReleaseGroup(m_Slot); }

// The back pointer is raw, so the group does not keep its mixer alive; a destroyed mixer gives a
// null Ref.
Ref<AudioMixer> AudioMixerGroup::Mixer() const {
  if (!m_Mixer || m_Mixer->IsDestroyed()) return {};
  return RefOf(m_Mixer);
}

// Callers may hold a group longer than its mixer, so the back pointers are cleared here.
AudioMixer::~AudioMixer() {
  for (Group& g : m_Groups)
    if (g.object.IsPresent()) g.object->m_Mixer = nullptr;
}

// Converts decibels to a linear factor: 0 gives 1, -20 gives 0.1. At -80 and below the result is
// exactly 0, where the formula would still leave 0.0001.
float AudioMixer::GainOf(float decibels) noexcept {
  // A volume that is not a number (a document's null) is the floor.
  if (std::isnan(decibels) || decibels <= -80.0f) return 0.0f;
  return std::pow(10.0f, decibels / 20.0f);
}

// Runs once, so later edits to groups have no effect on the built mixer.
void AudioMixer::Build() {
  if (m_Built) return;
  m_Built = true;
  std::vector<AudioMixerGroupSettings> all;
  // Master takes index 0 even when the document omits it; a listed "Master" only replaces its
  // settings.
  all.push_back({"Master", "", 0.0f, ""});
  for (const AudioMixerGroupSettings& g : groups) {
    if (g.name == "Master") all[0] = g;
    else all.push_back(g);
  }
  for (AudioMixerGroupSettings& settings : all) {
    Group g;
    g.object = MakeObject<AudioMixerGroup>(settings.name, AudioSystem::AcquireGroup(), this);
    g.settings = std::move(settings);
    m_Groups.push_back(std::move(g));
  }
  for (size_t i = 1; i < m_Groups.size(); ++i) {
    const std::string& parent = m_Groups[i].settings.parent.empty() ? std::string("Master") : m_Groups[i].settings.parent;
    // A parent name that matches no other group leaves the group under Master.
    m_Groups[i].parent = 0;
    for (size_t j = 0; j < m_Groups.size(); ++j) {
      if (j != i && m_Groups[j].settings.name == parent) {
        m_Groups[i].parent = static_cast<int>(j);
        break;
      }
    }
  }
  Apply();
}

void AudioMixer::Apply() {
  for (Group& g : m_Groups) {
    float gain = 1.0f;
    // Walk to the master; a cycle in the document ends at the list's length.
    const Group* at = &g;
    // A chain without a cycle visits at most m_Groups.size() groups, so this limit never cuts one
    // short. A group at -6 under a Master at -6 gets about 0.25, or -12 dB.
    for (size_t depth = 0; at && depth <= m_Groups.size(); ++depth) {
      gain *= GainOf(at->settings.volume);
      at = at->parent >= 0 ? &m_Groups[static_cast<size_t>(at->parent)] : nullptr;
    }
    AudioSystem::SetGroupGain(g.object->Slot(), gain);
  }
}

Ref<AudioMixerGroup> AudioMixer::FindGroup(std::string_view name) {
  Build();
  for (Group& g : m_Groups)
    if (g.settings.name == name) return g.object;
  return {};
}

std::vector<Ref<AudioMixerGroup>> AudioMixer::Groups() {
  Build();
  std::vector<Ref<AudioMixerGroup>> out;
  for (Group& g : m_Groups) out.push_back(g.object);
  return out;
}

// Matches the exposed parameter name, not the group name; with duplicates the first group wins.
AudioMixer::Group* AudioMixer::FindParameter(const std::string& name) {
  Build();
  for (Group& g : m_Groups)
    if (!g.settings.volumeParameter.empty() && g.settings.volumeParameter == name) return &g;
  Log::Warning("[AudioMixer] The mixer '" + GetName() + "' exposes no parameter named '" + name + "'.");
  return nullptr;
}

bool AudioMixer::SetFloat(const std::string& name, float decibels) {
  Group* g = FindParameter(name);
  if (!g) return false;
  g->settings.volume = decibels;
  // All groups are recomputed, since the gains of those below the changed one include its volume.
  Apply();
  return true;
}

bool AudioMixer::GetFloat(const std::string& name, float& decibels) {
  Group* g = FindParameter(name);
  if (!g) return false;
  decibels = g->settings.volume;
  return true;
}

// Asks without the warning that FindParameter logs for an unknown name.
bool AudioMixer::HasParameter(const std::string& name) {
  Build();
  for (Group& g : m_Groups)
    if (!g.settings.volumeParameter.empty() && g.settings.volumeParameter == name) return true;
  return false;
}

std::vector<std::string> AudioMixer::ParameterNames() {
  Build();
  std::vector<std::string> out;
  for (Group& g : m_Groups)
    if (!g.settings.volumeParameter.empty()) out.push_back(g.settings.volumeParameter);
  return out;
}

}  // namespace Engine

// The quoted names are the keys reflection knows these fields by, so they must stay in step with
// the documents that use them.
ENGINE_TYPE(Engine::AudioMixerGroupSettings,
  type.Field("name", &Self::name)
      .Field("parent", &Self::parent)
      .Field("volume", &Self::volume)
      .Field("volumeParameter", &Self::volumeParameter);
)
ENGINE_TYPE(Engine::AudioMixerGroup, )
ENGINE_TYPE(Engine::AudioMixer, type.Base<Engine::DataAsset>().Field("groups", &Self::groups);)
