// libFuzzer target over the preset-file reader, run under a decimal-comma locale.
// Besides the sanitizers' checks it traps when a value text reads otherwise than
// the C library reads it in the classic locale, when a value read is not one a
// parameter can take, or when what was read does not come back from a written file
// with either line end.

#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <locale.h>

#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/ParamIdSets.h"
#include "plugin/parameters/PresetLine.h"
#include "presets/PresetFile.h"
#include "presets/PresetNumberText.h"

using namespace KorvaneVX;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

class CommaNumbers : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

locale_t classicLocale = nullptr;

// What a value text applies to a parameter, with the C library as the reader.
double appliedByCLibrary(const std::string& text, bool& skipped) {
    const double v = strtod_l(text.c_str(), nullptr, classicLocale);
    skipped = !std::isfinite(v);
    return v > 1.0 ? 1.0 : v < 0.0 ? 0.0 : v;
}

void checkValueText(const std::string& text) {
    const double ours = readPresetValue(text);
    bool cSkipped = false;
    const double theirs = appliedByCLibrary(text, cSkipped);
    require(std::isfinite(ours) != cSkipped);
    if (cSkipped) {
        require(std::isnan(ours) == std::isnan(strtod_l(text.c_str(), nullptr, classicLocale)));
        return;
    }
    const double applied = ours > 1.0 ? 1.0 : ours < 0.0 ? 0.0 : ours;
    // Subnormal results may come out as 0 here; both apply as nothing worth a bit.
    require(applied == theirs || std::fabs(applied - theirs) <= 2.3e-308);
}

std::vector<PresetValue> read(const std::string& text) {
    std::istringstream in(text);
    return readPresetValues(in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    classicLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // The host's user writes decimal commas; the reader must not care.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "de_DE.utf8");
    std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<PresetValue> values = read(text);
    for (const PresetValue& v : values) {
        require(v.id != kBypass && isKnownParamId(v.id));
        require(v.value >= 0.0 && v.value <= 1.0);
    }
    // Every line's value text, read as the C library reads it.
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) checkValueText(line.substr(equals + 1));
        start = end + 1;
    }
    checkValueText(text);

    // Written back, the values read come back within 1e-9, with CR LF and with LF.
    std::ostringstream out;
    writePresetHeader(out);
    for (const PresetValue& v : values) writePresetLine(out, v.id, v.value);
    std::string lf = out.str();
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    for (const std::string& written : {out.str(), lf}) {
        const std::vector<PresetValue> again = read(written);
        require(again.size() == values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            require(again[i].id == values[i].id);
            require(std::fabs(again[i].value - values[i].value) <= 1e-9);
        }
    }
    return 0;
}
