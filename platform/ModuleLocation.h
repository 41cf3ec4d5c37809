#pragma once
// Where the loaded plug-in module lives on disk.

#include <string>

namespace kvx::platform {

// Full path of the module (shared library) that contains the given address,
// UTF-8; empty when it cannot be found.
std::string moduleFilePath(const void* addressInModule);

// The folder part of a module path, without a trailing separator.
std::string folderOf(const std::string& path);

}  // namespace kvx::platform
