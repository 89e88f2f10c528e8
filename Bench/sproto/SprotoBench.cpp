// Sproto benchmarks, each beside a baseline doing the same work in the same run:
//   Package/Sproto      encode + decode of a Package header (type, session)
//   Package/MsgPack     the same two fields as a MessagePack map, to bytes and back
//   Record30/Sproto     encode + decode of a 30-field record with strings,
//                       nested records and arrays (into a reused record)
//   Record30/MsgPack    the same record to MessagePack (nlohmann-json) and back
//                       into the same struct
//   Pack64K, Unpack64K  zero-packing of a 64 KiB message of encoded records
//   Memcpy64K           a plain copy of the same 64 KiB (the ceiling)
// Every round trip reads the decoded values into a sink, and the inputs change
// each iteration, so nothing can be folded away. After the run the ratios and
// the goals are printed: Package round trip under 50 ns, the 30-field record
// at least 3 times faster than MessagePack, pack and unpack at least 1 GB/s.
// With --benchmark_repetitions=N the ratios use the medians.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Sproto/OutputStream.h"
#include "Platform/Sproto/Packing.h"
#include "Platform/Sproto/Record.h"
#include "Scripts/Core/Networks/Sproto/Package.h"

using Game::Core::Networks::Sproto::Package;
using Platform::Sproto::OutputStream;
using Platform::Sproto::Record;
using nlohmann::json;

namespace {

//----------------------------------------------------------------------------
// The 30-field record, written the way a generated record is
//----------------------------------------------------------------------------

struct Item : Record {
  // The 3 covers tags 0 to 2, the ones encode and decode use. A new field needs a larger count
  // here as well as its own line in Set, encode and decode.
  Item() : Record(3) {}
  int64_t id = 0, count = 0;
  std::string name;

  // Assigns the members and marks their tags together. encode asks HasField before each write, so
  // a member assigned without SetField would be left out of the message.
  void Set(int64_t i, std::string n, int64_t c) {
    id = i, name = std::move(n), count = c;
    SetField(0), SetField(1), SetField(2);
  }
  int32_t encode(OutputStream& s) override {
    // Fields are written in ascending tag order, because the sproto format stores a tag as its
    // distance from the one before it.
    m_Writer.Open(s);
    if (HasField(0)) m_Writer.WriteInteger(id, 0);
    if (HasField(1)) m_Writer.WriteString(name, 1);
    if (HasField(2)) m_Writer.WriteInteger(count, 2);
    return m_Writer.Close();
  }

 protected:
  void decode() override {
    // Runs until ReadTag gives -1. Each pass has to consume the value behind its tag, by a read or
    // by Skip, before the next tag is asked for.
    for (int tag; (tag = m_Reader.ReadTag()) != -1;) {
      switch (tag) {
        case 0: id = m_Reader.ReadInteger(), SetField(0); break;
        case 1: name = m_Reader.ReadString(), SetField(1); break;
        case 2: count = m_Reader.ReadInteger(), SetField(2); break;
        // A tag this record does not know, such as one from a newer sender, is passed over and the
        // fields after it still decode.
        default: m_Reader.Skip(); break;
      }
    }
  }
};

struct Record30 : Record {
  Record30() : Record(30) {}
  // 0-9, 25-27: integers; 10-14, 29: strings; 15 boolean; 16 double;
  // 17-19 records; 20 integers; 21 strings; 22 records; 23 booleans;
  // 24 doubles; 28 binary.
  int64_t ints[13] = {};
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

  // Maps an index in ints to its tag. The first ten match their index, then the tags jump:
  // ints[10] has tag 25 and ints[12] has tag 27. decode undoes the jump with tag - 15.
  static constexpr int kIntTags[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 25, 26, 27};
  [[maybe_unused]] static constexpr int kStringTags[6] = {10, 11, 12, 13, 14, 29};

  // MakeRecord assigns the members directly, which marks nothing, so it calls this once at the end
  // to mark tags 0 to 29 as present.
  void MarkAll() {
    for (int t = 0; t < 30; ++t) SetField(t);
  }
  // Unlike Item::encode, this hands each field to the writer without asking HasField, so a default
  // value such as 0 or an empty string is passed on too. The order of the calls follows the tags,
  // not the members: the last three integers come after the arrays, and strings[5] comes last.
  int32_t encode(OutputStream& s) override {
    m_Writer.Open(s);
    for (int i = 0; i < 10; ++i) m_Writer.WriteInteger(ints[i], i);
    for (int i = 0; i < 5; ++i) m_Writer.WriteString(strings[i], 10 + i);
    m_Writer.WriteBoolean(online, 15);
    m_Writer.WriteDouble(ratio, 16);
    for (int i = 0; i < 3; ++i) m_Writer.WriteStruct(items[i], 17 + i);
    m_Writer.WriteIntegerArray(scores, 20);
    m_Writer.WriteStringArray(tags, 21);
    m_Writer.WriteStructArray(std::span<Item>(bag), 22);
    m_Writer.WriteBooleanArray(achievements, 23);
    m_Writer.WriteDoubleArray(stats, 24);
    // Indexes 10 to 12 go out under tags 25 to 27, which is why they are kept out of the first
    // integer loop.
    for (int i = 10; i < 13; ++i) m_Writer.WriteInteger(ints[i], kIntTags[i]);
    m_Writer.WriteBinary(token, 28);
    m_Writer.WriteString(strings[5], 29);
    return m_Writer.Close();
  }

 protected:
  // Turns each tag back into an array index. Tag 7 fills ints[7], tag 12 fills strings[2], tag 18
  // fills items[1] and tag 26 fills ints[11]. These offsets must stay the inverse of the ones in
  // encode.
  void decode() override {
    for (int tag; (tag = m_Reader.ReadTag()) != -1;) {
      // The record is constructed with 30 fields, so only tags below 30 are marked. A tag of 31
      // stays unmarked, matches no range below and ends in the Skip of the switch.
      if (tag < 30) SetField(tag);
      if (tag <= 9) {
        ints[tag] = m_Reader.ReadInteger();
      } else if (tag <= 14) {
        strings[tag - 10] = m_Reader.ReadString();
      } else if (tag >= 25 && tag <= 27) {
        ints[tag - 15] = m_Reader.ReadInteger();
      } else {
        switch (tag) {
          case 15: online = m_Reader.ReadBoolean(); break;
          case 16: ratio = m_Reader.ReadDouble(); break;
          // Decodes into the Item already held here, while the array cases below assign a whole
          // new value to their vector.
          case 17: case 18: case 19: m_Reader.ReadStruct(items[tag - 17]); break;
          case 20: scores = m_Reader.ReadIntegerArray(); break;
          case 21: tags = m_Reader.ReadStringArray(); break;
          case 22: bag = m_Reader.ReadStructArray<Item>(); break;
          case 23: achievements = m_Reader.ReadBooleanArray(); break;
          case 24: stats = m_Reader.ReadDoubleArray(); break;
          case 28: token = m_Reader.ReadBinary(); break;
          case 29: strings[5] = m_Reader.ReadString(); break;
          default: m_Reader.Skip(); break;
        }
      }
    }
  }
};

// Builds the same fixed record on each call, so both formats encode equal data and their byte
// counts can be compared.
Record30 MakeRecord() {
  Record30 r;
  // The values differ in size and sign: small ones, a negative one, and some such as 9876543210
  // that do not fit in 32 bits.
  const int64_t ints[13] = {10001, 42, 1234567, 9876543210, 15, 3, 77, -5, 250000, 0x5555,
                            1766800000000, 1700000000, 1001};
  for (int i = 0; i < 13; ++i) r.ints[i] = ints[i];
  const char* strings[6] = {"PlayerOne", "Guardian of the North Gate", "Iron Wolves", "Never give up, never surrender",
                            "https://cdn.example.org/avatar/10001.png", "The road goes ever on"};
  for (int i = 0; i < 6; ++i) r.strings[i] = strings[i];
  r.online = true;
  // 0.875 is exact in binary, so Checksum's ratio * 8 gives exactly 7.
  r.ratio = 0.875;
  r.items[0].Set(501, "Sword of Dawn", 1);
  r.items[1].Set(502, "Plate Armor", 1);
  r.items[2].Set(9001, "Fox", 3);
  for (int i = 0; i < 16; ++i) r.scores.push_back(i * 1000 + 7);
  r.tags = {"pvp", "raid", "crafting", "trading", "social"};
  for (int i = 0; i < 10; ++i) {
    r.bag.emplace_back();
    r.bag.back().Set(1000 + i, "Potion " + std::to_string(i), i + 1);
  }
  // True at 0, 3, 6, 9, 12 and 15, so six of the sixteen are set.
  for (int i = 0; i < 16; ++i) r.achievements.push_back(i % 3 == 0);
  r.stats = {1.5, 2.25, 3.125, 100.0, 0.1, 42.0, 7.75, 99.5};
  // The cast keeps the low 8 bits: i = 6 gives 233, while i = 7 gives 270, which is stored as 14.
  for (int i = 0; i < 32; ++i) r.token.push_back(static_cast<uint8_t>(i * 37 + 11));
  r.MarkAll();
  return r;
}

// Touches every member so that the whole decode counts as used. Strings add their length and
// doubles are cut to integers, so the stats of MakeRecord add 254. The sum is a sink and is not
// compared with an expected value.
int64_t Checksum(const Record30& r) {
  int64_t sum = 0;
  for (int64_t v : r.ints) sum += v;
  for (const auto& s : r.strings) sum += static_cast<int64_t>(s.size());
  sum += r.online + static_cast<int64_t>(r.ratio * 8);
  for (const auto& item : r.items) sum += item.id + item.count + static_cast<int64_t>(item.name.size());
  for (int64_t v : r.scores) sum += v;
  for (const auto& s : r.tags) sum += static_cast<int64_t>(s.size());
  for (const auto& item : r.bag) sum += item.id + item.count + static_cast<int64_t>(item.name.size());
  for (bool b : r.achievements) sum += b;
  for (double d : r.stats) sum += static_cast<int64_t>(d);
  for (uint8_t b : r.token) sum += b;
  return sum;
}

//----------------------------------------------------------------------------
// MessagePack forms of the same records
//----------------------------------------------------------------------------

const char* const kIntNames[13] = {"id", "level", "exp", "gold", "diamond", "vip", "guild",
                                   "rank", "score", "flags", "lastLogin", "createTime", "serverId"};
// Runs parallel to Record30::strings, so strings[5] travels as "motto". ToJson and FromJson share
// these tables, which keeps the keys of both directions in step.
const char* const kStringNames[6] = {"name", "title", "guildName", "signature", "avatarUrl", "motto"};
const char* const kItemNames[3] = {"weapon", "armor", "pet"};

json ItemToJson(const Item& item) { return json{{"id", item.id}, {"name", item.name}, {"count", item.count}}; }
void ItemFromJson(const json& j, Item& item) {
  // at throws when the key is missing and get throws on a wrong type, so a malformed item ends in
  // an exception instead of keeping old values unnoticed.
  item.id = j.at("id").get<int64_t>();
  item.name = j.at("name").get<std::string>();
  item.count = j.at("count").get<int64_t>();
}

// Builds a new json tree for each call. That cost is part of the measured MessagePack round trip,
// as the library encodes from a tree and not from the struct.
json ToJson(const Record30& r) {
  json j;
  for (int i = 0; i < 13; ++i) j[kIntNames[i]] = r.ints[i];
  for (int i = 0; i < 6; ++i) j[kStringNames[i]] = r.strings[i];
  j["online"] = r.online;
  j["ratio"] = r.ratio;
  for (int i = 0; i < 3; ++i) j[kItemNames[i]] = ItemToJson(r.items[i]);
  j["scores"] = r.scores;
  j["tags"] = r.tags;
  json bag = json::array();
  for (const Item& item : r.bag) bag.push_back(ItemToJson(item));
  j["bag"] = std::move(bag);
  j["achievements"] = r.achievements;
  j["stats"] = r.stats;
  // Marks the bytes as binary. A plain vector would become an array of numbers, and get_binary in
  // FromJson would throw on it.
  j["token"] = json::binary(r.token);
  return j;
}

void FromJson(const json& j, Record30& r) {
  for (int i = 0; i < 13; ++i) r.ints[i] = j.at(kIntNames[i]).get<int64_t>();
  for (int i = 0; i < 6; ++i) r.strings[i] = j.at(kStringNames[i]).get<std::string>();
  r.online = j.at("online").get<bool>();
  r.ratio = j.at("ratio").get<double>();
  for (int i = 0; i < 3; ++i) ItemFromJson(j.at(kItemNames[i]), r.items[i]);
  r.scores = j.at("scores").get<std::vector<int64_t>>();
  r.tags = j.at("tags").get<std::vector<std::string>>();
  const json& bag = j.at("bag");
  // A reused record that already has the right number of items keeps them, and the loop below
  // overwrites each one in place.
  r.bag.resize(bag.size());
  for (size_t i = 0; i < bag.size(); ++i) ItemFromJson(bag[i], r.bag[i]);
  r.achievements = j.at("achievements").get<std::vector<bool>>();
  r.stats = j.at("stats").get<std::vector<double>>();
  r.token = j.at("token").get_binary();
}

//----------------------------------------------------------------------------
// Package header
//----------------------------------------------------------------------------

void BM_Package_Sproto(benchmark::State& state) {
  // Both packages and the stream live outside the loop, so their setup is not timed and their
  // storage can be reused.
  Package out, in;
  OutputStream stream;
  int64_t session = 1;
  for (auto _ : state) {
    out.SetType(12);
    out.SetSession(session++);
    // encode appends to the stream. Without the Clear, the bytes given to Init would begin with
    // the first iteration's message.
    stream.Clear();
    out.encode(stream);
    // Init does the decoding; the getters on the next line read its result.
    in.Init(stream.Bytes());
    benchmark::DoNotOptimize(in.type() + in.session() + in.HasType());
  }
}

void BM_Package_MsgPack(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  int64_t session = 1;
  for (auto _ : state) {
    const json header{{"type", 12}, {"session", session++}};
    // to_msgpack appends to the vector, so it must be emptied first. clear keeps the capacity,
    // which spares later iterations the allocation.
    bytes.clear();
    json::to_msgpack(header, bytes);
    const json back = json::from_msgpack(bytes);
    benchmark::DoNotOptimize(back.at("type").get<int64_t>() + back.at("session").get<int64_t>());
  }
}

//----------------------------------------------------------------------------
// 30-field record
//----------------------------------------------------------------------------

void BM_Record30_Sproto(benchmark::State& state) {
  Record30 out = MakeRecord(), in;
  OutputStream stream;
  for (auto _ : state) {
    // Changes the id on each pass, from 10001 upward, so no two iterations encode the same input.
    out.ints[0]++;
    stream.Clear();
    out.encode(stream);
    in.Init(stream.Bytes());
    benchmark::DoNotOptimize(Checksum(in));
  }
  // Size of the last message only, since the stream is cleared on each pass. It stands beside the
  // same counter of the MessagePack case.
  state.counters["bytes"] = static_cast<double>(stream.Length());
}

void BM_Record30_MsgPack(benchmark::State& state) {
  Record30 out = MakeRecord(), in;
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    out.ints[0]++;
    bytes.clear();
    json::to_msgpack(ToJson(out), bytes);
    // Two steps are timed here: parsing the bytes into a json tree, then copying the tree into the
    // reused struct.
    FromJson(json::from_msgpack(bytes), in);
    benchmark::DoNotOptimize(Checksum(in));
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

//----------------------------------------------------------------------------
// Packing a 64 KiB message
//----------------------------------------------------------------------------

constexpr size_t kMessageBytes = 64 * 1024;

std::vector<uint8_t> MakeMessage() {
  Record30 r = MakeRecord();
  OutputStream stream;
  // encode appends, so records pile up until the limit is reached or passed. The changing id keeps
  // them from being exact repeats.
  while (stream.Length() < kMessageBytes) {
    r.ints[0]++;
    r.encode(stream);
  }
  std::vector<uint8_t> message = stream.ToVector();
  // Cuts the overshoot to exactly 65,536 bytes, which may split the last record. That does no harm
  // here, as the message is only packed, unpacked and copied, not decoded as records.
  message.resize(kMessageBytes);
  return message;
}

void BM_Pack64K(benchmark::State& state) {
  // Built before the loop, so only the packing is timed.
  std::vector<uint8_t> message = MakeMessage();
  OutputStream packed;
  for (auto _ : state) {
    packed.Clear();
    benchmark::DoNotOptimize(Platform::Sproto::Pack(message, packed));
    // Makes the compiler treat the written output as read, so the stores into the buffer cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
  // Packed size of one message, to be set against the 65,536 bytes that went in.
  state.counters["packed"] = static_cast<double>(packed.Length());
}

void BM_Unpack64K(benchmark::State& state) {
  const std::vector<uint8_t> packed = Platform::Sproto::Pack(MakeMessage());
  OutputStream message;
  for (auto _ : state) {
    message.Clear();
    benchmark::DoNotOptimize(Platform::Sproto::Unpack(packed, message));
    benchmark::ClobberMemory();
  }
  // Counts the unpacked bytes, not the smaller or larger packed input, so the rate compares
  // directly with Pack64K and Memcpy64K.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
}

void BM_Memcpy64K(benchmark::State& state) {
  const std::vector<uint8_t> message = MakeMessage();
  // Allocated at full size beforehand, so the loop times the copy alone.
  std::vector<uint8_t> copy(kMessageBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), message.data(), kMessageBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMessageBytes));
}

//----------------------------------------------------------------------------
// Ratios and goals
//----------------------------------------------------------------------------

// Keeps each benchmark's real time per iteration in nanoseconds: the median
// when the run has repetitions (--benchmark_repetitions=N), else the run's own.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The library reports the single repetitions before their aggregates, and both share one
  // run_name, so the median overwrites the time stored by the repetitions.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A failed run has no usable time. Its name stays out of the map, and main then leaves out
      // the lines that need it.
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Other aggregates, such as mean and stddev, are passed over. The adjusted time is in the
      // run's own unit and the multiplier is units per second: 0.5 ms becomes 0.5 * 1e9 / 1e3 =
      // 500,000 ns.
      if (run.run_type == Run::RT_Iteration || median)
        times[run.run_name.str()] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

// main looks times up by these exact names. An argument or an option such as UseRealTime would add
// a suffix to the name, and the matching goal line would no longer print.
BENCHMARK(BM_Package_Sproto);
BENCHMARK(BM_Package_MsgPack);
BENCHMARK(BM_Record30_Sproto);
BENCHMARK(BM_Record30_MsgPack);
BENCHMARK(BM_Pack64K);
BENCHMARK(BM_Unpack64K);
BENCHMARK(BM_Memcpy64K);

int main(int argc, char** argv) {
  // Takes the benchmark flags out of argv, so it must come before the run that obeys them.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times;
  // A --benchmark_filter can leave benchmarks out. The map is const here and at throws on a
  // missing name, so each lookup below is guarded by has.
  auto has = [&](const char* name) { return t.count(name) != 0; };
  std::cout << "\n";
  if (has("BM_Package_Sproto")) {
    std::cout << "Package round trip: " << t.at("BM_Package_Sproto") << " ns (goal: under 50 ns)";
    // The baseline is divided by ours: 400 ns against 40 ns prints 10x.
    if (has("BM_Package_MsgPack"))
      std::cout << "; MessagePack " << t.at("BM_Package_MsgPack") << " ns, "
                << t.at("BM_Package_MsgPack") / t.at("BM_Package_Sproto") << "x slower";
    std::cout << "\n";
  }
  if (has("BM_Record30_Sproto") && has("BM_Record30_MsgPack"))
    std::cout << "30-field record round trip: " << t.at("BM_Record30_Sproto") << " ns; MessagePack "
              << t.at("BM_Record30_MsgPack") << " ns; ratio "
              << t.at("BM_Record30_MsgPack") / t.at("BM_Record30_Sproto") << "x (goal: at least 3x)\n";
  // Bytes per nanosecond equal GB/s, so no further scaling is needed: 65,536 bytes in 16,384 ns
  // are 4 GB/s.
  const double bytes = static_cast<double>(kMessageBytes);
  for (const char* name : {"BM_Pack64K", "BM_Unpack64K", "BM_Memcpy64K"}) {
    if (has(name))
      std::cout << name << ": " << bytes / t.at(name) << " GB/s"
                << (std::string(name) == "BM_Memcpy64K" ? " (the copy ceiling)\n" : " (goal: at least 1 GB/s)\n");
  }
  benchmark::Shutdown();
  // The goals are only printed; a missed one does not change the exit code.
  return 0;
}
