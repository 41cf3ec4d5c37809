#pragma once
// Switches the process to decimal commas, as a host running for a German user may
// have: the C++ streams write commas and group thousands with points, and the C
// library takes the first decimal-comma locale the system has. Puts both back at
// the end. Tests prove with it that files never follow the user's locale.

#include <locale>
#include <string>

namespace kvxtest {

class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // Whether the C library writes commas too; scripts/setup makes sure it can on
    // Linux, where de_DE.UTF-8 is generated.
    bool cLibraryHasCommas() const { return cCommas; }

private:
    std::locale savedCpp;
    std::string savedC;
    bool cCommas = false;
};

}  // namespace kvxtest
