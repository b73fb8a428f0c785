// What the cloud code needs to know of the machine: a stable device identifier, the platform
// number, and the text form of Unix times.
#pragma once

#include <string>

#include "codec/Text.h"

namespace qv {

int ClientPlatform();

// The first non-loopback network interface's hardware address, "AA-BB-CC-DD-EE-FF", or the
// empty text when none can be read. sysClassNet is only for tests.
Text GetMacAddress(const std::string& sysClassNet = "/sys/class/net");

// 22 characters; machines without a readable address all share the same one.
Text MakeDeviceId();
Text MakeDeviceIdFor(const Text& macAddress);

}  // namespace qv
