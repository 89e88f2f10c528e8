// Platform::Tween::Sequence: a tween made of other tweens and callbacks, each
// placed at a time position. A tween inserted at time t with a start delay d
// begins at t + d within the sequence. The sequence's duration is the latest
// end among its parts (a nested tween with endless loops counts one loop).
//
// Moving the play head forward runs the parts in time order: the move is
// split at every part's end and callback time inside it, and at each split
// the parts are visited in insertion order; so a callback or a nested end at
// 0.5 s runs before one at 2 s within one long step. Moving backward visits
// the parts in reverse and runs no callbacks (only the nested tweens' rewind
// callbacks, when the play head passes their start). When a restart loop
// begins again, the parts are rewound first (their rewind callbacks run), so
// every loop plays the same. Killing a sequence kills its parts.
//
// Callbacks and nested tweens are game code (see Tween.h for what a change
// made inside one does). Each callback is guarded: one that throws is
// logged, and the others of the same step still run. A part inserted while
// the sequence plays is refused (InvalidOperationError, logged when the
// insert is made from a callback); after a rewind to the start it joins
// from the next step.
//
// Ownership: the sequence holds its parts; an inserted tween leaves the
// runner and is driven only by its sequence.
//
// Threads: main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Platform/Tween/Tween.h"

namespace Platform::Tween {

class Sequence final : public Tween {
  struct Token { explicit Token() = default; };

 public:
  explicit Sequence(Token) {}

  // A new empty sequence, playing (it starts advancing in the next frame).
  static std::shared_ptr<Sequence> Create();

  // Inserts `tween` at `time` seconds (below 0 counts as 0). Throws
  // ArgumentNullError("tween") for null, ArgumentError when the tween is
  // killed, already inside a sequence or this sequence (or one holding it),
  // and InvalidOperationError when this sequence has already begun playing
  // or was killed.
  Sequence& Insert(float time, const TweenPtr& tween);
  // Inserts at the current end of the sequence.
  Sequence& Append(const TweenPtr& tween);
  // A callback at `time` seconds; it runs when the play head passes it
  // moving forward (one at 0 runs as the sequence starts). Throws as Insert.
  Sequence& InsertCallback(float time, TweenCallbackFn callback);
  Sequence& AppendCallback(TweenCallbackFn callback);
  // Moves the end of the sequence `seconds` later.
  Sequence& AppendInterval(float seconds);

  float Duration() const override;
  size_t PartCount() const noexcept { return m_Parts.size(); }

 protected:
  void MoveInner(double from, double to, Direction direction) override;
  void OnKilled() override;

 private:
  struct Part {
    double time = 0.0;
    TweenPtr tween;             // or
    TweenCallbackFn callback;   // one of the two
  };
  double PartEnd(const Part& part) const;
  // False once the walk must stop (see MoveInner).
  bool Visit(double from, double to, Direction direction, uint32_t stamp);
  bool Contains(const Tween* tween) const;

  std::vector<Part> m_Parts;
  double m_Length = 0.0;  // the end of appended content and intervals
};

}  // namespace Platform::Tween
