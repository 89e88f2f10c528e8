// Game::Renderer::Effects::Thunder: turns the straight line of the line
// renderer on the same scene object into a moving lightning bolt.
//
// On its first frame it takes the line's points 0 and 1 as the bolt's start
// and end and subdivides the segment into PosSize + 2 base points (LerpPos).
// Each frame it displaces the base points by up to three effects (a growing
// parabolic arc, a sine wave with a random phase, a random jitter) along the
// switched-on axes and writes the result back into the line. Points stay in
// the line's own coordinates.
//
// Without a line renderer (or with a destroyed one) the first frame and
// every later frame fail with MissingObjectError, which the engine logs; the
// line is left alone. A line with fewer than two points is reported once, on
// the first frame, and left as it is (until LerpPos is called).
//
// Documents may set PosSize up to kMaxPosSize; a larger count is refused
// with a FormatError naming the field.
//
// Threads: main thread only.
#pragma once

#include <vector>

#include "Engine/Math/Vector3.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/LineRenderer.h"

namespace Game::Renderer::Effects {

class Thunder : public Engine::Behaviour {
 public:
  Thunder() = default;

  // The most inner points a document may ask for: far more than a bolt can
  // show, and each point costs up to three random draws a frame.
  static constexpr int kMaxPosSize = 4096;

  // Settings, stored with the scene (0 or false unless the scene sets them).
  int PosSize = 0;            // inner points; the bolt has PosSize + 2 points
  bool useArcing = false;
  bool useSine = false;
  bool useWiggle = false;
  bool X = false;             // the axes every effect displaces along
  bool Y = false;
  bool Z = false;
  float _ArcingPowParam1 = 0.0f;  // the arc's strength
  float _SineScaleX = 0.0f;       // the sine's frequency factor
  float _SineScaleY = 0.0f;       // the sine's amplitude
  float _CenterOffset = 0.0f;     // shifts the arc's vertex along the points
  float _Adjust = 0.0f;           // constant term of the arc
  float _RandomSize = 0.0f;       // one jitter step
  float _Speed = 0.0f;            // how fast the arc's phase advances, per second
  Engine::Vector3 startPos;       // replaced on the first frame by the line's point 0
  Engine::Vector3 endPos;         // and point 1

  // Rebuilds the base points from startPos, endPos and PosSize (and draws a
  // line that the first frame refused).
  void LerpPos();

  // State, for tools and tests.
  const std::vector<Engine::Vector3>& PosList() const noexcept { return posList; }
  float Fps() const noexcept { return fps; }
  float SineRandom() const noexcept { return sineRandom; }

 protected:
  void OnStart() override;
  void Update() override;

 private:
  ENGINE_TYPE_ACCESS;

  float Arcing(float param) const;
  float Sine(float param) const;
  Engine::Vector3 Wiggle(int listIndex) const;
  void SetLinePosition(const std::vector<Engine::Vector3>& listPoint);
  Engine::Vector3 OnAxes(float amount) const;

  Engine::Ref<Engine::LineRenderer> lineRenderer;
  std::vector<Engine::Vector3> posList;
  float fps = 0.0f;
  float sineRandom = 0.0f;
  bool m_LineRefused = false;  // the first frame found too few points
};

}  // namespace Game::Renderer::Effects
