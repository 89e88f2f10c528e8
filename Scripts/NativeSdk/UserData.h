// NativeSdk::UserData: the channel account of a successful login, read from
// the native side's JSON (members missing from it keep the defaults below).
// `new_sign` is the login's access token: never write it to a log.
#pragma once

#include <optional>
#include <string>

namespace NativeSdk {

class UserData {
 public:
  std::string isVisitors = "0";
  std::optional<std::string> user_id;
  std::string packageId = "editor_package";
  std::string guid = "editor_guid";
  std::string cp_ext;
  std::string channelName = "editor_channel";
  std::string channelVersion = "0";
  std::string new_sign = "5307";
  std::string time = "0";
  std::string realNameStatus = "0";
  std::string channelId = "0";
  std::string age = "0";

  // The access token (new_sign).
  const std::string& token() const noexcept { return new_sign; }
};

}  // namespace NativeSdk
