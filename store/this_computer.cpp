#include "store/this_computer.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "platform/limit_log.h"

namespace tessavo {
namespace {

constexpr int kAddressLength = 6;

// The address is asked for at each usage-log write and recent list, and
// fails the same way each time on a machine without the interface: the
// failure goes to the log at most once a second.
LimitLog& failureLog() {
  static LimitLog log;
  return log;
}

std::string failure(const char* text) {
  failureLog().line("Error: %s", text);
  return text;
}

// Owns the interface list of getifaddrs.
class InterfaceList {
 public:
  InterfaceList() {
    if (::getifaddrs(&list_) != 0) list_ = nullptr;
  }
  ~InterfaceList() {
    if (list_) ::freeifaddrs(list_);
  }
  InterfaceList(const InterfaceList&) = delete;
  InterfaceList& operator=(const InterfaceList&) = delete;
  const ifaddrs* first() const { return list_; }

 private:
  ifaddrs* list_ = nullptr;
};

}  // namespace

std::string ThisComputer::applicationSupportFolder() const {
  return folders_.applicationSupport.value_or(std::string());
}

std::string ThisComputer::machineAddress() {
  if (::if_nametoindex(kMachineInterface) == 0) return failure(kNoInterfaceText);
  InterfaceList interfaces;
  if (interfaces.first() == nullptr) return failure(kInterfaceListText);
  for (const ifaddrs* entry = interfaces.first(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if (entry->ifa_name == nullptr || std::strcmp(entry->ifa_name, kMachineInterface) != 0) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_halen != kAddressLength) break;
    char text[3 * kAddressLength];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", link->sll_addr[0], link->sll_addr[1],
                  link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
    return text;
  }
  return failure(kAddressText);
}

}  // namespace tessavo
