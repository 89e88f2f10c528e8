/*
 * Describes the login account to the engine's reflection, each member under its own C++ name.
 */
#include "Scripts/NativeSdk/UserData.h"

#include "Engine/Reflection/TypeBuilder.h"

// `token` only returns `new_sign`, so it is a property marked NotSerialized: the field already
// carries that value, and a second copy would have no setter to read back into.
ENGINE_TYPE(NativeSdk::UserData,
  type.Field("isVisitors", &Self::isVisitors)
      .Field("user_id", &Self::user_id)
      .Field("packageId", &Self::packageId)
      .Field("guid", &Self::guid)
      .Field("cp_ext", &Self::cp_ext)
      .Field("channelName", &Self::channelName)
      .Field("channelVersion", &Self::channelVersion)
      .Field("new_sign", &Self::new_sign)
      .Field("time", &Self::time)
      .Field("realNameStatus", &Self::realNameStatus)
      .Field("channelId", &Self::channelId)
      .Field("age", &Self::age)
      .Property("token", &Self::token, Engine::MemberFlags::NotSerialized);
)
