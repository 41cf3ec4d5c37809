#pragma once
// Compares editor-size records with the scale to within a few units in the last place.

#include <gtest/gtest.h>

#include "plugin/userdata/UiSizeSettings.h"

namespace KorvaneVX {

inline void expectSettings(const UiSizeSettings& got, const UiSizeSettings& want) {
    EXPECT_EQ(got.mode, want.mode);
    EXPECT_DOUBLE_EQ(got.scale, want.scale);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
}

}  // namespace KorvaneVX
