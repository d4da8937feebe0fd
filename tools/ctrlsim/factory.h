// The controller's factory defaults (POST /settings/factoryDefault): the maker's factory default
// file of a control version (backdefault.json of the update server, handed on by the update
// script) restores the user project's configuration on the controller's own files.
#pragma once

#include <string>

namespace ctrlsim {

// The user project's files a restore writes, relative to the controller's root.
constexpr const char* kUserProperties = "velmo/userdata/user_project/properties/default.json";
constexpr const char* kUserSafeLimit = "velmo/userdata/user_project/settings/function/safeLimit.json";
// The arm's type as the controller knows it ({"name": ARM}).
constexpr const char* kControllerType = "velmo/userdata/project/properties/controllerType.json";

// Restores the defaults of the JSON object `defaults` ({"control": "A.B.C", "arm": ARM,
// "properties": {...}, "safeLimit": {...}}) below root (the controller's "/"), for a controller
// that runs the control version `control`. Empty when restored, else the reason: the file is
// not for this controller's control version or arm, lacks a part, or a file could not be
// written (each file is replaced whole or not at all).
std::string restoreFactoryDefaults(const std::string& root, const std::string& control, const std::string& defaults);

}  // namespace ctrlsim
