// Named data blobs of the host module.
//
// A module built for Windows may carry resources (the raw-data resource "RODLFILE" holds the
// service description of the services it implements); elsewhere there are no module resources.
// This registry is the one place the library looks such data up: the host (or its start-up code)
// registers the blob once, and TROMessage::GetServiceDescription finds it under the same name.
// Names ignore ASCII case. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vor {

inline constexpr std::string_view kRODLResourceName = "RODLFILE";

// Registers (or replaces) the blob under aName.
void RegisterModuleResource(std::string_view aName, std::string aData);
void UnregisterModuleResource(std::string_view aName);
std::optional<std::string> FindModuleResource(std::string_view aName);

}  // namespace vor
