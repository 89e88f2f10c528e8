#include "Engine/Json/JsonDocument.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Engine/Core/Errors.h"
#include "Engine/Json/Detail/FastReader.h"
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

// A text node whose characters are appended to the pool `chars`.
Node AppendText(std::string& chars, std::string_view value) {
  if (value.size() > std::numeric_limits<uint32_t>::max()) throw FormatError("not valid JSON: a text longer than 4 GiB");
  Node n;
  n.type = Type::Text;
  n.count = static_cast<uint32_t>(value.size());
  n.at = chars.size();
  chars += value;
  return n;
}

// A key given twice keeps its first place and its last value. `members`
// holds `size` nodes, key and value by turns, whose texts are still indexes
// into `chars`; returns how many of them are kept, from the start.
size_t DeduplicateMembers(Node* members, size_t size, const std::string& chars) {
  const char* base = chars.data();
  const auto same = [base](const Node& a, const Node& b) {
    if (a.count != b.count) return false;
    if (a.count == 0) return true;
    const char* x = a.borrowed ? a.chars : base + a.at;
    const char* y = b.borrowed ? b.chars : base + b.at;
    return x[0] == y[0] && std::memcmp(x, y, a.count) == 0;
  };
  // Most objects give each key once, which one pass over their keys tells:
  // a bit for each key (from its length and three of its bytes) that no
  // other key sets. Where two keys share a bit, they are compared. A few
  // keys are compared at once (most differ in length already).
  if (size > 2 * 6 && size <= 2 * 24) {
    uint64_t seen = 0;
    size_t i = 0;
    for (; i < size; i += 2) {
      const Node& k = members[i];
      const auto* x = reinterpret_cast<const unsigned char*>(k.borrowed ? k.chars : base + k.at);
      const uint32_t mix = k.count == 0 ? 0 : k.count + x[0] * 31u + x[k.count - 1] * 131u + x[k.count / 2] * 7u;
      const uint64_t bit = uint64_t{1} << ((mix * 0x9E3779B1u) >> 26);
      if (seen & bit) break;
      seen |= bit;
    }
    if (i >= size) return size;
  }
  size_t kept = 0;
  for (size_t i = 0; i < size; i += 2) {
    size_t match = kept;
    for (size_t j = 0; j < kept; j += 2) {
      if (same(members[j], members[i])) {
        match = j;
        break;
      }
    }
    if (match == kept) {
      if (kept != i) {
        members[kept] = members[i];
        members[kept + 1] = members[i + 1];
      }
      kept += 2;
    } else {
      members[match + 1] = members[i + 1];
    }
  }
  return kept;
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
  Node Text(const std::string& value) { return AppendText(m_Chars, value); }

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

  void Deduplicate(std::vector<Node>& members) const { members.resize(DeduplicateMembers(members.data(), members.size(), m_Chars)); }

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
    c.borrowed = false;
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


// -----------------------------------------------------------------------------
// The fast road: simdjson parses the text in pieces (the root's members when
// it is streamed or large, the elements of a streamed or large list in
// batches, each member of an object larger than kPieceLimit), so what it
// holds at once stays small
// whatever the text's size. Pieces are found by a scan that follows strings
// and brackets and trusts the text; simdjson checks each piece whole, so a
// piece it takes is one JSON value and the scan found its true end. The
// scan checks what lies between pieces (spaces, ':', ',', the brackets).
//
// Whatever this road does not take, it gives up with Undecided, and the
// reader above parses the text again from its start: the text is not JSON
// (that reader's message, with its line and column, is the one given), or
// it holds something whose reading the two might answer differently (an
// integer beyond 64 bits, a byte-order mark, a NUL byte after the value,
// nesting deeper than kPieceDepth inside a piece, a single text value
// larger than kPieceLimit). A streamed list's reader is not told: what the
// fast road handed it is what the reader above hands over first, so that
// reader skips as many calls.

struct Undecided {};

std::atomic<bool> g_FastRoad{true};

constexpr size_t kPieceLimit = size_t{256} << 10;  // larger values are read child by child
constexpr size_t kPieceDepth = 256;                 // nesting inside one piece
constexpr size_t kSplitDepth = 64;                  // nesting of values read child by child
constexpr size_t kBatch = size_t{32} << 10;         // the elements of a list parsed at once

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

// What the scan below looks for in a byte: nothing, the start or end of a
// text, a backslash, an opening or a closing bracket.
enum ScanClass : uint8_t { kPlain, kQuote, kBackslash, kOpen, kClose };
constexpr std::array<uint8_t, 256> kScanClass = [] {
  std::array<uint8_t, 256> t{};
  t['"'] = kQuote;
  t['\\'] = kBackslash;
  t['{'] = t['['] = kOpen;
  t['}'] = t[']'] = kClose;
  return t;
}();

uint8_t ClassOf(char c) { return kScanClass[static_cast<unsigned char>(c)]; }

// One bit for each of the 64 bytes at `p` (bit i for p[i]) that the
// container scan below may have to look at: every byte of a class other than
// kPlain, and maybe a few plain ones ('|'), which the scan passes over.
uint64_t Marks(const char* p) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), caseBit = _mm_set1_epi8(0x20), open = _mm_set1_epi8('{'),
                backslash = _mm_set1_epi8('|'), close = _mm_set1_epi8('}');
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // '[', '\\' and ']' differ from '{', '|' and '}' in that one bit only.
    const __m128i folded = _mm_or_si128(v, caseBit);
    const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(folded, open)),
                                       _mm_or_si128(_mm_cmpeq_epi8(folded, backslash), _mm_cmpeq_epi8(folded, close)));
    bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(marks))} << (16 * k);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= uint64_t{ClassOf(p[i]) != kPlain} << i;
  return bits;
#endif
}

// The end of the list or object that starts at `p`, as far as brackets and
// quotes tell; null when the text ends first. The marks of 64 bytes are
// found at once, and then only they are looked at.
const char* ContainerEnd(const char* p, const char* end) {
  size_t depth = 0;
  bool inText = false;
  bool escaped = false;  // the block's first byte is escaped by the previous block's last
  for (const char* block = p; block < end; block += 64) {
    const size_t size = static_cast<size_t>(end - block);
    uint64_t marks;
    if (size >= 64) {
      marks = Marks(block);
    } else {
      marks = 0;
      for (size_t i = 0; i < size; ++i) marks |= uint64_t{ClassOf(block[i]) != kPlain} << i;
    }
    if (escaped) marks &= ~uint64_t{1};
    escaped = false;
    while (marks) {
      const unsigned i = static_cast<unsigned>(__builtin_ctzll(marks));
      marks &= marks - 1;
      const char c = block[i];
      if (inText) {
        if (c == '"') {
          inText = false;
        } else if (c == '\\') {
          if (i == 63) escaped = true;
          else marks &= ~(uint64_t{1} << (i + 1));
        }
      } else if (c == '"') {
        inText = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return block + i + 1;
      }
    }
  }
  return nullptr;
}

// The end of the text value whose opening quote is just before `p`; null
// when the text ends first.
const char* TextEnd(const char* p, const char* end) {
  while (p < end) {
    const uint8_t k = ClassOf(*p++);
    if (k == kQuote) return p;
    if (k == kBackslash) {
      if (p == end) return nullptr;
      ++p;
    }
  }
  return nullptr;
}

// The end of the value that starts at `p` (not a space), as far as brackets
// and quotes tell; null when the text ends first.
const char* ValueEnd(const char* p, const char* end) {
  if (*p == '"') return TextEnd(p + 1, end);
  if (*p == '{' || *p == '[') return ContainerEnd(p, end);
  while (p < end && !IsSpace(*p) && *p != ',' && *p != ':' && *p != ']' && *p != '}') ++p;
  return p;
}

// One simdjson parser and its padded input buffer per thread, reused: a
// piece is at most kPieceLimit bytes, so what it keeps is bounded. A parse
// started while another one on the thread holds it (a reader that parses a
// document of its own) gets a parser of its own.
struct PieceParser {
  simdjson::dom::parser parser{kPieceLimit};
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;
  bool busy = false;
};

class PieceReader {
 public:
  PieceReader(std::vector<Node>& nodes, std::string& chars, std::string_view text, size_t& calls)
      : m_Nodes(nodes), m_Chars(chars), m_Text(text), m_Calls(calls) {
    static thread_local PieceParser shared;
    if (shared.busy) {
      m_Own = std::make_unique<PieceParser>();
      m_Parser = m_Own.get();
    } else {
      m_Parser = &shared;
    }
    m_Parser->busy = true;
  }
  ~PieceReader() { m_Parser->busy = false; }
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // The value [from, to), at most kPieceLimit bytes, through simdjson.
  Node Piece(const char* from, const char* to) {
    Parse(from, static_cast<size_t>(to - from), false);
    size_t at = 1;  // the value, past the tape's root word
    return Convert(m_Parser->parser.doc, at, false);
  }

  // The value that starts at `p` (not a space), within [p, end); `p` moves
  // past it.
  Node Value(const char*& p, const char* end, size_t depth) {
    // The scan goes no further than a piece reaches: a value that does not
    // end by then is read child by child, which scans it once more.
    const char* bound = static_cast<size_t>(end - p) > kPieceLimit ? p + kPieceLimit : end;
    if (const char* to = ValueEnd(p, bound)) {
      Node n = Piece(p, to);
      p = to;
      return n;
    }
    if (bound == end || (*p != '{' && *p != '[')) throw Undecided{};
    return Container(p, end, depth + 1, {}, nullptr);
  }

  // The list or object that starts at `p`, read child by child; `p` moves
  // past it. With a reader, the list that is the member `streamed` of this
  // object is handed over element by element.
  Node Container(const char*& p, const char* end, size_t depth, std::string_view streamed,
                 JsonDocument::ListReader* reader) {
    if (depth > kSplitDepth) throw Undecided{};
    const bool object = *p == '{';
    const char close = object ? '}' : ']';
    std::vector<Node> level;
    p = SkipSpace(p + 1, end);
    if (p < end && *p == close) {
      ++p;
    } else if (!object) {
      Elements(p, end, depth, false, [&level](Node element, std::pair<const char*, const char*>, size_t, size_t) {
        level.push_back(element);
      });
    } else {
      for (;;) {
        if (object) {
          if (p >= end || *p != '"') throw Undecided{};
          const char* keyEnd = TextEnd(p + 1, end);
          if (!keyEnd) throw Undecided{};
          level.push_back(Piece(p, keyEnd));
          p = SkipSpace(keyEnd, end);
          if (p >= end || *p != ':') throw Undecided{};
          p = SkipSpace(p + 1, end);
        }
        if (p >= end) throw Undecided{};
        if (reader && *p == '[' && KeyOf(level.back()) == streamed) level.push_back(Stream(p, end, *reader));
        else level.push_back(Value(p, end, depth));
        p = SkipSpace(p, end);
        if (p >= end) throw Undecided{};
        if (*p == close) {
          ++p;
          break;
        }
        if (*p != ',') throw Undecided{};
        p = SkipSpace(p + 1, end);
      }
    }
    if (object) level.resize(DeduplicateMembers(level.data(), level.size(), m_Chars));
    const size_t count = object ? level.size() / 2 : level.size();
    if (count > std::numeric_limits<uint32_t>::max()) throw Undecided{};
    Node n;
    n.type = object ? Type::Object : Type::List;
    n.count = static_cast<uint32_t>(count);
    n.at = m_Nodes.size();
    m_Nodes.insert(m_Nodes.end(), level.begin(), level.end());
    return n;
  }

 private:
  // The streamed list at `p`: each element is read, resolved, handed over
  // and dropped again; the list itself stays empty.
  Node Stream(const char*& p, const char* end, JsonDocument::ListReader& reader) {
    ++m_Calls;
    reader.Begin();
    p = SkipSpace(p + 1, end);
    if (p < end && *p == ']') {
      ++p;
    } else {
      size_t index = 0;
      Elements(p, end, 1, true, [&](Node element, std::pair<const char*, const char*> span, size_t nodes, size_t chars) {
        Deliver(reader, index++, element, span, nodes, chars);
      });
    }
    Node n;
    n.type = Type::List;
    n.at = m_Nodes.size();
    return n;
  }

  // The elements of the list whose first one starts at `p`, each handed to
  // `each` with its span of the text as soon as it has been read; `p` moves
  // past the list. They go to simdjson in batches of about kBatch bytes, as
  // one list each (the text between them is the list's commas). What each
  // element adds to the nodes and texts from the size they had before it on
  // is its own. With `borrow` the texts of an element batched with others
  // point into simdjson's buffer: `each` must be done with the element
  // before it returns.
  template <class Each>
  void Elements(const char*& p, const char* end, size_t depth, bool borrow, Each&& each) {
    std::vector<std::pair<const char*, const char*>> spans;
    for (bool closed = false; !closed;) {
      spans.clear();
      const char* large = nullptr;  // an element larger than a piece: read child by child
      for (;;) {
        if (p >= end) throw Undecided{};
        const bool bounded = static_cast<size_t>(end - p) > kPieceLimit;
        const char* to = ValueEnd(p, bounded ? p + kPieceLimit : end);
        if (!to) {
          if (!bounded || (*p != '{' && *p != '[')) throw Undecided{};
          large = p;
          break;
        }
        if (to == p) throw Undecided{};  // no value: "[1,]"
        spans.push_back({p, to});
        if (!Separator(p = to, end, closed) || static_cast<size_t>(to - spans.front().first) >= kBatch) break;
      }
      if (!spans.empty()) {
        const char* from = spans.front().first;
        const size_t size = static_cast<size_t>(spans.back().second - from);
        if (size + 2 <= kPieceLimit) {
          Parse(from, size, true);
          const simdjson::dom::document& doc = m_Parser->parser.doc;
          const uint64_t list = doc.tape[1];
          if (list >> 56 != '[' || ((list >> 32) & simdjson::internal::JSON_COUNT_MASK) != spans.size()) throw Undecided{};
          size_t at = 2;  // the first element, past the root word and the list's
          for (const auto& span : spans) {
            const size_t nodes = m_Nodes.size(), chars = m_Chars.size();
            each(Convert(doc, at, borrow), span, nodes, chars);
          }
        } else {
          for (const auto& span : spans) {
            const size_t nodes = m_Nodes.size(), chars = m_Chars.size();
            each(Piece(span.first, span.second), span, nodes, chars);
          }
        }
      }
      if (large) {
        const size_t nodes = m_Nodes.size(), chars = m_Chars.size();
        Node element = Container(p, end, depth + 1, {}, nullptr);
        each(element, std::pair<const char*, const char*>{large, p}, nodes, chars);
        Separator(p, end, closed);
      }
    }
  }

  // Past the element that ends at `p`: its comma and the spaces around it
  // (true), or the list's closing bracket (false, `closed` set).
  static bool Separator(const char*& p, const char* end, bool& closed) {
    p = SkipSpace(p, end);
    if (p >= end) throw Undecided{};
    if (*p == ']') {
      ++p;
      closed = true;
      return false;
    }
    if (*p != ',') throw Undecided{};
    p = SkipSpace(p + 1, end);
    return true;
  }

  // Hands one element of the streamed list to the reader and drops it then.
  void Deliver(JsonDocument::ListReader& reader, size_t index, Node element, std::pair<const char*, const char*> span,
               size_t nodes, size_t chars) {
    // The line as the reader above tells it: where that parser stands when
    // it reports the element, which is just past the opening bracket of a
    // list or object, past the end of other values, and one character
    // further after a number.
    const char c = *span.first;
    const bool number = c == '-' || (c >= '0' && c <= '9');
    const char* end = m_Text.data() + m_Text.size();
    CountLinesTo(c == '{' || c == '[' ? span.first : number && span.second < end ? span.second + 1 : span.second);
    for (size_t i = nodes; i < m_Nodes.size(); ++i) Resolve(m_Nodes[i]);
    Resolve(element);
    ++m_Calls;
    reader.Element(index, JsonNode(&element), m_Line);
    m_Nodes.resize(nodes);
    m_Chars.resize(chars);
  }

  // Parses the `size` bytes at `from` (as a list of them when `asList`) into
  // the parser's document, which stays valid until the next parse.
  void Parse(const char* from, size_t size, bool asList) {
    const size_t bytes = size + (asList ? 2 : 0);
    if (bytes > kPieceLimit) throw Undecided{};
    PieceParser& p = *m_Parser;
    if (p.capacity < bytes + simdjson::SIMDJSON_PADDING) {
      p.capacity = std::max(bytes + simdjson::SIMDJSON_PADDING, size_t{4096});
      p.buffer = std::make_unique<char[]>(p.capacity);
      if (p.parser.allocate(std::max(bytes, size_t{4096}), kPieceDepth) != simdjson::SUCCESS) throw Undecided{};
    }
    char* buffer = p.buffer.get();
    if (asList) *buffer++ = '[';
    std::memcpy(buffer, from, size);
    if (asList) buffer[size] = ']';
    std::memset(p.buffer.get() + bytes, 0, simdjson::SIMDJSON_PADDING);
    simdjson::dom::element root;
    if (p.parser.parse(p.buffer.get(), bytes, false).get(root) != simdjson::SUCCESS) throw Undecided{};
  }

  void CountLinesTo(const char* at) {
    // Line ends are few: memchr leaps to each.
    for (const char* p = m_Counted; p < at;) {
      const void* found = std::memchr(p, '\n', static_cast<size_t>(at - p));
      if (!found) break;
      ++m_Line;
      p = static_cast<const char*>(found) + 1;
    }
    if (at > m_Counted) m_Counted = at;
  }

  void Resolve(Node& n) const {
    if (n.borrowed) return;
    if (n.type == Type::Text) n.chars = m_Chars.data() + n.at;
    else if (n.type == Type::List || n.type == Type::Object) n.children = m_Nodes.data() + n.at;
  }

  std::string_view KeyOf(const Node& n) const { return std::string_view(m_Chars).substr(n.at, n.count); }

  // simdjson's document of one piece into nodes, from its tape (simdjson's
  // documented layout: one 64-bit word per value with its kind in the top
  // byte, a number's value in the word after it, a text's offset into the
  // document's string buffer (its length, 4 bytes, then its bytes), and a
  // list's or object's element count and the index past its closing word).
  // Reads the value at `at` and moves `at` past it. Each list's or object's
  // children take one block of the node array, laid out before those of
  // their own children (the tape's order). With `borrow`, texts point into
  // simdjson's string buffer instead of being copied: for nodes dropped
  // before the next parse.
  Node Convert(const simdjson::dom::document& doc, size_t& at, bool borrow) {
    const uint64_t* tape = doc.tape.get();
    const uint64_t word = tape[at];
    if (word >> 56 != '[' && word >> 56 != '{') return Scalar(doc, at, borrow);
    // A list or object: its words up to its closing one bound the nodes
    // below it, so the array is sized once and cut back at the end.
    // Borrowed, they go to scratch space that only grows, with pointers at
    // once: each element is dropped before the next one is read.
    const size_t past = static_cast<uint32_t>(word);
    if (past <= at) throw Undecided{};
    Node* nodes;
    size_t used;
    if (borrow) {
      if (m_Scratch.size() < past - at) m_Scratch.resize(past - at);
      nodes = m_Scratch.data();
      used = 0;
    } else {
      used = m_Nodes.size();
      m_Nodes.resize(used + (past - at));
      nodes = m_Nodes.data();
    }
    m_Open.clear();
    Node root;
    const auto open = [&](Node& n, uint64_t w) {
      const bool object = w >> 56 == '{';
      const size_t count = (w >> 32) & simdjson::internal::JSON_COUNT_MASK;
      if (count == simdjson::internal::JSON_COUNT_MASK) throw Undecided{};  // a count simdjson does not hold
      n.type = object ? Type::Object : Type::List;
      n.count = static_cast<uint32_t>(count);
      if (borrow) {
        n.borrowed = true;
        n.children = nodes + used;
      } else {
        n.at = used;
      }
      m_Open.push_back({&n, used, used});
      used += object ? 2 * count : count;
    };
    open(root, word);
    ++at;
    while (!m_Open.empty()) {
      const uint64_t w = tape[at];
      const uint64_t kind = w >> 56;
      if (kind == ']' || kind == '}') {
        const OpenContainer& o = m_Open.back();
        if (kind == '}') {
          o.owner->count = static_cast<uint32_t>(DeduplicateMembers(nodes + o.first, o.next - o.first, m_Chars) / 2);
        }
        m_Open.pop_back();
        ++at;
        continue;
      }
      Node& slot = nodes[m_Open.back().next++];
      if (kind == '[' || kind == '{') {
        open(slot, w);
        ++at;
      } else {
        slot = Scalar(doc, at, borrow);
      }
    }
    if (!borrow) m_Nodes.resize(used);
    return root;
  }

  // The value at `at` that is neither a list nor an object (see Convert).
  [[gnu::always_inline]] Node Scalar(const simdjson::dom::document& doc, size_t& at, bool borrow) {
    const uint64_t word = doc.tape[at];
    const uint64_t payload = word & simdjson::internal::JSON_VALUE_MASK;
    Node n;
    switch (static_cast<char>(word >> 56)) {
      case '"': {
        const uint8_t* text = doc.string_buf.get() + payload;
        uint32_t size;
        std::memcpy(&size, text, sizeof size);
        ++at;
        const char* chars = reinterpret_cast<const char*>(text + sizeof size);
        if (!borrow) return Text(std::string_view(chars, size));
        n.type = Type::Text;
        n.borrowed = true;
        n.count = size;
        n.chars = chars;
        return n;
      }
      case 'l': {
        int64_t v;
        std::memcpy(&v, &doc.tape[at + 1], sizeof v);
        // As the reader above: a whole number without a sign is unsigned.
        if (v >= 0) {
          n.type = Type::Unsigned;
          n.whole = static_cast<uint64_t>(v);
        } else {
          n.type = Type::Integer;
          n.integer = v;
        }
        at += 2;
        return n;
      }
      case 'u':
        n.type = Type::Unsigned;
        std::memcpy(&n.whole, &doc.tape[at + 1], sizeof n.whole);
        at += 2;
        return n;
      case 'd':
        n.type = Type::Float;
        std::memcpy(&n.number, &doc.tape[at + 1], sizeof n.number);
        at += 2;
        return n;
      case 't':
      case 'f':
        n.type = Type::Boolean;
        n.boolean = word >> 56 == 't';
        ++at;
        return n;
      case 'n': ++at; return n;
      default: throw Undecided{};
    }
  }

  Node Text(std::string_view value) { return AppendText(m_Chars, value); }

  std::vector<Node>& m_Nodes;
  std::string& m_Chars;
  std::string_view m_Text;
  const char* m_Counted = m_Text.data();  // line ends are counted up to here
  size_t m_Line = 1;
  size_t& m_Calls;  // of the list reader, so far
  PieceParser* m_Parser = nullptr;
  std::unique_ptr<PieceParser> m_Own;
  struct OpenContainer {
    Node* owner;   // its node
    size_t first;  // the slot of its first child
    size_t next;   // the slot of the child read next
  };
  std::vector<OpenContainer> m_Open;
  std::vector<Node> m_Scratch;  // the nodes of a borrowed element (see Convert)  // Convert's lists and objects not yet closed, innermost last
};

// The fast road's parse (see PieceReader); throws Undecided for what it
// leaves to the reader above. `calls` counts the calls made to `reader`.
void FastParse(std::string_view text, std::string_view streamed, JsonDocument::ListReader* reader,
               std::vector<Node>& nodes, std::string& chars, Node& root, size_t& calls) {
  PieceReader pieces(nodes, chars, text, calls);
  const char* end = text.data() + text.size();
  const char* p = SkipSpace(text.data(), end);
  if (p == end) throw Undecided{};
  if (!reader && text.size() <= kPieceLimit) {
    root = pieces.Piece(text.data(), end);
    return;
  }
  if (*p == '{' || *p == '[') root = pieces.Container(p, end, 0, streamed, *p == '{' ? reader : nullptr);
  else root = pieces.Value(p, end, 0);
  if (SkipSpace(p, end) != end) throw Undecided{};
}

}  // namespace

JsonDocument::JsonDocument() : m_Impl(std::make_unique<Impl>()) {}
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
JsonDocument::~JsonDocument() = default;

void Detail::SetFastJsonReader(bool on) noexcept { g_FastRoad.store(on, std::memory_order_relaxed); }

// The fast road's document, or nothing when it leaves the text to the
// reference reader.
std::optional<JsonDocument> JsonDocument::ParseFast(std::string_view text, std::string_view member, ListReader* reader,
                                                    size_t& calls) {
  if (!g_FastRoad.load(std::memory_order_relaxed)) return std::nullopt;
  try {
    JsonDocument fast;
    FastParse(text, member, reader, fast.m_Impl->nodes, fast.m_Impl->chars, fast.m_Impl->root, calls);
    Finish(fast.m_Impl->nodes, fast.m_Impl->chars, fast.m_Impl->root);
    return fast;
  } catch (const Undecided&) {
    return std::nullopt;
  }
}

JsonDocument JsonDocument::Parse(std::string_view text) {
  size_t calls = 0;
  if (std::optional<JsonDocument> fast = ParseFast(text, {}, nullptr, calls)) return std::move(*fast);
  JsonDocument doc;
  Impl& impl = *doc.m_Impl;
  TreeBuilder builder(impl.nodes, impl.chars);
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  impl.root = builder.root;
  Finish(impl.nodes, impl.chars, impl.root);
  return doc;
}

JsonDocument JsonDocument::Parse(std::string_view text, std::string_view member, ListReader& reader) {
  size_t calls = 0;
  if (std::optional<JsonDocument> fast = ParseFast(text, member, &reader, calls)) return std::move(*fast);
  // The reader above hands over the same elements first: the calls the
  // fast road made are not made again.
  class Resumed final : public ListReader {
   public:
    Resumed(ListReader& reader, size_t skip) : m_Reader(reader), m_Skip(skip) {}
    void Begin() override {
      if (m_Skip > 0) --m_Skip;
      else m_Reader.Begin();
    }
    void Element(size_t index, JsonNode element, size_t line) override {
      if (m_Skip > 0) --m_Skip;
      else m_Reader.Element(index, element, line);
    }

   private:
    ListReader& m_Reader;
    size_t m_Skip;
  };
  Resumed resumed(reader, calls);
  JsonDocument doc;
  Impl& impl = *doc.m_Impl;
  const char* read = text.data();
  TreeBuilder builder(impl.nodes, impl.chars, member, resumed, text, &read);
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
