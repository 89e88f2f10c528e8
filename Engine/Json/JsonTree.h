// The compact tree behind Engine::JsonDocument and Engine::JsonNode (private
// to Engine/Json). Every value is one 16-byte node; a list's elements and an
// object's members (a key node, then its value node) lie side by side in the
// document's node array, and texts point into the document's character pool.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Engine::JsonTree {

enum class Type : uint8_t { Null, Boolean, Integer, Unsigned, Float, Text, List, Object };

struct Node {
  Type type = Type::Null;
  bool borrowed = false;  // while parsing: its text or children are pointers already, into the parser's own memory
  uint32_t count = 0;  // list elements, object members, or the text's length in bytes
  union {
    bool boolean;
    int64_t integer;
    uint64_t whole;
    double number;
    size_t at;            // while parsing: index of the first child or the text in the pool
    const Node* children;  // lists: count nodes; objects: 2 * count nodes (key, value)
    const char* chars;
  };
  Node() : whole(0) {}
};

// What a node that belongs to no document reads as.
inline const Node kNull;

}  // namespace Engine::JsonTree
