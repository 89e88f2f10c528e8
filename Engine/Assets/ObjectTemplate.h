// Engine::ObjectTemplate: an object template asset: a checked document of
// one root scene object with its children and components, ready to be
// instantiated any number of times into any scene (Engine/Assets/Instantiate.h).
// Made by Documents::ReadTemplate and the resource loader (".template").
#pragma once

#include <memory>
#include <string>

#include "Engine/Core/Object.h"

namespace Engine {

namespace Detail {
struct ParsedDocument;
}

class ObjectTemplate : public Object {
 public:
  ObjectTemplate(std::shared_ptr<const Detail::ParsedDocument> document, std::string name)
      : Object(std::move(name)), m_Document(std::move(document)) {}

  // The name of the template's root object.
  const std::string& RootName() const;
  // The number of scene objects one instance has.
  size_t ObjectCount() const;
  // Where the document came from (a file name), for messages.
  const std::string& Source() const;

  const std::shared_ptr<const Detail::ParsedDocument>& Document() const noexcept { return m_Document; }

 private:
  std::shared_ptr<const Detail::ParsedDocument> m_Document;
};

}  // namespace Engine
