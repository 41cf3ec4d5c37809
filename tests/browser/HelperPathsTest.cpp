// Where the Linux browser looks for its helper and the page, from the module's path.

#include <gtest/gtest.h>

#include <string>

#include "webview/linux/HelperPaths.h"

namespace {

// The helper sits in the module's own directory, while the page's root is Resources in the
// directory above it: /x/KorvaneVX.so gives /x/KorvaneVX-browser and /Resources/. A path without a
// directory or without a file name gives two empty strings.
TEST(HelperPaths, HelperBesideTheModuleAndPageInTheBundlesResources) {
    struct Case {
        std::string module, helper, contentRoot;
    };
    const Case cases[] = {
        {"/home/u/.vst3/KorvaneVX.vst3/Contents/x86_64-linux/KorvaneVX.so",
         "/home/u/.vst3/KorvaneVX.vst3/Contents/x86_64-linux/KorvaneVX-browser",
         "/home/u/.vst3/KorvaneVX.vst3/Contents/Resources/"},
        {"/a b/ä/Contents/x86_64-linux/KorvaneVX.so", "/a b/ä/Contents/x86_64-linux/KorvaneVX-browser",
         "/a b/ä/Contents/Resources/"},
        {"/x/KorvaneVX.so", "/x/KorvaneVX-browser", "/Resources/"},
        {"", "", ""},
        {"KorvaneVX.so", "", ""},
        {"/x/", "", ""},
    };
    for (const Case& c : cases) {
        // Only the text of the paths is compared; the cases need no such files on disk.
        EXPECT_EQ(webhost::helperPathBeside(c.module), c.helper) << c.module;
        EXPECT_EQ(webhost::contentRootBeside(c.module), c.contentRoot) << c.module;
    }
}

}  // namespace
