#pragma once
// The WebView2 loader that ships beside this module, and the environment request
// made through it. The loader is loaded by its full path from the module's own
// folder, never found through the DLL search path.

#include <windows.h>

#include <string>

#include "WebView2.h"

namespace webhost {

// The module's folder followed by "\WebView2Loader.dll"; "" when it cannot be had or
// does not fit in MAX_PATH characters.
std::wstring loaderPathBesideModule();

// CreateCoreWebView2EnvironmentWithOptions of the loader at loaderPath, with the
// installed runtime, userDataFolder ("" for the runtime's default) and no options.
// A loader that cannot be loaded, or lacks the function, gives a failure code. After
// a success the loader stays loaded for the life of the process: the runtime's
// objects may reach its code for as long as they live.
HRESULT createEnvironmentWith(const std::wstring& loaderPath, const std::wstring& userDataFolder,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace webhost
