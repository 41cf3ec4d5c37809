#pragma once
// Shared by the parameter tests: the parameters as registered, and UTF-16 text helpers.

#include <string>

#include "plugin/parameters/ParameterFactory.h"
#include "public.sdk/source/vst/vstparameters.h"

namespace KorvaneVX::test {

// ASCII view of an SDK UTF-16 text (every text of the parameter set is ASCII).
inline std::string ascii(const Steinberg::Vst::TChar* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

struct RegisteredParams {
    RegisteredParams() { addAllParameters(container); }
    Steinberg::Vst::Parameter& operator[](Steinberg::Vst::ParamID id) const {
        return *container.getParameter(id);
    }
    std::string text(Steinberg::Vst::ParamID id, double normalized) const {
        Steinberg::Vst::String128 s{};
        (*this)[id].toString(normalized, s);
        return ascii(s);
    }
    Steinberg::Vst::ParameterContainer container;
};

}  // namespace KorvaneVX::test
