// A test record with a field of every wire type, written the way a generated
// record is. Its first tags extend the package header's schema, so the header
// vectors made with a wider schema decode with it too:
//   .ext {
//     type 0 : integer       session 1 : integer    flag 2 : integer
//     note 3 : string        ok 4 : boolean         blob 5 : binary
//     child 6 : ext          ints 7 : *integer      bools 8 : *boolean
//     names 9 : *string      ratio 10 : double      children 11 : *ext
//     ratios 12 : *double    big 100 : integer
//   }
// Equality compares presence and, for present fields, values (doubles by
// their bits, so a NaN equals itself).
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/Sproto/Record.h"

namespace SprotoTest {

// Values and presence are kept apart: the members hold the values, while the base class holds one
// flag per tag. The setters keep the two in step, and encode, decode and the comparison all go by
// the flags.
class ExtRecord : public Platform::Sproto::Record {
 public:
  // One more than the highest tag, so that tag 100 still has a presence flag.
  static constexpr int32_t kFieldCount = 101;

  ExtRecord() : Record(kFieldCount) {}
  // Decoding is started here and not in the base class, because a virtual call from the base
  // constructor would not reach this override and the members below would not be initialised yet.
  explicit ExtRecord(std::span<const uint8_t> buffer) : Record(kFieldCount, buffer) { decode(); }

  // Assigning a member directly does not mark it present, so encode would leave it out.
  int64_t type = 0, session = 0, flag = 0, big = 0;
  std::string note;
  bool ok = false;
  std::vector<uint8_t> blob;
  // Copies of a record share this child, so changing it through one copy shows in the others.
  std::shared_ptr<ExtRecord> child;
  std::vector<int64_t> ints;
  std::vector<bool> bools;
  std::vector<std::string> names;
  double ratio = 0;
  std::vector<ExtRecord> children;
  std::vector<double> ratios;

  // Setters mark the field present, as a generated record's do.
  ExtRecord& Type(int64_t v) { return Mark(0, type = v); }
  ExtRecord& Session(int64_t v) { return Mark(1, session = v); }
  ExtRecord& Flag(int64_t v) { return Mark(2, flag = v); }
  ExtRecord& Note(std::string v) { return Mark(3, note = std::move(v)); }
  ExtRecord& Ok(bool v) { return Mark(4, ok = v); }
  ExtRecord& Blob(std::vector<uint8_t> v) { return Mark(5, blob = std::move(v)); }
  // The record is moved into an object of its own, so later changes to the caller's record do not
  // reach the child.
  ExtRecord& Child(ExtRecord v) { return Mark(6, child = std::make_shared<ExtRecord>(std::move(v))); }
  ExtRecord& Ints(std::vector<int64_t> v) { return Mark(7, ints = std::move(v)); }
  ExtRecord& Bools(std::vector<bool> v) { return Mark(8, bools = std::move(v)); }
  ExtRecord& Names(std::vector<std::string> v) { return Mark(9, names = std::move(v)); }
  ExtRecord& Ratio(double v) { return Mark(10, ratio = v); }
  ExtRecord& Children(std::vector<ExtRecord> v) { return Mark(11, children = std::move(v)); }
  ExtRecord& Ratios(std::vector<double> v) { return Mark(12, ratios = std::move(v)); }
  ExtRecord& Big(int64_t v) { return Mark(100, big = v); }

  // Fields must be written in rising tag order, since the writer refuses a tag that is not above
  // the last one. Absent fields are left out altogether, and the result is the number of bytes
  // written.
  int32_t encode(Platform::Sproto::OutputStream& stream) override {
    m_Writer.Open(stream);
    if (HasField(0)) m_Writer.WriteInteger(type, 0);
    if (HasField(1)) m_Writer.WriteInteger(session, 1);
    if (HasField(2)) m_Writer.WriteInteger(flag, 2);
    if (HasField(3)) m_Writer.WriteString(note, 3);
    if (HasField(4)) m_Writer.WriteBoolean(ok, 4);
    if (HasField(5)) m_Writer.WriteBinary(blob, 5);
    // The pointer is followed without a null check, so the flag for tag 6 must only be set
    // together with a child, as the setter and decode do.
    if (HasField(6)) m_Writer.WriteStruct(*child, 6);
    if (HasField(7)) m_Writer.WriteIntegerArray(ints, 7);
    if (HasField(8)) m_Writer.WriteBooleanArray(bools, 8);
    if (HasField(9)) m_Writer.WriteStringArray(names, 9);
    if (HasField(10)) m_Writer.WriteDouble(ratio, 10);
    if (HasField(11)) m_Writer.WriteStructArray(std::span<ExtRecord>(children), 11);
    if (HasField(12)) m_Writer.WriteDoubleArray(ratios, 12);
    if (HasField(100)) m_Writer.WriteInteger(big, 100);
    return m_Writer.Close();
  }

  friend bool operator==(const ExtRecord& a, const ExtRecord& b) {
    // Presence is settled for all tags first, so the value checks below need only ask one side. A
    // new field must be added to this list as well as to the comparison.
    for (int tag : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100}) {
      if (a.HasField(tag) != b.HasField(tag)) return false;
    }
    auto has = [&](int tag) { return a.HasField(tag); };
    // Comparing bits also tells 0.0 from -0.0, which the ordinary comparison treats as equal.
    auto sameDoubles = [](const std::vector<double>& x, const std::vector<double>& y) {
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (std::bit_cast<uint64_t>(x[i]) != std::bit_cast<uint64_t>(y[i])) return false;
      }
      return true;
    };
    // The absent test comes first in each pair, which also keeps a missing child from being
    // followed. Children are compared by their contents, not by their pointers.
    return (!has(0) || a.type == b.type) && (!has(1) || a.session == b.session) && (!has(2) || a.flag == b.flag) &&
           (!has(3) || a.note == b.note) && (!has(4) || a.ok == b.ok) && (!has(5) || a.blob == b.blob) &&
           (!has(6) || *a.child == *b.child) && (!has(7) || a.ints == b.ints) && (!has(8) || a.bools == b.bools) &&
           (!has(9) || a.names == b.names) &&
           (!has(10) || std::bit_cast<uint64_t>(a.ratio) == std::bit_cast<uint64_t>(b.ratio)) &&
           (!has(11) || a.children == b.children) && (!has(12) || sameDoubles(a.ratios, b.ratios)) &&
           (!has(100) || a.big == b.big);
  }

 protected:
  // Reading goes on until the reader gives -1 for the end. Values go through the setters, so each
  // field read is marked present as well.
  void decode() override {
    for (int tag; (tag = m_Reader.ReadTag()) != -1;) {
      switch (tag) {
        case 0: Type(m_Reader.ReadInteger()); break;
        case 1: Session(m_Reader.ReadInteger()); break;
        case 2: Flag(m_Reader.ReadInteger()); break;
        case 3: Note(m_Reader.ReadString()); break;
        case 4: Ok(m_Reader.ReadBoolean()); break;
        case 5: Blob(m_Reader.ReadBinary()); break;
        case 6: {
          // A new object is made because the present child may be shared with a copy of this
          // record. It is stored only after the read succeeds, so a nested error leaves the old
          // child and its flag alone.
          auto c = std::make_shared<ExtRecord>();
          m_Reader.ReadStruct(*c);
          SetField(6);
          child = std::move(c);
          break;
        }
        case 7: Ints(m_Reader.ReadIntegerArray()); break;
        case 8: Bools(m_Reader.ReadBooleanArray()); break;
        case 9: Names(m_Reader.ReadStringArray()); break;
        case 10: Ratio(m_Reader.ReadDouble()); break;
        case 11: Children(m_Reader.ReadStructArray<ExtRecord>()); break;
        case 12: Ratios(m_Reader.ReadDoubleArray()); break;
        case 100: Big(m_Reader.ReadInteger()); break;
        // Tags outside this schema, such as 13 to 99, are passed over, so records from a wider
        // schema still decode.
        default: m_Reader.Skip(); break;
      }
    }
  }

 private:
  // The second argument exists only for its side effect: a setter's assignment is evaluated before
  // the call, so the value is in place before the flag is set.
  template <class T>
  ExtRecord& Mark(int tag, const T&) {
    SetField(tag);
    return *this;
  }
};

}  // namespace SprotoTest
