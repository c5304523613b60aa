// ThisComputer: where the service's files are, and which computer this is.
//
// Made on the user's folders, which it holds; the machine address is read
// from the network interfaces. Callable from any thread.
#pragma once

#include <string>

#include "platform/folders.h"

namespace tessavo {

// Name of the interface whose hardware address identifies this computer.
inline constexpr const char* kMachineInterface = "en0";
// Failure texts that stand in for the machine address.
inline constexpr const char* kNoInterfaceText = "if_nametoindex failure";
inline constexpr const char* kInterfaceListText = "sysctl mgmtInfoBase failure";
inline constexpr const char* kBufferText = "buffer allocation failure";
inline constexpr const char* kAddressText = "sysctl msgBuffer failure";

class ThisComputer {
 public:
  // This computer as `folders` describe its user's files.
  explicit ThisComputer(Folders folders) : folders_(std::move(folders)) {}

  // The per-user application-support directory, absolute, without a
  // trailing "/"; "" when there is no home directory.
  std::string applicationSupportFolder() const;

  // The hardware address of the interface named exactly "en0" as
  // "%02X-%02X-%02X-%02X-%02X-%02X". On failure one of the failure texts
  // above, after a log line "Error: <text>" (at most one a second in the
  // process, platform/limit_log.h):
  //   no interface "en0"                       -> "if_nametoindex failure"
  //   the interface list cannot be read         -> "sysctl mgmtInfoBase failure"
  //   "en0" has no six-byte link-layer address  -> "sysctl msgBuffer failure"
  static std::string machineAddress();

 private:
  const Folders folders_;
};

}  // namespace tessavo
