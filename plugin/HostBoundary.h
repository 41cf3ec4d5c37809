#pragma once
// The edge between the host and the plug-in: no C++ exception may cross it, for
// a host cannot catch one and the whole program ends. Entry points that allocate
// or convert end in a catch-all that turns what escaped into a result code.

#include <new>

#include "pluginterfaces/base/funknown.h"

namespace KorvaneVX {

// Only inside a catch handler: kOutOfMemory for std::bad_alloc, kInternalError for
// anything else.
inline Steinberg::tresult resultOfEscapedException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Steinberg::kOutOfMemory;
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

}  // namespace KorvaneVX
