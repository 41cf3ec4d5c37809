/*
 * Carries parameter values between the host, the editor and the processor, and keeps the
 * editor-side state of one instance. Host calls come in through the VST 3 overrides, which check
 * or clamp their input and then mostly defer to EditControllerEx1; news for the processor leaves
 * as messages over the connection point. Value changes from stored state and preset files pass
 * through setParamNormalized, where a change that moves the latency arms one shared, delayed
 * restart. The run loop lease and the latency timer are tied together: initialize, createView, the
 * editor's frame and the restart itself can each obtain the loop, and terminate stops the timer
 * before giving it up. The loaded-preset record alone has a lock.
 */
#include "plugin/controller/KorvaneVXController.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include "editor/UiSizeRegistry.h"
#include "editor/VxBindings.h"
#include "editor/VxEditorView.h"
#include "platform/SteadyClock.h"
#include "plugin/controller/ControllerState.h"
#include "plugin/HostBoundary.h"
#include "plugin/state/PairChunk.h"
#include "plugin/parameters/ParamCurves.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/ParamTextParse.h"
#include "plugin/parameters/ParamWalks.h"
#include "plugin/parameters/ParameterFactory.h"
#include "plugin/PluginIds.h"
#include "plugin/ProcessorMessages.h"
#include "plugin/state/ProcessorState.h"
#include "plugin/state/ReadWholeStream.h"
#include "plugin/userdata/UserDataFolder.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "presets/PresetBindings.h"
#include "presets/PresetFile.h"
#include "webview/WebviewControllerBindings.h"
#include "update/UpdateBindings.h"
#include "update/UpdateChecker.h"

namespace KorvaneVX {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The parameters whose value changes the processor's latency: lookahead, link
// delay and the linear-phase crossover's delay.
bool changesLatency(ParamID id) {
    // The same table supplies the values in sendLatencyValues, so an entry added there both arms
    // the restart and is sent along with it.
    for (const LatencyParam& p : kLatencyParams) {
        if (p.id == id) return true;
    }
    return false;
}

}  // namespace

// The clock is set from the start because scheduleLatencyRestart calls it without a check.
KorvaneVXController::KorvaneVXController() : steadyClock(&kvx::platform::steadyClockNanoseconds) {}

// Out of line: the binding groups are complete types only here.
KorvaneVXController::~KorvaneVXController() = default;

FUnknown* KorvaneVXController::createInstance(void* /*context*/) {
    try {
        // The class reaches FUnknown through several interface bases, so the cast names one path;
        // a direct conversion to FUnknown would be ambiguous.
        return static_cast<IEditController*>(new KorvaneVXController);
    } catch (...) {
        return nullptr;
    }
}

void KorvaneVXController::setSteadyClock(SteadyClock clock) {
    // An empty function would throw when called, so it selects the default clock instead.
    steadyClock = clock ? std::move(clock) : SteadyClock(&kvx::platform::steadyClockNanoseconds);
}

tresult PLUGIN_API KorvaneVXController::initialize(FUnknown* context) try {
    const tresult result = EditControllerEx1::initialize(context);
    if (result != kResultOk) return result;

    // Comes after the base has succeeded: a failed initialize returns above and leaves no entry
    // for this controller in the registry.
    registerEditorSize();

    // Cleared first, so that initializing again with a context that lacks the extension leaves no
    // pointer from the earlier host.
    getMediaTrackInfoValue = nullptr;
    reaperHost = nullptr;
    if (FUnknownPtr<IReaperHostApplication> extension(context); extension) {
        // The member takes its own reference, because the local extension pointer gives its
        // reference up at the end of this block.
        reaperHost = extension;
        getMediaTrackInfoValue =
            reinterpret_cast<GetMediaTrackInfoValueFn>(reaperHost->getReaperApi("GetMediaTrackInfo_Value"));
    }
    // A loop taken from the context belongs to no plug frame. With runLoopFrame null,
    // editorFrameChanged will not release it when an editor closes.
    runLoopLease.take(context);
    runLoopFrame = nullptr;

    configureUpdateChecker();

    addAllParameters(parameters);
    // Every parameter belongs to the root unit; hosts that ask for units expect it listed.
    addUnit(new Unit(STR16("Root"), kRootUnitId, kNoParentUnitId));
    return kResultOk;
} catch (...) {
    return resultOfEscapedException();
}

void KorvaneVXController::configureUpdateChecker() {
    // Only the first controller of the process configures the checker; the
    // paths are taken once, here.
    UpdateChecker::instance().configure(
        UpdateConfig{"korvanevx", kProductVersion, updateSettingsPath(), updateCachePath()});
}

tresult PLUGIN_API KorvaneVXController::terminate() {
    // The timer may run on the leased loop, so it is stopped and dropped before the lease is
    // released below. A restart still pending is discarded, not asked for, since the instance is
    // going away.
    if (latencyTimer) {
        latencyTimer->stop();
        latencyTimer = nullptr;
    }
    latencyRestartPending = false;
    latencyTimerRunning = false;

    // Done before the base terminates, because the base then drops the parameters.
    if (webviewControllerBindings) webviewControllerBindings->unsubscribeAll();
    unregisterEditorSize();

    getMediaTrackInfoValue = nullptr;
    reaperHost = nullptr;
    runLoopLease.release();
    runLoopFrame = nullptr;

    return EditControllerEx1::terminate();
}

// The registry knows the controller by its address, which getState and setState use to reach its
// editor size; terminate must therefore remove the entry.
void KorvaneVXController::registerEditorSize() { UiSizeRegistry::instance().registerController(this); }

void KorvaneVXController::unregisterEditorSize() { UiSizeRegistry::instance().unregisterController(this); }

tresult PLUGIN_API KorvaneVXController::connect(IConnectionPoint* other) {
    const tresult result = EditControllerEx1::connect(other);
    // Without an earlier announcement there is nothing to repeat, and the base's result stands
    // whether or not the repeat below succeeds.
    if (result != kResultOk || !announcedEditorOpen) return result;
    try {
        sendEditorOpen(*announcedEditorOpen);
        if (*announcedEditorOpen && monitorMode != 0) sendIntMessage(kMonitorMessage, kMonitorModeAttr, monitorMode);
    } catch (...) {
        // Out of memory: the processor hears of the editor with its next change.
    }
    return result;
}

tresult PLUGIN_API KorvaneVXController::notify(IMessage* message) {
    // The data exchange handler gets the first look and consumes the messages that carry meter
    // blocks; the others go on to the base.
    if (dataExchangeReceiver.onMessage(message)) return kResultOk;
    return EditControllerEx1::notify(message);
}

tresult PLUGIN_API KorvaneVXController::setComponentState(IBStream* state) try {
    if (!state) return kResultFalse;
    const std::vector<uint8_t> bytes = readWholeStream(state);
    std::vector<StatePair> pairs;
    // The container is read completely before any parameter is touched, so a refusal leaves the
    // current values standing.
    if (!readProcessorState(bytes.data(), bytes.size(), pairs)) return kResultFalse;

    // Defaults go first so that a parameter the state does not mention does not keep its value
    // from before. A state holding only the lookahead thus leaves the other writable parameters at
    // their defaults.
    applyDefaultParams(*this);

    // A cut-off chunk still yields the pairs before the cut.
    IEditController& edit = *this;
    for (const StatePair& pair : pairs) {
        // Unknown ids and non-finite values are skipped one by one, without failing the rest; the
        // parameter concerned stays at its default. A finite 1.5 is clamped to 1 and used.
        if (!isKnownParamId(pair.key)) continue;
        const float value = pairFloat(pair);
        if (!std::isfinite(value)) continue;
        edit.setParamNormalized(pair.key, clampNormalizedInput(static_cast<double>(value)));
    }
    return kResultOk;
} catch (...) {
    return resultOfEscapedException();
}

tresult PLUGIN_API KorvaneVXController::getState(IBStream* state) try {
    if (!state) return kResultFalse;
    std::vector<uint8_t> bytes = buildControllerState(UiSizeRegistry::instance().settingsFor(this), loadedPresetSnapshot());
    const auto length = static_cast<int32>(bytes.size());
    int32 written = 0;
    // A short write counts as failure even if the stream reports success, since a truncated state
    // could not be restored in full.
    if (state->write(bytes.data(), length, &written) != kResultOk || written != length) return kResultFalse;
    return kResultOk;
} catch (...) {
    return resultOfEscapedException();
}

tresult PLUGIN_API KorvaneVXController::setState(IBStream* state) try {
    if (!state) return kResultFalse;
    const std::vector<uint8_t> bytes = readWholeStream(state);
    // Decoded before the lock is taken, so another thread asking for the record waits only for the
    // move.
    RestoredControllerState restored = readControllerState(bytes.data(), bytes.size());
    if (restored.uiSize) UiSizeRegistry::instance().storeSettings(this, *restored.uiSize);
    {
        const std::lock_guard<std::mutex> lock(presetMutex);
        loadedPreset = std::move(restored.preset);
    }
    return kResultOk;
} catch (...) {
    return resultOfEscapedException();
}

bool KorvaneVXController::savePresetFile(const std::filesystem::path& path) {
    try {
        // The whole text first: a name that holds anything but a regular file is
        // then refused before it is touched.
        std::ostringstream out(std::ios::binary);
        writePresetHeader(out);
        writePresetLines(out, *this);
        // The stream is tested too: after a failed insertion the text would be incomplete, and no
        // file is written from it.
        return out && writePresetText(path, out.view());
    } catch (const std::exception&) {
        return false;
    }
}

bool KorvaneVXController::loadPresetFile(const std::filesystem::path& path) {
    std::vector<PresetValue> values;
    try {
        // All values are read before the first is applied, so a file that fails to read changes
        // nothing.
        if (!readPresetFile(path, values)) return false;
    } catch (const std::exception&) {
        // Only running out of memory gets here; it applies nothing.
        return false;
    }
    bool featureSeen = false;
    for (const PresetValue& entry : values) {
        // The controller takes the value first, then the host hears it as a complete edit, which
        // is how it reaches automation and the processor. Entries apply in order, so the later of
        // two with the same id wins.
        setParamNormalized(entry.id, entry.value);
        if (componentHandler) {
            componentHandler->beginEdit(entry.id);
            componentHandler->performEdit(entry.id, entry.value);
            componentHandler->endEdit(entry.id);
        }
        featureSeen = featureSeen || isFeatureParamId(entry.id);
    }
    // A file without any feature parameter stands for all features at their defaults.
    if (!values.empty() && !featureSeen) resetFeatureParams(*this);
    return !values.empty();
}

void KorvaneVXController::setLoadedPreset(std::string_view name) {
    // The values are captured before locking, to keep parameter access out from under the mutex.
    LoadedPresetState next{std::string(name), captureParamValues(*this)};
    const std::lock_guard<std::mutex> lock(presetMutex);
    loadedPreset = std::move(next);
}

LoadedPresetState KorvaneVXController::loadedPresetSnapshot() const {
    const std::lock_guard<std::mutex> lock(presetMutex);
    return loadedPreset;
}

void KorvaneVXController::clearLoadedPresetIf(std::string_view name) {
    // Declared before the lock, hence destroyed after it: the old record's memory is freed once
    // the mutex is released. Comparing and swapping under one lock also keeps a record set
    // meanwhile under another name from being dropped.
    LoadedPresetState dropped;
    const std::lock_guard<std::mutex> lock(presetMutex);
    if (loadedPreset.name == name) std::swap(dropped, loadedPreset);
}

tresult PLUGIN_API KorvaneVXController::setParamNormalized(ParamID id, ParamValue value) try {
    // A NaN would be stored as is by the parameter object and later reach its
    // conversions; the current value is kept instead.
    if (std::isnan(value)) return kInvalidArgument;
    const ParamValue old = getParamNormalized(id);
    const tresult result = EditControllerEx1::setParamNormalized(id, value);
    if (result != kResultOk) return result;
    if (changesLatency(id)) {
        // Read back instead of using the argument, because the parameter may store something else.
        // With 1.0 stored, a request for 1.5 is limited to 1.0 and arms no restart; repeating the
        // current value does not push the deadline back either.
        const ParamValue now = getParamNormalized(id);
        if (now < old || now > old) scheduleLatencyRestart();
    }
    return kResultOk;
} catch (...) {
    return resultOfEscapedException();
}

tresult PLUGIN_API KorvaneVXController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
    return EditControllerEx1::getParameterInfo(paramIndex, info);
}

tresult PLUGIN_API KorvaneVXController::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex < 0 || unitIndex >= getUnitCount()) return kInvalidArgument;
    return EditControllerEx1::getUnitInfo(unitIndex, info);
}

IPlugView* PLUGIN_API KorvaneVXController::createView(FIDString name) {
    if (!name || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    bool announced = false;
    try {
        // Must precede openEditorView, which passes on only the groups that exist by then.
        makeEditorBindings();
        leaseComponentHandlerRunLoop();
        sendEditorOpen(true);
        announced = true;
        return openEditorView();
    } catch (...) {
        // Out of memory: no editor, and the processor must not go on metering for one.
        if (announced) {
            // Sending allocates a message and can itself throw; an exception leaving this handler
            // would reach the host.
            try {
                sendEditorOpen(false);
            } catch (...) {
            }
        }
        return nullptr;
    }
}

IPlugView* KorvaneVXController::openEditorView() {
    // The callback is installed on a copy, so the stored platform stays as it was set for later
    // views. It captures this, so the controller must outlive the view's use of it.
    EditorPlatform platform = editorPlatform;
    platform.frameChanged = [this](IPlugFrame* previous, IPlugFrame* next) { editorFrameChanged(previous, next); };
    return createVxEditorView(this, &productName, editorBindings(), std::move(platform));
}

void KorvaneVXController::editorFrameChanged(IPlugFrame* previous, IPlugFrame* next) {
    // A frame is asked only when no loop is held, and it is remembered only if it supplied one.
    // Losing any other frame therefore leaves a lease from the context or the component handler
    // alone.
    if (next && !runLoopLease.held()) {
        runLoopLease.take(next);
        if (runLoopLease.held()) runLoopFrame = next;
    } else if (!next && previous && previous == runLoopFrame) {
        runLoopLease.release();
        runLoopFrame = nullptr;
        // The host's loop may stop ticking for us with the frame gone: a pending
        // restart is asked for now, not never, and later edits are not swallowed
        // by a timer that no longer ticks.
        if (latencyTimerRunning) finishLatencyRestart();
    }
}

// Some hosts answer for their run loop on the component handler once they have
// made an editor for the instance, before the view gets its frame, and keep it
// available after the editor closed.
void KorvaneVXController::leaseComponentHandlerRunLoop() {
    if (runLoopLease.held() || !componentHandler) return;
    runLoopLease.take(componentHandler);
    // The loop came from the handler, not from a frame, so closing the editor must not end this
    // lease.
    runLoopFrame = nullptr;
}

void KorvaneVXController::makeEditorBindings() {
    // Each group is made once and reused by later editors, so pointers handed out by
    // editorBindings stay valid when an editor is reopened.
    if (!webviewControllerBindings) webviewControllerBindings = std::make_unique<webhost::WebviewControllerBindings>(this);
    if (!vxBindings) vxBindings = std::make_unique<VxBindings>(this);
    if (!presetBindings) presetBindings = std::make_unique<PresetBindings>(this);
    if (!updateBindings) updateBindings = std::make_unique<UpdateBindings>();
}

webhost::BindingsList KorvaneVXController::editorBindings() const {
    webhost::BindingsList list;
    if (webviewControllerBindings) list.push_back(webviewControllerBindings.get());
    if (vxBindings) list.push_back(vxBindings.get());
    if (presetBindings) list.push_back(presetBindings.get());
    if (updateBindings) list.push_back(updateBindings.get());
    return list;
}

tresult PLUGIN_API KorvaneVXController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                              String128 string) {
    if (!string) return kInvalidArgument;
    return EditControllerEx1::getParamStringByValue(id, clampNormalizedInput(valueNormalized), string);
}

tresult PLUGIN_API KorvaneVXController::getParamValueByString(ParamID id, TChar* string,
                                                              ParamValue& valueNormalized) try {
    if (!string) return kInvalidArgument;
    // Read by our own code: the base would scan the text with one converter shared by
    // every thread of the process, which throws on a lone surrogate.
    const Parameter* parameter = getParameterObject(id);
    // Parsed into a local, so the caller's value is left untouched when the text cannot be read.
    ParamValue parsed = 0.0;
    if (!parameter || !paramValueFromText(*parameter, string, parsed)) return kResultFalse;
    valueNormalized = clampNormalizedInput(parsed);
    return kResultTrue;
} catch (...) {
    return resultOfEscapedException();
}

ParamValue PLUGIN_API KorvaneVXController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    return EditControllerEx1::normalizedParamToPlain(id, clampNormalizedInput(valueNormalized));
}

ParamValue PLUGIN_API KorvaneVXController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    // The result is clamped, not the input, because a plain value has the parameter's own range,
    // not 0..1.
    return clampNormalizedInput(EditControllerEx1::plainParamToNormalized(id, plainValue));
}

tresult PLUGIN_API KorvaneVXController::queryInterface(const TUID iid, void** obj) {
    // The macro adds a reference and returns when the id matches; other ids fall through to the
    // base.
    QUERY_INTERFACE(iid, obj, IDataExchangeReceiver::iid, IDataExchangeReceiver)
    return EditControllerEx1::queryInterface(iid, obj);
}

void PLUGIN_API KorvaneVXController::queueOpened(DataExchangeUserContextID, uint32, TBool& dispatchOnBackgroundThread) {
    // Asks for blocks on the user-interface thread, so filling the accumulator and taking
    // snapshots from it happen on the same thread.
    dispatchOnBackgroundThread = false;
}

void PLUGIN_API KorvaneVXController::queueClosed(DataExchangeUserContextID) {}

void PLUGIN_API KorvaneVXController::onDataExchangeBlocksReceived(DataExchangeUserContextID, uint32 numBlocks,
                                                                  DataExchangeBlock* blocks, TBool) {
    meterAccumulator.receive(numBlocks, blocks);
}

MeterSnapshot KorvaneVXController::takeMeterSnapshot() { return meterAccumulator.take(); }

void KorvaneVXController::editorDestroyed(EditorView* /*view*/) {
    if (webviewControllerBindings) webviewControllerBindings->detachWebview();
    // The mode is reset while there is still an editor to speak of, since without one the user
    // could not switch monitoring off. Nothing is sent if it was already 0.
    if (monitorMode != 0) {
        monitorMode = 0;
        sendIntMessage(kMonitorMessage, kMonitorModeAttr, 0);
    }
    sendEditorOpen(false);
}

void KorvaneVXController::setMonitorMode(uint32 mode) {
    monitorMode = (mode >= 1 && mode <= 4) ? mode : 0;
    sendIntMessage(kMonitorMessage, kMonitorModeAttr, monitorMode);
}

void KorvaneVXController::sendEditorOpen(bool open) {
    // Recorded before sending, so connect can repeat it to a processor that was not yet there to
    // receive it.
    announcedEditorOpen = open;
    sendIntMessage(kEditorOpenMessage, kEditorOpenAttr, open ? 1 : 0);
}

void KorvaneVXController::sendIntMessage(const char* messageId, const char* attribute, int64 value) {
    // The new message arrives with one reference, which owned takes over without adding another.
    // If the host supplies no message, the value is silently not sent.
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message) return;
    message->setMessageID(messageId);
    if (IAttributeList* attributes = message->getAttributes()) attributes->setInt(attribute, value);
    sendMessage(message);
}

void KorvaneVXController::scheduleLatencyRestart() {
    // Each call moves the deadline, and a running timer simply meets the later one. With changes
    // at 0 and 100 ms the deadline is 250 ms: the ticks before it do nothing, and the first tick
    // at or after it asks for a single restart.
    latencyDeadline = steadyClock() + kLatencyRestartDelayNs;
    latencyRestartPending = true;
    if (latencyTimerRunning) return;

    leaseComponentHandlerRunLoop();
    latencyTimer = owned(runLoopLease.createTimer(this, kLatencyTimerIntervalMs));
    latencyTimerRunning = static_cast<bool>(latencyTimer);
    if (latencyTimerRunning) return;

    // No timer could be made, so nothing would ever serve the pending flag; it is cleared and the
    // host is asked at once.
    latencyRestartPending = false;
    requestLatencyRestart();
}

void KorvaneVXController::onTimer(Timer* /*timer*/) {
    if (!latencyRestartPending || steadyClock() < latencyDeadline) return;
    finishLatencyRestart();
}

void KorvaneVXController::finishLatencyRestart() {
    if (latencyTimer) latencyTimer->stop();
    // Both flags are cleared before the host is called, so a latency change arriving during the
    // restart schedules a new one and is not swallowed.
    latencyTimerRunning = false;
    if (!latencyRestartPending) return;
    latencyRestartPending = false;
    requestLatencyRestart();
}

// The host may read the latency inside restartComponent, before its next process
// call has handed the processor the new values: the processor hears them first.
void KorvaneVXController::requestLatencyRestart() {
    sendLatencyValues();
    if (componentHandler) componentHandler->restartComponent(kLatencyChanged);
}

void KorvaneVXController::sendLatencyValues() {
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message) return;
    message->setMessageID(kLatencyValuesMessage);
    IAttributeList* attributes = message->getAttributes();
    if (!attributes) return;
    // All the table's values are sent, not just the changed one, so the processor can work out the
    // latency from a consistent set. If no message could be made, the caller still asks the host
    // for the restart.
    for (const LatencyParam& p : kLatencyParams) attributes->setFloat(p.attribute, getParamNormalized(p.id));
    sendMessage(message);
}

}  // namespace KorvaneVX
