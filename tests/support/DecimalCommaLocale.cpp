/*
 * Installs a comma-writing numpunct as the global C++ locale, tries known locale names for the C
 * library, and restores both on destruction.
 */
#include "tests/support/DecimalCommaLocale.h"

#include <clocale>
#include <cstdio>

namespace kvxtest {
namespace {

// Independent of the locale names the system knows.
struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

bool setCommaCLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "de-DE"}) {
        if (!std::setlocale(LC_ALL, name)) continue;
        char text[16];
        // A name being accepted proves nothing, so the printed text decides.
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        if (std::string(text) == "0,5") return true;
    }
    return false;
}

}  // namespace

DecimalCommaLocale::DecimalCommaLocale() : savedCpp(std::locale()), savedC(std::setlocale(LC_ALL, nullptr)) {
    std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    cCommas = setCommaCLocale();
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::locale::global(savedCpp);
    // Comes last, because std::locale::global also sets the C locale when the locale it gets has a
    // name.
    std::setlocale(LC_ALL, savedC.c_str());
}

}  // namespace kvxtest
