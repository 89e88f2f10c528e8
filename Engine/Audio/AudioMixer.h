// Engine::AudioMixer: an asset that routes audio sources through named groups
// to its master group, with exposed parameters in decibels.
//
// A mixer is described in a data asset document ("<name>.asset"):
//   {"document": "asset", "type": "Engine.AudioMixer", "fields": {"groups": [
//     {"name": "Master", "volumeParameter": "MasterVolume"},
//     {"name": "Music", "parent": "Master", "volume": -6, "volumeParameter": "MusicVolume"},
//     {"name": "SFX", "volumeParameter": "SFXVolume"}]}}
// Every mixer has the group "Master" (listed or not); a group without a
// parent is routed to the master. A group's volume is in decibels (default 0);
// its `volumeParameter`, when not empty, exposes that volume by name to
// SetFloat and GetFloat. A group's gain is the product of its own and its
// parents' gains; -80 dB or less is silence (the mixer's floor), and so is
// a volume that is not a number (a null in the document).
// Scenes and templates refer to a mixer as {"asset": "Mixers/Main"} and to one
// of its groups as {"asset": "Mixers/Main/Music"}.
//
// Threads: main thread. The renderer reads the group gains lock-free.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Assets/DataAsset.h"
#include "Engine/Assets/SubAssets.h"

namespace Engine {

class AudioMixer;

// One group's settings in a mixer document.
struct AudioMixerGroupSettings {
  std::string name;
  std::string parent;  // empty: the master
  float volume = 0.0f;  // decibels
  std::string volumeParameter;
};

// A group of a mixer: sources name it as their output. Owned by its mixer.
class AudioMixerGroup : public Object {
 public:
  AudioMixerGroup(std::string name, int slot, AudioMixer* mixer) : Object(std::move(name)), m_Slot(slot), m_Mixer(mixer) {}
  ~AudioMixerGroup() override;
  // The mixer this group belongs to, or a null Ref once it is gone.
  Ref<AudioMixer> Mixer() const;
  // The renderer's slot of this group.
  int Slot() const noexcept { return m_Slot; }

 private:
  friend class AudioMixer;
  int m_Slot;
  AudioMixer* m_Mixer;
};

class AudioMixer : public DataAsset, public SubAssets {
 public:
  AudioMixer() = default;
  ~AudioMixer() override;

  // The group named `name` ("Master" included), or a null Ref.
  Ref<AudioMixerGroup> FindGroup(std::string_view name);
  Ref<Object> FindSubAsset(std::string_view name) override { return FindGroup(name); }
  std::vector<Ref<AudioMixerGroup>> Groups();

  // Sets the exposed parameter `name` to `decibels`. An unknown name is
  // written to the log as a warning and answered with false.
  bool SetFloat(const std::string& name, float decibels);
  // Reads the exposed parameter `name` into `decibels`; false (and a
  // warning) for an unknown name.
  bool GetFloat(const std::string& name, float& decibels);
  // True when the mixer exposes a parameter named `name` (nothing is logged).
  bool HasParameter(const std::string& name);
  // The exposed parameters' names, in group order.
  std::vector<std::string> ParameterNames();

  // The linear gain of a decibel value (0 at -80 dB or below, and for a
  // value that is not a number).
  static float GainOf(float decibels) noexcept;

  // The document's settings; change them before the mixer is first used.
  std::vector<AudioMixerGroupSettings> groups;

 private:
  struct Group {
    AudioMixerGroupSettings settings;
    Ref<AudioMixerGroup> object;
    int parent = -1;
  };
  void Build();
  void Apply();
  Group* FindParameter(const std::string& name);

  bool m_Built = false;
  std::vector<Group> m_Groups;
};

}  // namespace Engine
