/*
 * Keeps an undisplaced copy of the bolt in posList and derives each frame's line from it. OnStart
 * reads the two ends and LerpPos fills posList; Update then offsets a copy of each point and
 * SetLinePosition writes the result to the renderer. Since Update leaves posList untouched,
 * displacements do not add up from frame to frame.
 */
#include "Res/Effects/Scripts/Thunder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Engine/Core/Log.h"
#include "Engine/Core/Random.h"
#include "Engine/Core/Time.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"

ENGINE_TYPE(Game::Renderer::Effects::Thunder,
  type.Field("PosSize", &Self::PosSize, std::numeric_limits<int>::min(), Self::kMaxPosSize)
      .Field("useArcing", &Self::useArcing)
      .Field("useSine", &Self::useSine)
      .Field("useWiggle", &Self::useWiggle)
      .Field("X", &Self::X)
      .Field("Y", &Self::Y)
      .Field("Z", &Self::Z)
      .Field("_ArcingPowParam1", &Self::_ArcingPowParam1)
      .Field("_SineScaleX", &Self::_SineScaleX)
      .Field("_SineScaleY", &Self::_SineScaleY)
      .Field("_CenterOffset", &Self::_CenterOffset)
      .Field("_Adjust", &Self::_Adjust)
      .Field("_RandomSize", &Self::_RandomSize)
      .Field("_Speed", &Self::_Speed)
      .Field("startPos", &Self::startPos)
      .Field("endPos", &Self::endPos);
)

namespace Game::Renderer::Effects {

void Thunder::OnStart() {
  lineRenderer = GetComponent<Engine::LineRenderer>();
  if (!lineRenderer) throw Engine::MissingObjectError("[Thunder] There is no line renderer on '" + GetName() + "'.");
  if (lineRenderer->PositionCount() < 2) {
    // Reported once; the line is left as it is.
    m_LineRefused = true;
    Engine::Log::Error("[Thunder] The line on '" + GetName() + "' has " +
                           std::to_string(lineRenderer->PositionCount()) +
                           " point(s); a bolt needs its start and end point, so the line is left as it is.",
                       this);
    return;
  }
  // Both ends are read before Update first overwrites the line; after that, point 1 no longer
  // holds the original end.
  startPos = lineRenderer->GetPosition(0);
  endPos = lineRenderer->GetPosition(1);
  LerpPos();
}

// The divisor is the number of points, so the last point stops one step
// short of endPos.
void Thunder::LerpPos() {
  m_LineRefused = false;
  const int count = PosSize + 2;
  for (int i = 0; i < count; ++i) {
    // With PosSize 2 the count is 4 and t takes 0, 0.25, 0.5 and 0.75.
    const float t = std::clamp(static_cast<float>(i) / static_cast<float>(count), 0.0f, 1.0f);
    const Engine::Vector3 p = startPos + (endPos - startPos) * t;
    if (posList.size() >= static_cast<size_t>(count)) {
      posList[static_cast<size_t>(i)] = p;
    } else {
      posList.push_back(p);
    }
  }
}

void Thunder::Update() {
  // A refused line leaves posList empty, so going on would set the line's point count to 0.
  if (m_LineRefused) return;
  const int n = static_cast<int>(posList.size());
  fps += Engine::Time::Delta() * _Speed;
  // One cycle lasts about 1 / _Speed seconds: the arc swells with fps, then drops back to flat.
  // The sine's phase changes only here, so the wave holds its shape for a whole cycle while the
  // jitter is redrawn every frame.
  if (fps >= 1.0f) {
    sineRandom = static_cast<float>(Engine::Random::Range(0, n * 10)) / 10.0f;
    fps = 0.0f;
  }
  // With a negative _Speed fps sinks below 0, and the clamp keeps the arc flat.
  const float f = std::clamp(fps, 0.0f, 1.0f);
  std::vector<Engine::Vector3> points;
  points.reserve(posList.size());
  for (int i = 0; i < n; ++i) {
    Engine::Vector3 p = posList[static_cast<size_t>(i)];
    if (useArcing) p = p + OnAxes(Arcing(static_cast<float>(i))) * f;
    // Sine and jitter leave the two end points alone; the arc moves them too.
    const bool inner = i != 0 && i != n - 1;
    if (inner && useSine) p += OnAxes(Sine(sineRandom + static_cast<float>(i)));
    if (inner && useWiggle) p += Wiggle(i);
    points.push_back(p);
  }
  SetLinePosition(points);
}

Engine::Vector3 Thunder::OnAxes(float amount) const {
  return {X ? amount : 0.0f, Y ? amount : 0.0f, Z ? amount : 0.0f};
}

float Thunder::Arcing(float param) const {
  const float n = static_cast<float>(posList.size());
  const float p = _ArcingPowParam1;
  // The strength enters here and again below, so it counts cubed and its sign sets the arc's
  // direction. With 10 points, strength 0.5 and no offset, index 5 gives _Adjust and index 7 gives
  // _Adjust + 0.5.
  const float x = p * (param - n * 0.5f + _CenterOffset);
  return _Adjust + p * x * x;
}

// The constant is 3.14, as the effect was tuned with it.
float Thunder::Sine(float param) const {
  const float n = static_cast<float>(posList.size());
  return _SineScaleY * std::sin(_SineScaleX * (param / n * 2.0f * 3.14f));
}

// One draw per switched-on axis, X then Y then Z; the index is not used.
Engine::Vector3 Thunder::Wiggle(int) const {
  Engine::Vector3 w;
  // Draws start at 0, so the jitter pushes to one side only, in whole steps of _RandomSize.
  if (X) w.x = _RandomSize * static_cast<float>(Engine::Random::Range(0, 10));
  if (Y) w.y = _RandomSize * static_cast<float>(Engine::Random::Range(0, 10));
  if (Z) w.z = _RandomSize * static_cast<float>(Engine::Random::Range(0, 10));
  return w;
}

void Thunder::SetLinePosition(const std::vector<Engine::Vector3>& listPoint) {
  if (!lineRenderer) throw Engine::MissingObjectError("[Thunder] There is no line renderer on '" + GetName() + "'.");
  lineRenderer->SetPositionCount(static_cast<int>(listPoint.size()));
  for (size_t i = 0; i < listPoint.size(); ++i) lineRenderer->SetPosition(static_cast<int>(i), listPoint[i]);
}

}  // namespace Game::Renderer::Effects
