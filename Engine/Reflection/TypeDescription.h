// Engine::TypeDescription, declared only: what a class needs to grant its
// registration (ENGINE_TYPE in Engine/Reflection/TypeBuilder.h) access to its private
// members, without the weight of the builder.
//
//   class Slider : public Behaviour {
//    private:
//     ENGINE_TYPE_ACCESS;
//     float m_Value = 0.0f;
//   };
#pragma once

namespace Engine {

// Specialised by ENGINE_TYPE; a class grants it access with ENGINE_TYPE_ACCESS.
template <class T>
struct TypeDescription;

}  // namespace Engine

// Grants the registration of the enclosing class access to its private members.
#define ENGINE_TYPE_ACCESS      \
  template <class EngineTypeT_> \
  friend struct ::Engine::TypeDescription
