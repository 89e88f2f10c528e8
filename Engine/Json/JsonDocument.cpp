#include "Engine/Json/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Json/JsonTree.h"

namespace Engine {

using JsonTree::Node;
using JsonTree::Type;

struct JsonDocument::Impl {
  std::vector<Node> nodes;
  std::string chars;
  Node root;
};

namespace {

// The parser's message without the excerpt of the text it quotes ("; last
// read: '...'", "number overflow parsing '...'"): texts may hold secrets (a
// login answer holds an access token) and error messages reach the log, so
// only the place (line and column) and the reason stay.
std::string WithoutExcerpt(std::string message, const std::string& lastRead) {
  for (const char* label : {"; last read: '", " parsing '"}) {
    const std::string quoted = label + lastRead + "'";
    for (size_t at; (at = message.find(quoted)) != std::string::npos;) message.erase(at, quoted.size());
  }
  // A quote in another form than the one expected: everything from it goes.
  if (auto at = message.find("; last read: "); at != std::string::npos) message.erase(at);
  return message;
}

// Builds the compact tree straight from the parser's events, so no general
// JSON tree (several times the text's size) is ever held. Each open list or
// object gathers its children in its own level; when it closes they move as
// one block to the node array.
//
// With a list reader, the elements of the list that is the root object's
// member `streamed` are not kept: each one is resolved, handed to the reader
// and then cut off the node array and the character pool again.
class TreeBuilder final : public nlohmann::json::json_sax_t {
 public:
  TreeBuilder(std::vector<Node>& nodes, std::string& chars) : m_Nodes(nodes), m_Chars(chars) {}
  TreeBuilder(std::vector<Node>& nodes, std::string& chars, std::string_view streamed, JsonDocument::ListReader& reader,
              std::string_view text, const char* const* read)
      : m_Nodes(nodes), m_Chars(chars), m_Streamed(streamed), m_Reader(&reader), m_Text(text), m_Read(read) {}

  Node root;

  bool null() override { return Add(Node{}); }
  bool boolean(bool value) override {
    Node n;
    n.type = Type::Boolean;
    n.boolean = value;
    return Add(n);
  }
  bool number_integer(number_integer_t value) override {
    Node n;
    n.type = Type::Integer;
    n.integer = value;
    return Add(n);
  }
  bool number_unsigned(number_unsigned_t value) override {
    Node n;
    n.type = Type::Unsigned;
    n.whole = value;
    return Add(n);
  }
  bool number_float(number_float_t value, const string_t&) override {
    Node n;
    n.type = Type::Float;
    n.number = value;
    return Add(n);
  }
  bool string(string_t& value) override { return Add(Text(value)); }
  bool binary(binary_t&) override { return Add(Node{}); }  // JSON text has no binary values
  bool key(string_t& value) override { return Add(Text(value)); }
  bool start_object(std::size_t) override { return Open(Type::Object); }
  bool end_object() override { return Close(Type::Object); }
  bool start_array(std::size_t) override { return Open(Type::List); }
  bool end_array() override { return Close(Type::List); }

  bool parse_error(std::size_t, const std::string& lastRead, const nlohmann::json::exception& e) override {
    // Every failure of the parser (syntax, a number too large for a double,
    // bad UTF-8) is the engine's FormatError, so callers need catch only one.
    // The library's message starts with its own "[json.exception...] " tag.
    std::string message = e.what();
    if (auto pos = message.find("] "); message.rfind("[json.exception", 0) == 0 && pos != std::string::npos) {
      message = message.substr(pos + 2);
    }
    throw FormatError("not valid JSON: " + WithoutExcerpt(std::move(message), lastRead));
  }

 private:
  Node Text(const std::string& value) {
    if (value.size() > std::numeric_limits<uint32_t>::max()) throw FormatError("not valid JSON: a text longer than 4 GiB");
    Node n;
    n.type = Type::Text;
    n.count = static_cast<uint32_t>(value.size());
    n.at = m_Chars.size();
    m_Chars += value;
    return n;
  }

  bool Add(const Node& n) {
    if (m_Depth == 0) root = n;
    else if (m_Depth == m_StreamDepth) {
      if (n.type != Type::List && n.type != Type::Object) MarkElementStart();
      Deliver(n);
    }
    else m_Levels[m_Depth - 1].push_back(n);
    return true;
  }

  bool Open(Type type) {
    // The streamed list is a list value right inside the root object whose
    // key (the level's last node, a key still waiting for its value) is the
    // streamed member's name.
    if (m_Reader && type == Type::List && m_Depth == 1 && m_Kinds[0] == Type::Object && m_Levels[0].size() % 2 == 1 &&
        KeyOf(m_Levels[0].back()) == m_Streamed) {
      m_StreamDepth = 2;
      m_Delivered = 0;
      m_StreamNodes = m_Nodes.size();
      m_StreamChars = m_Chars.size();
      m_Reader->Begin();
    }
    if (m_Depth == m_StreamDepth && m_StreamDepth != 0) MarkElementStart();
    if (m_Levels.size() == m_Depth) {
      m_Levels.emplace_back();
      m_Kinds.push_back(type);
    }
    m_Kinds[m_Depth] = type;
    m_Levels[m_Depth++].clear();
    return true;
  }

  bool Close(Type type) {
    std::vector<Node>& level = m_Levels[m_Depth - 1];
    if (type == Type::Object) Deduplicate(level);
    const size_t size = type == Type::Object ? level.size() / 2 : level.size();
    if (size > std::numeric_limits<uint32_t>::max()) throw FormatError("not valid JSON: too many elements");
    Node n;
    n.type = type;
    n.count = static_cast<uint32_t>(size);
    n.at = m_Nodes.size();
    m_Nodes.insert(m_Nodes.end(), level.begin(), level.end());
    level.clear();
    if (m_Depth == m_StreamDepth) m_StreamDepth = 0;  // the streamed list closes (it holds no element)
    --m_Depth;
    return Add(n);
  }

  // One element of the streamed list: everything below it was added to the
  // arrays since the list opened, so it is resolved, read and dropped.
  void Deliver(Node n) {
    for (size_t i = m_StreamNodes; i < m_Nodes.size(); ++i) Resolve(m_Nodes[i]);
    Resolve(n);
    m_Reader->Element(m_Delivered++, JsonNode(&n), m_ElementLine);
    m_Nodes.resize(m_StreamNodes);
    m_Chars.resize(m_StreamChars);
  }

  void Resolve(Node& n) const {
    if (n.type == Type::Text) n.chars = m_Chars.data() + n.at;
    else if (n.type == Type::List || n.type == Type::Object) n.children = m_Nodes.data() + n.at;
  }

  // The element of the streamed list that starts now: its line, counted on
  // from the previous element's (the parser has just read its first
  // character), so the whole text is counted once.
  void MarkElementStart() {
    if (!m_Read) return;
    const size_t at = std::min(static_cast<size_t>(*m_Read - m_Text.data()), m_Text.size());
    if (at > m_Counted) {
      m_ElementLine += static_cast<size_t>(std::count(m_Text.begin() + static_cast<std::ptrdiff_t>(m_Counted),
                                                      m_Text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
      m_Counted = at;
    }
  }

  // A key given twice keeps its first place and its last value.
  void Deduplicate(std::vector<Node>& members) const {
    size_t kept = 0;
    for (size_t i = 0; i < members.size(); i += 2) {
      size_t same = kept;
      for (size_t j = 0; j < kept; j += 2) {
        if (KeyOf(members[j]) == KeyOf(members[i])) {
          same = j;
          break;
        }
      }
      if (same == kept) {
        members[kept] = members[i];
        kept += 2;
      }
      members[same + 1] = members[i + 1];
    }
    members.resize(kept);
  }

  std::string_view KeyOf(const Node& n) const { return std::string_view(m_Chars).substr(n.at, n.count); }

  std::vector<Node>& m_Nodes;
  std::string& m_Chars;
  std::vector<std::vector<Node>> m_Levels;
  std::vector<Type> m_Kinds;  // of each level: a list or an object
  size_t m_Depth = 0;
  std::string_view m_Streamed;
  JsonDocument::ListReader* m_Reader = nullptr;
  size_t m_StreamDepth = 0;  // the streamed list's depth while it is open, else 0
  size_t m_Delivered = 0;
  size_t m_StreamNodes = 0;  // the arrays' sizes when the streamed list opened
  size_t m_StreamChars = 0;
  std::string_view m_Text;             // the text parsed, and how far the parser has read it
  const char* const* m_Read = nullptr;
  size_t m_Counted = 0;                // line ends are counted up to here
  size_t m_ElementLine = 1;            // the line the current element starts on
};

// An iterator over the text whose position lives in one place that the
// builder reads (`*cursor`), so the builder knows where in the text an event
// comes from. The end iterator's place holds the end of the text.
class TrackedChars {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  TrackedChars() = default;
  explicit TrackedChars(const char** cursor) : m_Cursor(cursor) {}
  reference operator*() const { return **m_Cursor; }
  TrackedChars& operator++() {
    ++*m_Cursor;
    return *this;
  }
  TrackedChars operator++(int) {
    TrackedChars before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedChars& other) const { return *m_Cursor == *other.m_Cursor; }
  bool operator!=(const TrackedChars& other) const { return *m_Cursor != *other.m_Cursor; }

 private:
  const char** m_Cursor = nullptr;
};

// While parsing, children and texts are indexes (the arrays still grow);
// once both are final they become pointers, so a node alone can be read.
void Resolve(Node& n, std::vector<Node>& nodes, const std::string& chars) {
  if (n.type == Type::Text) n.chars = chars.data() + n.at;
  else if (n.type == Type::List || n.type == Type::Object) n.children = nodes.data() + n.at;
}


// Turns the indexes of the finished arrays into pointers.
void Finish(std::vector<Node>& nodes, std::string& chars, Node& root) {
  nodes.shrink_to_fit();
  chars.shrink_to_fit();
  for (Node& n : nodes) Resolve(n, nodes, chars);
  Resolve(root, nodes, chars);
}

// Copies `from`'s subtree into the arrays the way the parser lays it out
// (each node's children one block), with indexes until Finish resolves
// them. A work list, not recursion, so no nesting depth exhausts the stack.
Node CopyTree(const Node& from, std::vector<Node>& nodes, std::string& chars) {
  constexpr size_t kRoot = SIZE_MAX;
  Node root;
  std::vector<std::pair<const Node*, size_t>> work{{&from, kRoot}};  // a node and where its copy goes
  while (!work.empty()) {
    const auto [n, to] = work.back();
    work.pop_back();
    Node c = *n;
    if (n->type == Type::Text) {
      c.at = chars.size();
      chars.append(n->chars, n->count);
    } else if (n->type == Type::List || n->type == Type::Object) {
      const size_t count = n->type == Type::Object ? 2 * size_t{n->count} : n->count;
      c.at = nodes.size();
      nodes.resize(c.at + count);
      for (size_t i = 0; i < count; ++i) work.emplace_back(n->children + i, c.at + i);
    }
    (to == kRoot ? root : nodes[to]) = c;
  }
  return root;
}

}  // namespace

JsonDocument::JsonDocument() : m_Impl(std::make_unique<Impl>()) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

JsonDocument JsonDocument::Parse(std::string_view text) {
  JsonDocument doc;
  Impl& impl = *doc.m_Impl;
  TreeBuilder builder(impl.nodes, impl.chars);
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  impl.root = builder.root;
  Finish(impl.nodes, impl.chars, impl.root);
  return doc;
}

JsonDocument JsonDocument::Parse(std::string_view text, std::string_view member, ListReader& reader) {
  JsonDocument doc;
  Impl& impl = *doc.m_Impl;
  const char* read = text.data();
  TreeBuilder builder(impl.nodes, impl.chars, member, reader, text, &read);
  const char* end = text.data() + text.size();
  nlohmann::json::sax_parse(TrackedChars(&read), TrackedChars(&end), &builder);
  impl.root = builder.root;
  Finish(impl.nodes, impl.chars, impl.root);
  return doc;
}

JsonDocument JsonDocument::Copy(const JsonNode& node) {
  JsonDocument doc;
  if (!node.m_Value) return doc;  // a null that belongs to no document
  Impl& impl = *doc.m_Impl;
  impl.root = CopyTree(*static_cast<const Node*>(node.m_Value), impl.nodes, impl.chars);
  Finish(impl.nodes, impl.chars, impl.root);
  return doc;
}

JsonNode JsonDocument::Root() const noexcept { return JsonNode(&m_Impl->root); }

}  // namespace Engine
