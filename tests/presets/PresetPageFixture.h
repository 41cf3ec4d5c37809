#pragma once
// The controller connected to its processor, a per-user folder of its own and the
// page of one editor: the controller's editor groups bound on a test web view.

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/plugin/controller/ControllerProcessorFixture.h"
#include "tests/support/TempUserProfile.h"
#include "tests/webhost/TestWebview.h"

namespace KorvaneVX::test {

// A path from UTF-8 text as the standard library converts it, independent of the
// program's own conversion.
inline std::filesystem::path u8path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

class PresetPage : public ControllerAndProcessor {
protected:
    using Json = webhost::Json;

    void SetUp() override {
        ControllerAndProcessor::SetUp();
        editor = Steinberg::owned(h.edit->createView("editor"));
        ASSERT_TRUE(editor);
        bindPage(page);
    }
    void bindPage(kvxtest::TestWebview& view) {
        for (webhost::Bindings* group : h.controller->editorBindings()) group->Bind(&view);
    }

    std::filesystem::path presets() const { return profile.userDataFolder() / "presets"; }
    // The file of a preset name, as the test expects it on disk.
    std::filesystem::path file(std::string_view name) const {
        return presets() / u8path(std::string(name) + ".korvanevxpreset");
    }

    Json call(const std::string& function, Json params = Json::array()) {
        return page.call(function, std::move(params)).value_or(Json("unanswered"));
    }
    Json list() { return call("listPresetsByCategory"); }
    Json load(const std::string& name) { return call("loadPresetByName", {name}); }
    Json save(const std::string& name) { return call("savePresetByName", {name}); }
    Json remove(const std::string& name) { return call("deletePresetByName", {name}); }
    Json loaded() { return call("getLoadedPreset"); }

    void setValue(Steinberg::Vst::ParamID id, double value) { h.edit->setParamNormalized(id, value); }
    double value(Steinberg::Vst::ParamID id) { return h.edit->getParamNormalized(id); }

    kvxtest::TempUserProfile profile;
    kvxtest::TestWebview page;
    Steinberg::IPtr<Steinberg::IPlugView> editor;
};

}  // namespace KorvaneVX::test
