#pragma once
// A detached thread that keeps the module holding its code loaded until it ends,
// so a host may unload the plug-in while the thread still runs.

namespace kvx::platform {

using ModuleThreadEntry = void (*)(void* argument);

// Takes a counted reference to the module that contains `entry`, then starts a
// detached thread that runs entry(argument) and drops the reference as the
// thread ends, in one step, so that no code of the module runs after it.
// False when the reference or the thread cannot be had; nothing runs then and
// no reference is left behind.
bool startModuleThread(ModuleThreadEntry entry, void* argument);

}  // namespace kvx::platform
