// Sproto benchmarks, each beside baselines doing the same work in the same run:
//   Package/Sproto          encode + decode of a Package header (type, session)
//   Package/MsgPackArray    the same two fields through msgpack-c as an array,
//   Package/MsgPackMap      and as a map keyed by field name
//   Record30/Sproto         encode + decode of a 30-field record with strings,
//                           nested records and arrays, into a reused record
//   Record30/MsgPackArray   the same values in a plain struct through msgpack-c:
//   Record30/MsgPackMap     msgpack::pack into a reused buffer, unpack into a
//                           reused zone, convert into a reused struct; array
//                           form (fields by position) and map form (by name)
//   Pack64K, Unpack64K      zero-packing of a 64 KiB message of encoded records
//   Memcpy64K               a plain copy of the same 64 KiB (the ceiling)
// Every round trip reads the decoded values into a sink, and the inputs change
// each iteration, so nothing can be folded away. After the run the ratios
// (CPU time; medians with --benchmark_repetitions=N) and the goals are
// printed: the 30-field record at most 1.0 times msgpack-c's array form,
// Package round trip under 50 ns, pack and unpack at least 1 GB/s.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <msgpack.hpp>

#include "Bench/Support/Ratios.h"

#include "Platform/Sproto/OutputStream.h"
#include "Platform/Sproto/Packing.h"
#include "Platform/Sproto/Record.h"
#include "Scripts/Core/Networks/Sproto/Package.h"

using Game::Core::Networks::Sproto::Package;
using Platform::Sproto::OutputStream;
using Platform::Sproto::Record;

// Every allocation of the program is counted, so a round trip's counter
// "allocs" shows how many allocations one iteration makes.
namespace {
// Relaxed ordering is enough here, since the counter is only a running total and no other data is
// published through it.
std::atomic<int64_t> g_Allocations{0};
}  // namespace

// The default array form of new forwards here, so the storage of strings and vectors is counted as
// well. A request for zero bytes asks malloc for one, because malloc(0) may return null and that
// would be mistaken for running out of memory.
void* operator new(size_t size) {
  g_Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both forms of delete are replaced so that memory taken from malloc above goes back through free.
// The sized form ignores its size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

//----------------------------------------------------------------------------
// The 30-field record, written the way a generated record is
//----------------------------------------------------------------------------

struct Item : Record {
  // Three is the number of fields, with tags 0 to 2.
  Item() : Record(3) {}
  int64_t id = 0, count = 0;
  std::string name;

  // Stores the values and marks all three fields as present. The marks matter because encode
  // writes only marked fields: assigning id directly would leave it out of the message.
  void Set(int64_t i, std::string n, int64_t c) {
    id = i, name = std::move(n), count = c;
    SetField(0), SetField(1), SetField(2);
  }
  // Writes the present fields between Open and Close, in ascending tag order, which is the order a
  // sproto record stores them in. The members are declared in another order, so the tag and not
  // the declaration decides: name is 1, count is 2.
  int32_t encode(OutputStream& s) override {
    m_Writer.Open(s);
    if (HasField(0)) m_Writer.WriteInteger(id, 0);
    if (HasField(1)) m_Writer.WriteString(name, 1);
    if (HasField(2)) m_Writer.WriteInteger(count, 2);
    return m_Writer.Close();
  }

 protected:
  // Reads tags until -1 ends the record and marks each known field as it arrives. Tags outside 0
  // to 2 go to Skip, so a message with additional fields still decodes.
  void decode() override {
    for (int tag; (tag = m_Reader.ReadTag()) != -1;) {
      switch (tag) {
        case 0: id = m_Reader.ReadInteger(), SetField(0); break;
        case 1: m_Reader.ReadString(name), SetField(1); break;
        case 2: count = m_Reader.ReadInteger(), SetField(2); break;
        default: m_Reader.Skip(); break;
      }
    }
  }
};

// Holds the 30 fields grouped by type in arrays, so encode and decode have to translate between a
// tag and an array index. The two mappings must stay each other's inverse.
struct Record30 : Record {
  Record30() : Record(30) {}
  // 0-9, 25-27: integers; 10-14, 29: strings; 15 boolean; 16 double;
  // 17-19 records; 20 integers; 21 strings; 22 records; 23 booleans;
  // 24 doubles; 28 binary.
  int64_t ints[13] = {};
  // Indexes 0 to 4 hold tags 10 to 14, and index 5 holds tag 29.
  std::string strings[6];
  bool online = false;
  double ratio = 0;
  Item items[3];
  std::vector<int64_t> scores;
  std::vector<std::string> tags;
  std::vector<Item> bag;
  std::vector<bool> achievements;
  std::vector<double> stats;
  std::vector<uint8_t> token;

  // Maps an index of ints to its tag. The first ten are equal to their index; encode looks up only
  // the last three, so ints[10] is written as tag 25.
  static constexpr int kIntTags[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 25, 26, 27};
  [[maybe_unused]] static constexpr int kStringTags[6] = {10, 11, 12, 13, 14, 29};

  void MarkAll() {
    for (int t = 0; t < 30; ++t) SetField(t);
  }
  // Writes every field without asking HasField, unlike Item::encode. Ascending tag order is why
  // integers and strings are each split: ints[10] to ints[12] have to wait until tag 24 is
  // written, and strings[5] comes last as tag 29.
  int32_t encode(OutputStream& s) override {
    m_Writer.Open(s);
    for (int i = 0; i < 10; ++i) m_Writer.WriteInteger(ints[i], i);
    for (int i = 0; i < 5; ++i) m_Writer.WriteString(strings[i], 10 + i);
    m_Writer.WriteBoolean(online, 15);
    m_Writer.WriteDouble(ratio, 16);
    for (int i = 0; i < 3; ++i) m_Writer.WriteStruct(items[i], 17 + i);
    m_Writer.WriteIntegerArray(scores, 20);
    m_Writer.WriteStringArray(tags, 21);
    // The span is a view of the vector's storage, so passing the bag does not copy its items.
    m_Writer.WriteStructArray(std::span<Item>(bag), 22);
    m_Writer.WriteBooleanArray(achievements, 23);
    m_Writer.WriteDoubleArray(stats, 24);
    for (int i = 10; i < 13; ++i) m_Writer.WriteInteger(ints[i], kIntTags[i]);
    m_Writer.WriteBinary(token, 28);
    m_Writer.WriteString(strings[5], 29);
    return m_Writer.Close();
  }

 protected:
  void decode() override {
    for (int tag; (tag = m_Reader.ReadTag()) != -1;) {
      // The record has 30 fields, so a higher tag must not be marked. It falls through to Skip in
      // the switch below.
      if (tag < 30) SetField(tag);
      // The loop condition has already removed -1, so a tag that reaches this test is meant as an
      // index from 0 to 9.
      if (tag <= 9) {
        ints[tag] = m_Reader.ReadInteger();
      } else if (tag <= 14) {
        // Tags 10 to 14 become indexes 0 to 4; tag 12, for example, fills strings[2].
        m_Reader.ReadString(strings[tag - 10]);
      } else if (tag >= 25 && tag <= 27) {
        // Undoes kIntTags for its last three entries: tag 25 gives index 10, and tag 27 gives
        // index 12.
        ints[tag - 15] = m_Reader.ReadInteger();
      } else {
        // What remains is 15 to 24, 28, 29 and tags the record does not know.
        switch (tag) {
          case 15: online = m_Reader.ReadBoolean(); break;
          case 16: ratio = m_Reader.ReadDouble(); break;
          case 17: case 18: case 19: m_Reader.ReadStruct(items[tag - 17]); break;
          case 20: m_Reader.ReadIntegerArray(scores); break;
          case 21: m_Reader.ReadStringArray(tags); break;
          case 22: m_Reader.ReadStructArray(bag); break;
          case 23: m_Reader.ReadBooleanArray(achievements); break;
          case 24: m_Reader.ReadDoubleArray(stats); break;
          case 28: m_Reader.ReadBinary(token); break;
          case 29: m_Reader.ReadString(strings[5]); break;
          default: m_Reader.Skip(); break;
        }
      }
    }
  }
};

// Builds the one set of values that both libraries encode: the sproto benchmark uses it directly,
// and the msgpack structs copy it through From. A change here therefore changes both sides alike.
Record30 MakeRecord() {
  Record30 r;
  // The integers mix small values, a negative one and some beyond 32 bits, such as 9876543210, so
  // more than one integer width is encoded.
  const int64_t ints[13] = {10001, 42, 1234567, 9876543210, 15, 3, 77, -5, 250000, 0x5555,
                            1766800000000, 1700000000, 1001};
  for (int i = 0; i < 13; ++i) r.ints[i] = ints[i];
  const char* strings[6] = {"PlayerOne", "Guardian of the North Gate", "Iron Wolves", "Never give up, never surrender",
                            "https://cdn.example.org/avatar/10001.png", "The road goes ever on"};
  for (int i = 0; i < 6; ++i) r.strings[i] = strings[i];
  r.online = true;
  r.ratio = 0.875;
  r.items[0].Set(501, "Sword of Dawn", 1);
  r.items[1].Set(502, "Plate Armor", 1);
  r.items[2].Set(9001, "Fox", 3);
  // Gives 7, 1007, 2007 and so on up to 15007.
  for (int i = 0; i < 16; ++i) r.scores.push_back(i * 1000 + 7);
  r.tags = {"pvp", "raid", "crafting", "trading", "social"};
  for (int i = 0; i < 10; ++i) {
    r.bag.emplace_back();
    // Set also marks the fields of the new item. Without the marks Item::encode would write none
    // of them.
    r.bag.back().Set(1000 + i, "Potion " + std::to_string(i), i + 1);
  }
  // True at 0, 3, 6, 9, 12 and 15, so six of the sixteen are set.
  for (int i = 0; i < 16; ++i) r.achievements.push_back(i % 3 == 0);
  r.stats = {1.5, 2.25, 3.125, 100.0, 0.1, 42.0, 7.75, 99.5};
  // The cast keeps the low eight bits: i = 6 gives 233, while i = 7 gives 270, which is stored as
  // 14.
  for (int i = 0; i < 32; ++i) r.token.push_back(static_cast<uint8_t>(i * 37 + 11));
  // The members above were assigned directly, which sets no presence marks, so they are set
  // together here.
  r.MarkAll();
  return r;
}

// Touches every field of the record so that the decoded values are really used. Strings count by
// their length only, which keeps the cost of reading small beside the decoding being measured.
int64_t Checksum(const Record30& r) {
  int64_t sum = 0;
  for (int64_t v : r.ints) sum += v;
  for (const auto& s : r.strings) sum += static_cast<int64_t>(s.size());
  // Scaling by 8 keeps the fraction through the integer cast: 0.875 becomes 7, where a plain cast
  // would give 0.
  sum += r.online + static_cast<int64_t>(r.ratio * 8);
  for (const auto& item : r.items) sum += item.id + item.count + static_cast<int64_t>(item.name.size());
  for (int64_t v : r.scores) sum += v;
  for (const auto& s : r.tags) sum += static_cast<int64_t>(s.size());
  for (const auto& item : r.bag) sum += item.id + item.count + static_cast<int64_t>(item.name.size());
  for (bool b : r.achievements) sum += b;
  // Each double is cut to its whole part before it is added, so 0.1 adds 0 and 7.75 adds 7.
  for (double d : r.stats) sum += static_cast<int64_t>(d);
  for (uint8_t b : r.token) sum += b;
  return sum;
}

//----------------------------------------------------------------------------
// msgpack-c forms of the same record: a plain struct with the same values,
// packed as an array (fields by position) and as a map (fields by name)
//----------------------------------------------------------------------------

struct PlainItemFields {
  // The members live in a base so that the array and map forms share them, and the derived structs
  // differ only in their msgpack definition. Their order follows the tags of Item.
  int64_t id = 0;
  std::string name;
  int64_t count = 0;
};
struct PlainItemArray : PlainItemFields {
  MSGPACK_DEFINE_ARRAY(id, name, count);
};
// The map form stores the member names as keys in each item, so its messages are larger than those
// of the array form.
struct PlainItemMap : PlainItemFields {
  MSGPACK_DEFINE_MAP(id, name, count);
};

// The item type is a parameter so that the nested items use the same form as the record around
// them: arrays inside the array form, maps inside the map form.
template <class TItem>
struct PlainFields {
  int64_t id = 0, level = 0, exp = 0, gold = 0, diamond = 0, vip = 0, guild = 0, rank = 0, score = 0, flags = 0;
  std::string name, title, guildName, signature, avatarUrl;
  bool online = false;
  double ratio = 0;
  TItem weapon, armor, pet;
  std::vector<int64_t> scores;
  std::vector<std::string> tags;
  std::vector<TItem> bag;
  std::vector<bool> achievements;
  std::vector<double> stats;
  int64_t lastLogin = 0, createTime = 0, serverId = 0;
  std::vector<uint8_t> token;  // msgpack bin
  std::string motto;

  // Copies a record into the named members. The pointer tables list the members in the index order
  // of the record's arrays, so ints[10] lands in lastLogin and strings[5] in motto. A field added
  // or moved has to change here, in PLAIN_FIELDS and in PlainChecksum together.
  void From(const Record30& r) {
    int64_t* ints[13] = {&id, &level, &exp, &gold, &diamond, &vip, &guild, &rank, &score, &flags,
                         &lastLogin, &createTime, &serverId};
    for (int i = 0; i < 13; ++i) *ints[i] = r.ints[i];
    std::string* strings[6] = {&name, &title, &guildName, &signature, &avatarUrl, &motto};
    for (int i = 0; i < 6; ++i) *strings[i] = r.strings[i];
    online = r.online;
    ratio = r.ratio;
    TItem* items[3] = {&weapon, &armor, &pet};
    // Item is the static function below, which hides the struct of the same name inside this
    // template.
    for (int i = 0; i < 3; ++i) *items[i] = Item(r.items[i]);
    scores = r.scores;
    tags = r.tags;
    bag.clear();
    for (const auto& item : r.bag) bag.push_back(Item(item));
    achievements = r.achievements;
    stats = r.stats;
    token = r.token;
  }
  // The leading colons are needed to reach the sproto struct, since plain Item means this function
  // here.
  static TItem Item(const ::Item& from) {
    TItem item;
    item.id = from.id, item.name = from.name, item.count = from.count;
    return item;
  }
};

// Tags 0-29 in order, as the sproto record writes them.
#define PLAIN_FIELDS                                                                                                 \
  id, level, exp, gold, diamond, vip, guild, rank, score, flags, name, title, guildName, signature, avatarUrl, online, \
      ratio, weapon, armor, pet, scores, tags, bag, achievements, stats, lastLogin, createTime, serverId, token, motto
// In the array form a value is known only by its position, so packing and converting have to use
// one and the same list.
struct PlainArray : PlainFields<PlainItemArray> {
  MSGPACK_DEFINE_ARRAY(PLAIN_FIELDS);
};
struct PlainMap : PlainFields<PlainItemMap> {
  MSGPACK_DEFINE_MAP(PLAIN_FIELDS);
};
#undef PLAIN_FIELDS

// The same sum as Checksum over the plain struct.
template <class TPlain>
int64_t PlainChecksum(const TPlain& r) {
  // The terms must stay equal to those of Checksum, or the two libraries would be timed with
  // different amounts of reading.
  int64_t sum = r.id + r.level + r.exp + r.gold + r.diamond + r.vip + r.guild + r.rank + r.score + r.flags +
                r.lastLogin + r.createTime + r.serverId;
  // The list holds pointers because a list of strings would copy each one, adding time and
  // allocations to the measured loop.
  for (const std::string* s : {&r.name, &r.title, &r.guildName, &r.signature, &r.avatarUrl, &r.motto})
    sum += static_cast<int64_t>(s->size());
  sum += r.online + static_cast<int64_t>(r.ratio * 8);
  for (const auto* item : {&r.weapon, &r.armor, &r.pet})
    sum += item->id + item->count + static_cast<int64_t>(item->name.size());
  for (int64_t v : r.scores) sum += v;
  for (const auto& s : r.tags) sum += static_cast<int64_t>(s.size());
  for (const auto& item : r.bag) sum += item.id + item.count + static_cast<int64_t>(item.name.size());
  for (bool b : r.achievements) sum += b;
  for (double d : r.stats) sum += static_cast<int64_t>(d);
  for (uint8_t b : r.token) sum += b;
  return sum;
}

//----------------------------------------------------------------------------
// Package header
//----------------------------------------------------------------------------

void BM_Package_Sproto(benchmark::State& state) {
  // Both packages and the stream live outside the loop, so the iterations reuse them instead of
  // building them anew.
  Package out, in;
  OutputStream stream;
  int64_t session = 1;
  for (auto _ : state) {
    out.SetType(12);
    out.SetSession(session++);
    // encode appends to the stream, so without Clear the bytes of earlier iterations would stay in
    // front of the new message.
    stream.Clear();
    out.encode(stream);
    in.Init(stream.Bytes());
    benchmark::DoNotOptimize(in.type() + in.session() + in.HasType());
  }
}

struct PlainHeaderFields {
  int64_t type = 0, session = 0;
};
struct PlainHeaderArray : PlainHeaderFields {
  MSGPACK_DEFINE_ARRAY(type, session);
};
struct PlainHeaderMap : PlainHeaderFields {
  MSGPACK_DEFINE_MAP(type, session);
};

// msgpack::pack into a reused buffer, unpack into a reused zone, convert into
// a reused struct.
template <class TPlain>
void BM_Package_MsgPack(benchmark::State& state) {
  // The template argument picks the array or map form; the steps are the same for both.
  TPlain out, in;
  msgpack::sbuffer buffer;
  msgpack::zone zone;
  int64_t session = 1;
  for (auto _ : state) {
    out.type = 12;
    out.session = session++;
    buffer.clear();
    msgpack::pack(buffer, out);
    // Releases what the previous unpack placed in the zone, which would otherwise grow with every
    // iteration. This is possible because convert has already copied the values into the struct.
    zone.clear();
    msgpack::unpack(zone, buffer.data(), buffer.size()).convert(in);
    benchmark::DoNotOptimize(in.type + in.session);
  }
}

//----------------------------------------------------------------------------
// 30-field record
//----------------------------------------------------------------------------

// Allocations per iteration since `before` was read.
double AllocationsPerIteration(const benchmark::State& state, int64_t before) {
  // The caller reads its starting count just before its loop, so setup is left out. A rise of 3000
  // over 1000 iterations gives 3.0; with no iterations the result is 0 instead of a division by
  // zero.
  const int64_t count = g_Allocations.load(std::memory_order_relaxed) - before;
  return state.iterations() == 0 ? 0 : static_cast<double>(count) / static_cast<double>(state.iterations());
}

void BM_Record30_Sproto(benchmark::State& state) {
  Record30 out = MakeRecord(), in;
  OutputStream stream;
  // One round trip outside the count: the reused record and buffers grow to
  // their sizes.
  stream.Clear();
  out.encode(stream);
  in.Init(stream.Bytes());
  // Has to stay after the warm-up round trip and directly before the loop, or first-time growth
  // would be spread over the iterations.
  const int64_t allocations = g_Allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    // Changes the field with tag 0 so that no two messages are equal.
    out.ints[0]++;
    stream.Clear();
    out.encode(stream);
    in.Init(stream.Bytes());
    benchmark::DoNotOptimize(Checksum(in));
  }
  // The stream is cleared at the start of an iteration and not at its end, so it still holds the
  // last message here.
  state.counters["bytes"] = static_cast<double>(stream.Length());
  state.counters["allocs"] = AllocationsPerIteration(state, allocations);
}

template <class TPlain>
void BM_Record30_MsgPack(benchmark::State& state) {
  TPlain out, in;
  // Starts from the same values as the sproto side.
  out.From(MakeRecord());
  msgpack::sbuffer buffer;
  msgpack::zone zone;
  // The uncounted warm-up round trip, the counterpart of the one in BM_Record30_Sproto.
  msgpack::pack(buffer, out);
  msgpack::unpack(zone, buffer.data(), buffer.size()).convert(in);
  const int64_t allocations = g_Allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    // id is the plain form of ints[0], so both sides change the same value.
    out.id++;
    buffer.clear();
    msgpack::pack(buffer, out);
    zone.clear();
    msgpack::unpack(zone, buffer.data(), buffer.size()).convert(in);
    benchmark::DoNotOptimize(PlainChecksum(in));
  }
  state.counters["bytes"] = static_cast<double>(buffer.size());
  state.counters["allocs"] = AllocationsPerIteration(state, allocations);
}

//----------------------------------------------------------------------------
// Packing a 64 KiB message
//----------------------------------------------------------------------------

constexpr size_t kMessageBytes = 64 * 1024;

// Encodes records one after another into a single stream, each with a different first integer,
// until at least 64 KiB are there.
std::vector<uint8_t> MakeMessage() {
  Record30 r = MakeRecord();
  OutputStream stream;
  while (stream.Length() < kMessageBytes) {
    r.ints[0]++;
    r.encode(stream);
  }
  std::vector<uint8_t> message = stream.ToVector();
  // The last record usually runs past the limit and is cut off, so the message is input for
  // packing and not for decoding. The exact size matters because the throughput figures are
  // computed from kMessageBytes.
  message.resize(kMessageBytes);
  return message;
}

void BM_Pack64K(benchmark::State& state) {
  std::vector<uint8_t> message = MakeMessage();
  OutputStream packed;
  for (auto _ : state) {
    packed.Clear();
    benchmark::DoNotOptimize(Platform::Sproto::Pack(message, packed));
    // Makes the compiler treat the packed bytes as read, so the writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Throughput counts the unpacked size, which makes the figure comparable with unpacking and with
  // the plain copy.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
  state.counters["packed"] = static_cast<double>(packed.Length());
}

void BM_Unpack64K(benchmark::State& state) {
  // Packing happens once, before the loop, so only unpacking is timed.
  const std::vector<uint8_t> packed = Platform::Sproto::Pack(MakeMessage());
  OutputStream message;
  for (auto _ : state) {
    message.Clear();
    benchmark::DoNotOptimize(Platform::Sproto::Unpack(packed, message));
    benchmark::ClobberMemory();
  }
  // Counts the bytes produced, not the smaller packed input. Packing works on groups of eight
  // bytes and 65536 is a multiple of eight, so no padding is added to the result.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
}

void BM_Memcpy64K(benchmark::State& state) {
  const std::vector<uint8_t> message = MakeMessage();
  // Allocated at full size beforehand, so the loop times nothing but the copy.
  std::vector<uint8_t> copy(kMessageBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), message.data(), kMessageBytes);
    // Exposes the destination pointer; together with the clobber below it keeps the copy from
    // being removed as unused.
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
}

}  // namespace

BENCHMARK(BM_Package_Sproto);
// The names given here, like the function names of the other benchmarks, are the keys main uses to
// find results, so a rename has to be made in both places.
BENCHMARK_TEMPLATE(BM_Package_MsgPack, PlainHeaderArray)->Name("BM_Package_MsgPackArray");
BENCHMARK_TEMPLATE(BM_Package_MsgPack, PlainHeaderMap)->Name("BM_Package_MsgPackMap");
BENCHMARK(BM_Record30_Sproto);
BENCHMARK_TEMPLATE(BM_Record30_MsgPack, PlainArray)->Name("BM_Record30_MsgPackArray");
BENCHMARK_TEMPLATE(BM_Record30_MsgPack, PlainMap)->Name("BM_Record30_MsgPackMap");
BENCHMARK(BM_Pack64K);
BENCHMARK(BM_Unpack64K);
BENCHMARK(BM_Memcpy64K);

// Declares the comparisons, runs the benchmarks and then prints the absolute goals. The result of
// Run is the exit status; a missed goal printed below does not change it.
int main(int argc, char** argv) {
  BenchSupport::Ratios ratios;
  ratios.Add("BM_Record30_Sproto", "BM_Record30_MsgPackArray", "at most", 1.0);
  ratios.Add("BM_Record30_Sproto", "BM_Record30_MsgPackMap", "no goal", 0);
  ratios.Add("BM_Package_Sproto", "BM_Package_MsgPackArray", "no goal", 0);
  ratios.Add("BM_Package_Sproto", "BM_Package_MsgPackMap", "no goal", 0);
  ratios.Add("BM_Pack64K", "BM_Memcpy64K", "no goal", 0);
  ratios.Add("BM_Unpack64K", "BM_Memcpy64K", "no goal", 0);
  const int status = ratios.Run(argc, argv);
  double seconds = 0;
  // Times can be asked for only after Run. When there is none for a name, its line is left out.
  if (ratios.Seconds("BM_Package_Sproto", BenchSupport::Ratios::Time::Cpu, seconds))
    std::printf("Package round trip: %.1f ns (goal: under 50 ns, %s)\n", seconds * 1e9, seconds < 50e-9 ? "met" : "NOT met");
  for (const char* name : {"BM_Pack64K", "BM_Unpack64K", "BM_Memcpy64K"}) {
    if (!ratios.Seconds(name, BenchSupport::Ratios::Time::Cpu, seconds)) continue;
    // Gigabytes are counted as 1e9 bytes: 65536 bytes in 50 microseconds give 1.31 GB/s, and the
    // goal of 1 GB/s is reached at about 65.5 microseconds.
    const double rate = static_cast<double>(kMessageBytes) / seconds / 1e9;
    if (std::string(name) == "BM_Memcpy64K")
      std::printf("%s: %.2f GB/s (the copy ceiling)\n", name, rate);
    else
      std::printf("%s: %.2f GB/s (goal: at least 1 GB/s, %s)\n", name, rate, rate >= 1.0 ? "met" : "NOT met");
  }
  return status;
}
