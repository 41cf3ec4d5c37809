// Prints, as one JSON array, the call stub that the web view injects for each
// function name given: the page tests load the page with exactly these stubs.

#include <cstdio>
#include <string>

#include "webview/BridgeScripts.h"
#include "webview/JsonText.h"

int main(int argc, char** argv) {
    webhost::Json stubs = webhost::Json::array();
    for (int i = 1; i < argc; ++i) stubs.push_back(webhost::callStubScript(argv[i]));
    std::fputs(webhost::toJsonText(stubs).c_str(), stdout);
    return 0;
}
