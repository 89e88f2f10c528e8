#include "Platform/Tween/Sequence.h"

#include <algorithm>
#include <cmath>

namespace Platform::Tween {

std::shared_ptr<Sequence> Sequence::Create() {
  auto s = std::make_shared<Sequence>(Token{});
  Register(s);
  return s;
}

bool Sequence::Contains(const Tween* tween) const {
  // Walking up the parents also catches an outer sequence being put into one of its own parts,
  // which would make a cycle.
  for (const Sequence* s = this; s; s = s->m_Parent)
    if (s == tween) return true;
  return false;
}

Sequence& Sequence::Insert(float time, const TweenPtr& tween) {
  if (!tween) throw Engine::ArgumentNullError("tween");
  if (!IsActive()) throw Engine::InvalidOperationError("A killed sequence cannot take new parts.");
  if (!tween->IsActive()) throw Engine::ArgumentError("A killed tween cannot be inserted into a sequence.");
  if (tween->m_Parent) throw Engine::ArgumentError("The tween is already inside a sequence.");
  if (Contains(tween.get())) throw Engine::ArgumentError("A sequence cannot be inserted into itself.");
  if (m_Started || Position() > 0.0)
    throw Engine::InvalidOperationError("A sequence that has begun playing cannot take new parts.");
  tween->m_Parent = this;
  tween->m_Playing = false;
  Part part;
  part.time = std::max(0.0f, time);
  part.tween = tween;
  m_Parts.push_back(std::move(part));
  m_Length = std::max(m_Length, PartEnd(m_Parts.back()));
  return *this;
}

Sequence& Sequence::Append(const TweenPtr& tween) { return Insert(static_cast<float>(m_Length), tween); }

Sequence& Sequence::InsertCallback(float time, TweenCallbackFn callback) {
  if (!callback) throw Engine::ArgumentNullError("callback");
  if (!IsActive()) throw Engine::InvalidOperationError("A killed sequence cannot take new parts.");
  if (m_Started || Position() > 0.0)
    throw Engine::InvalidOperationError("A sequence that has begun playing cannot take new parts.");
  Part part;
  part.time = std::max(0.0f, time);
  part.callback = std::move(callback);
  m_Parts.push_back(std::move(part));
  m_Length = std::max(m_Length, m_Parts.back().time);
  return *this;
}

Sequence& Sequence::AppendCallback(TweenCallbackFn callback) {
  return InsertCallback(static_cast<float>(m_Length), std::move(callback));
}

Sequence& Sequence::AppendInterval(float seconds) {
  m_Length += std::max(0.0f, seconds);
  return *this;
}

double Sequence::PartEnd(const Part& part) const {
  if (!part.tween) return part.time;
  const Tween& t = *part.tween;
  // A nested tween with endless loops counts one loop.
  const double loops = t.Loops() < 0 ? 1.0 : t.Loops();
  // A part at 1 s with a 0.5 s delay and three loops of 2 s ends at 7.5.
  return part.time + t.Delay() + static_cast<double>(t.Duration()) * loops;
}

float Sequence::Duration() const {
  double end = m_Length;
  for (const Part& p : m_Parts) end = std::max(end, PartEnd(p));
  return static_cast<float>(end);
}

// After each call that may run game code the walk stops once the sequence
// was killed or its play head was moved by that call (see Tween::MoveTo).
void Sequence::MoveInner(double from, double to, Direction direction) {
  const uint32_t stamp = m_Moves;
  // The walk moves the play head along (WalkAt); where the move put it is
  // restored exactly once the walk is done.
  const double position = Position();
  const double local = m_Local;
  // Split the move at every part boundary inside it, in time order.
  std::vector<double> cuts;
  for (const Part& p : m_Parts) {
    const double t = direction == Direction::Forward ? PartEnd(p) : p.time;
    if (direction == Direction::Forward ? (t > from && t < to) : (t < from && t > to)) cuts.push_back(t);
  }
  std::sort(cuts.begin(), cuts.end());
  if (direction == Direction::Backward) std::reverse(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  double at = from;
  for (double cut : cuts) {
    if (!Visit(at, cut, direction, stamp)) return;
    at = cut;
  }
  if (!Visit(at, to, direction, stamp)) return;
  m_Position = position;
  m_Local = local;
}

// Parts are read by index afresh after every call: a callback that rewinds
// this sequence to its start may insert parts before the walk has stopped.
bool Sequence::Visit(double from, double to, Direction direction, uint32_t stamp) {
  auto goesOn = [this, stamp] { return IsActive() && m_Moves == stamp; };
  const size_t n = m_Parts.size();
  if (direction == Direction::Forward) {
    WalkAt(to);  // every callback and part end of this stretch lies at `to`
    for (size_t i = 0; i < n && goesOn(); ++i) {
      const Part& p = m_Parts[i];
      if (p.callback) {
        if (p.time > from && p.time <= to) Call(p.callback);
      } else if (to >= p.time && p.tween->IsActive()) {
        Tween* part = p.tween.get();  // the sequence holds its parts
        part->MoveTo(to - p.time, Direction::Forward);
      }
    }
  } else {
    for (size_t i = n; i-- > 0 && goesOn();) {
      const Part& p = m_Parts[i];
      if (!p.tween || !p.tween->IsActive()) continue;
      Tween* part = p.tween.get();
      part->MoveTo(std::max(0.0, to - p.time), Direction::Backward);
    }
  }
  return goesOn();
}

void Sequence::OnKilled() {
  // Iterates a copy because a kill callback may reach back into this sequence during the loop.
  std::vector<Part> parts = m_Parts;
  for (Part& p : parts)
    if (p.tween) p.tween->MarkKilled();
}

}  // namespace Platform::Tween
