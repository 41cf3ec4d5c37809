#pragma once
// Where the Windows browser finds the page and keeps the engine's user data, from
// the module's own path.

#include <windows.h>

#include <cstdint>
#include <string>

namespace webhost {

// The module that holds this code; the executable's when that lookup fails.
HMODULE ownModuleHandle();

// The folder "Resources" beside the module's folder, with a trailing backslash, in
// UTF-8 (C:\A\B\KorvaneVX.vst3 gives C:\A\Resources\); "" when a step fails or a
// path does not fit in MAX_PATH characters.
std::string contentRootForModule(const std::wstring& modulePath);

// 64-bit FNV-1a over the text's UTF-16LE bytes (two per character, low byte first).
uint64_t fnv1a64Utf16(const std::wstring& text);

// localAppData\webhost\ and the module path's hash as 16 lower-case hex digits: one
// folder per module file, shared by all its editors and hosts; "" when it does not
// fit in MAX_PATH characters or either input is empty.
std::wstring userDataFolderFor(const std::wstring& localAppData, const std::wstring& modulePath);

// The user-data folder of this module on this machine, or "" (the engine's default).
std::wstring makeUserDataFolder();

}  // namespace webhost
