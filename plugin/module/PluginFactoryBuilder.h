#pragma once
// The process-wide class factory: built on first request and again after the
// host released the previous one.

#include "pluginterfaces/base/ipluginbase.h"

namespace KorvaneVX {

// A reference to the process's factory for the caller (built when none exists).
Steinberg::IPluginFactory* acquirePluginFactory();

}  // namespace KorvaneVX
