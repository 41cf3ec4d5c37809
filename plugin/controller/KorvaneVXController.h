#pragma once
// The VST 3 edit controller of one plug-in instance: publishes the 60
// parameters, follows the processor's stored state, tells the processor when an
// editor exists and which monitor mode to play, and asks the host to re-read the
// latency once the user has stopped changing it. Every call comes on the host's
// user-interface thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/source/timer.h"
#include "editor/EditorPlatform.h"
#include "plugin/controller/HostRunLoopLease.h"
#include "plugin/meters/MeterAccumulator.h"
#include "plugin/ReaperHostApplication.h"
#include "presets/LoadedPresetState.h"
#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "webview/Bindings.h"

namespace webhost {
class WebviewControllerBindings;
}

namespace KorvaneVX {

class VxBindings;
class PresetBindings;
class UpdateBindings;

// REAPER's "GetMediaTrackInfo_Value": the track's value of the named parameter.
using GetMediaTrackInfoValueFn = double (*)(void* track, const char* parameterName);

class KorvaneVXController : public Steinberg::Vst::EditControllerEx1,
                            public Steinberg::ITimerCallback,
                            public Steinberg::Vst::IDataExchangeReceiver {
public:
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;
    using tresult = Steinberg::tresult;
    // Monotonic nanoseconds; the deadline of the latency restart is kept in it.
    using SteadyClock = std::function<int64_t()>;

    static constexpr int64_t kLatencyRestartDelayNs = 150000000;
    static constexpr Steinberg::uint32 kLatencyTimerIntervalMs = 50;

    KorvaneVXController();
    ~KorvaneVXController() override;

    // The factory's create function: a new controller through its IEditController
    // interface with one reference, or null.
    static Steinberg::FUnknown* createInstance(void* context);

    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    tresult PLUGIN_API terminate() override;
    tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
    // A processor connected after the editor's state was announced hears it again,
    // with the monitor mode: what was sent while none was connected went nowhere.
    tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;

    // Accepts only a processor state container: every writable parameter goes to its
    // default, then each stored value is set. Anything else is refused unchanged.
    tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    // The controller's own state: editor size and loaded-preset record, written in
    // one piece. Restoring it never touches a parameter; bytes that are no such
    // state leave the size and empty the record, and still succeed.
    tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    // A NaN is refused and changes nothing. A changed value of a parameter that
    // moves the processor's latency schedules a latency restart.
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override;
    // "editor" only; null for every other name.
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // Values outside 0..1 are clamped and NaN counts as 0, going in and coming out,
    // so no host value can reach a parameter's conversion out of its range.
    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                             Steinberg::Vst::String128 string) override;
    tresult PLUGIN_API getParamValueByString(ParamID id, Steinberg::Vst::TChar* string,
                                             ParamValue& valueNormalized) override;
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) override;

    // Indexes outside the lists are refused with kInvalidArgument (the base classes
    // would throw out of the plug-in).
    tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;

    //--- IDataExchangeReceiver: meter blocks, delivered on the user-interface thread.
    void PLUGIN_API queueOpened(Steinberg::Vst::DataExchangeUserContextID userContextID, Steinberg::uint32 blockSize,
                                Steinberg::TBool& dispatchOnBackgroundThread) override;
    void PLUGIN_API queueClosed(Steinberg::Vst::DataExchangeUserContextID userContextID) override;
    void PLUGIN_API onDataExchangeBlocksReceived(Steinberg::Vst::DataExchangeUserContextID userContextID,
                                                 Steinberg::uint32 numBlocks, Steinberg::Vst::DataExchangeBlock* blocks,
                                                 Steinberg::TBool onBackgroundThread) override;
    // Everything the meter blocks brought since the last take; the next accumulation starts now.
    MeterSnapshot takeMeterSnapshot();

    void editorDestroyed(Steinberg::Vst::EditorView* view) override;
    void onTimer(Steinberg::Timer* timer) override;

    // Modes 1..4 are kept, anything else becomes 0; the mode is sent even when unchanged.
    void setMonitorMode(Steinberg::uint32 mode);
    Steinberg::uint32 getMonitorMode() const { return monitorMode; }
    void sendEditorOpen(bool open);
    // Restarts the host's latency 150 ms after the latest call, on the 50 ms timer;
    // at once when no timer can be made.
    void scheduleLatencyRestart();

    // REAPER's host extension and its track-value function; null in other hosts.
    IReaperHostApplication* getReaperHost() const { return reaperHost; }
    GetMediaTrackInfoValueFn getMediaTrackInfoValueFn() const { return getMediaTrackInfoValue; }

    void setSteadyClock(SteadyClock clock);
    // The browser and screens of the editor views made from now on.
    void setEditorPlatform(EditorPlatform platform) { editorPlatform = std::move(platform); }

    // The page-function groups an editor binds, in binding order; empty until the
    // first createView("editor") makes them. They live as long as the controller.
    webhost::BindingsList editorBindings() const;
    webhost::WebviewControllerBindings* getWebviewControllerBindings() const { return webviewControllerBindings.get(); }
    VxBindings* getVxBindings() const { return vxBindings.get(); }
    PresetBindings* getPresetBindings() const { return presetBindings.get(); }
    // Preset files. Saving writes the current values; false when the file cannot be
    // opened or written, or its name holds anything but a regular file. Loading
    // applies every value the file holds, each reported to the host as one edit,
    // and returns features it does not mention to their defaults; false, with
    // nothing changed, when it applies no value.
    // Neither throws.
    bool savePresetFile(const std::filesystem::path& path);
    bool loadPresetFile(const std::filesystem::path& path);

    // The loaded-preset record, kept under its own lock for hosts that store state
    // from another thread: replaced by the name and the current values, copied, or
    // emptied when its name equals the given one byte for byte.
    void setLoadedPreset(std::string_view name);
    LoadedPresetState loadedPresetSnapshot() const;
    void clearLoadedPresetIf(std::string_view name);
    UpdateBindings* getUpdateBindings() const { return updateBindings.get(); }

    OBJ_METHODS(KorvaneVXController, EditControllerEx1)
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    REFCOUNT_METHODS(EditControllerEx1)

private:
    void sendIntMessage(const char* messageId, const char* attribute, Steinberg::int64 value);
    // Stops the latency timer and asks for the restart when one is pending.
    void finishLatencyRestart();
    // Tells the processor the latency values, then asks the host to re-read the latency.
    void requestLatencyRestart();
    void sendLatencyValues();

    // Hooks of the editor view and its page functions, the editor-size registry,
    // the meter flow and the update checker.
    Steinberg::IPlugView* openEditorView();
    // A host that offers its run loop only through the editor's plug frame: the
    // controller's timers run on it while that frame is held.
    void editorFrameChanged(Steinberg::IPlugFrame* previous, Steinberg::IPlugFrame* next);
    void leaseComponentHandlerRunLoop();
    void makeEditorBindings();
    void registerEditorSize();
    void unregisterEditorSize();
    void configureUpdateChecker();

    Steinberg::IPtr<Steinberg::Timer> latencyTimer;
    bool latencyTimerRunning = false;
    bool latencyRestartPending = false;
    int64_t latencyDeadline = 0;
    Steinberg::uint32 monitorMode = 0;
    std::optional<bool> announcedEditorOpen;  // the last sendEditorOpen, none before the first
    Steinberg::IPtr<IReaperHostApplication> reaperHost;
    GetMediaTrackInfoValueFn getMediaTrackInfoValue = nullptr;
    HostRunLoopLease runLoopLease;
    const Steinberg::FUnknown* runLoopFrame = nullptr;  // the frame the lease came from, if any
    EditorPlatform editorPlatform;
    SteadyClock steadyClock;
    std::unique_ptr<webhost::WebviewControllerBindings> webviewControllerBindings;
    std::unique_ptr<VxBindings> vxBindings;
    std::unique_ptr<PresetBindings> presetBindings;
    mutable std::mutex presetMutex;  // guards loadedPreset only; nothing else is done under it
    LoadedPresetState loadedPreset;
    MeterAccumulator meterAccumulator;
    Steinberg::Vst::DataExchangeReceiverHandler dataExchangeReceiver{this};
    std::unique_ptr<UpdateBindings> updateBindings;  // the last group bound
    const std::string productName = "KorvaneVX";  // the editor's title
};

}  // namespace KorvaneVX
