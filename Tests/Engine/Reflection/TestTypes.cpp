/*
 * Registers the types the data-layer tests share, so that they can be found, read, written and
 * called by name. The macro argument is a chain of calls on `type`, in which Self stands for the
 * class being registered. Strings given to Field and Method are the names that stored text and
 * lookups use, and the order of the Field calls is the order in which members are written. Private
 * keeps a field out of JSON records, while the empty registrations provide only a type's identity.
 */
#include "Tests/Engine/Reflection/TestTypes.h"

#include "Tests/Modules/SharedTypes.h"

using namespace DataTests;
using Engine::MemberFlags;

// These names are the texts the JSON reader accepts: "Host" becomes Self::Host, while "Cloud" is
// not listed and is refused.
ENGINE_TYPE(DataTests::Mode, type.Value("Editor", Self::Editor).Value("Offline", Self::Offline).Value("Host", Self::Host);)
ENGINE_TYPE(DataTests::Entry,
  type.Field("Name", &Self::Name).Field("Enabled", &Self::Enabled).Field("Mode", &Self::Mode).Field("Count", &Self::Count);
)
ENGINE_TYPE(DataTests::Record,
  type.Field("a", &Self::a)
      .Field("text", &Self::text)
      .Field("f", &Self::f)
      .Field("flag", &Self::flag)
      .Field("mode", &Self::mode)
      .Field("maybe", &Self::maybe)
      .Field("numbers", &Self::numbers)
      .Field("entries", &Self::entries)
      .Field("position", &Self::position)
      .Field("hidden", &Self::hidden, MemberFlags::Private);
)
ENGINE_TYPE(DataTests::Everything,
  type.Field("i32", &Self::i32).Field("i64", &Self::i64).Field("u8", &Self::u8)
      .Field("f", &Self::f).Field("d", &Self::d).Field("b", &Self::b).Field("s", &Self::s).Field("opt", &Self::opt)
      .Field("mode", &Self::mode).Field("v2", &Self::v2).Field("v3", &Self::v3).Field("q", &Self::q).Field("c", &Self::c)
      .Field("list", &Self::list).Field("records", &Self::records).Field("shared", &Self::shared)
      .Field("object", &Self::object).Field("transform", &Self::transform).Field("component", &Self::component)
      .Field("transforms", &Self::transforms).Field("text", &Self::text)
      .Field("notSerialized", &Self::notSerialized, MemberFlags::NotSerialized);
)
ENGINE_TYPE(DataTests::Settings,
  type.Field("version", &Self::version).Field("entries", &Self::entries).Field("notes", &Self::notes);
)
ENGINE_TYPE(DataTests::Counter,
  type.Field("value", &Self::value).Method("Poke", &Self::Poke).Method("Say", &Self::Say);
)
ENGINE_TYPE(DataTests::Interface, type.AsInterface();)
ENGINE_TYPE(DataTests::Implementation, type.Interface<DataTests::Interface>();)
ENGINE_TYPE(DataTests::Outer, )
ENGINE_TYPE(DataTests::Outer::Inner, type.Nested().NotPublic().Field("x", &Self::x);)
ENGINE_GENERIC_TYPE(DataTests::Box, 1, )
ENGINE_TYPE(TestShared::PluginBase, type.Field("baseValue", &Self::baseValue);)
