/*
 * Builds one plug-in from a module's factory, keeps it wired to its host context and takes it down
 * again. The create functions allocate the instance and leave the work to setUp, which goes
 * through component, processor, controller, buses, connection and state in that order and stops at
 * the first refusal. The flags record which steps took place, and the destructor reads them to
 * undo just those, so a half-built instance can simply be dropped. Component state reaches the
 * controller as bytes in a memory stream, both during setup and when a saved state is loaded.
 */
#include "tools/vst3host/PluginInstance.h"

#include "tools/vst3host/module/FactoryClasses.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <cstring>

namespace kvxhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// A component can answer getControllerClassId with success and still leave the id zeroed; setUp
// treats that as naming no controller class.
bool isNullCid(const TUID cid) {
    for (std::size_t i = 0; i < sizeof(TUID); ++i)
        if (cid[i] != 0) return false;
    return true;
}

// Hosts activate the buses that ask for it right after initialization.
void activateDefaultBuses(IComponent* component) {
    // The enumerators are cast to the integer types that the component's methods take, which also
    // gives each braced list a single element type.
    for (MediaType type : {MediaType(kAudio), MediaType(kEvent)}) {
        for (BusDirection direction : {BusDirection(kInput), BusDirection(kOutput)}) {
            const int32 count = component->getBusCount(type, direction);
            for (int32 index = 0; index < count; ++index) {
                BusInfo info{};
                // The flags are read only after getBusInfo succeeds. The result of activateBus is
                // ignored, so a refusal does not stop the setup.
                if (component->getBusInfo(type, direction, index, info) == kResultOk &&
                    (info.flags & BusInfo::kDefaultActive))
                    component->activateBus(type, direction, index, true);
            }
        }
    }
}

}  // namespace

std::unique_ptr<PluginInstance> PluginInstance::create(IPluginFactory* factory, const TUID cid,
                                                       std::string& error, FUnknown* hostContext) {
    if (!factory) {
        error = "no factory";
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<PluginInstance> instance(new PluginInstance);
    if (!hostContext) {
        instance->ownContext = std::make_unique<HostApplication>();
        hostContext = instance->ownContext.get();
    }
    // Must be set before setUp, which passes it to the initialize calls of component and
    // controller.
    instance->context = hostContext;
    // On failure the destructor undoes whatever was set up.
    if (!instance->setUp(factory, cid, error)) return nullptr;
    return instance;
}

// Looks up the class id and hands over to create, so the same ownership and failure rules apply.
std::unique_ptr<PluginInstance> PluginInstance::createFirstAudioModule(IPluginFactory* factory,
                                                                       std::string& error,
                                                                       FUnknown* hostContext) {
    const std::vector<ClassDescription> classes = readFactoryClasses(factory);
    const ClassDescription* audioModule = findFirstClass(classes, kVstAudioEffectClass);
    if (!audioModule) {
        error = "the factory offers no class of category \"" + std::string(kVstAudioEffectClass) + "\"";
        return nullptr;
    }
    return create(factory, audioModule->cid, error, hostContext);
}

// May return false with the instance partly built. Each flag is set only once its step is reached,
// so the destructor can tell what needs undoing.
bool PluginInstance::setUp(IPluginFactory* factory, const TUID cid, std::string& error) {
    IComponent* rawComponent = nullptr;
    if (factory->createInstance(cid, IComponent::iid, reinterpret_cast<void**>(&rawComponent)) != kResultOk ||
        !rawComponent) {
        error = "the factory cannot create the component " + cidToHex(cid);
        return false;
    }
    // owned takes over the reference that createInstance returned without adding another; a plain
    // IPtr assignment would add one and leak the object.
    componentPtr = owned(rawComponent);
    if (componentPtr->initialize(context) != kResultOk) {
        error = "the component's initialize failed";
        return false;
    }
    // Set only after initialize succeeded, so that terminate is never called on a component whose
    // initialize failed.
    componentInitialized = true;

    // Asks the same object for another interface; the pointer is null when the component does not
    // implement it.
    processorPtr = FUnknownPtr<IAudioProcessor>(componentPtr);
    if (!processorPtr) {
        error = "the component has no IAudioProcessor";
        return false;
    }

    TUID controllerCid = {};
    // Two layouts are possible. A component that names a controller class gets a second object
    // from the factory, with its own initialize. Otherwise the component itself has to offer
    // IEditController.
    if (componentPtr->getControllerClassId(controllerCid) == kResultOk && !isNullCid(controllerCid)) {
        IEditController* rawController = nullptr;
        if (factory->createInstance(controllerCid, IEditController::iid,
                                    reinterpret_cast<void**>(&rawController)) != kResultOk ||
            !rawController) {
            error = "the factory cannot create the controller " + cidToHex(controllerCid);
            return false;
        }
        controllerPtr = owned(rawController);
        if (controllerPtr->initialize(context) != kResultOk) {
            error = "the controller's initialize failed";
            return false;
        }
        controllerInitialized = true;
    } else {
        // This is the component again, already initialized above. controllerInitialized stays
        // false, so the destructor calls terminate on the shared object once, not twice.
        controllerPtr = FUnknownPtr<IEditController>(componentPtr);
        if (!controllerPtr) {
            error = "the component names no controller class and is no IEditController itself";
            return false;
        }
        singleComponent = true;
    }

    activateDefaultBuses(componentPtr);
    // A single component has no counterpart to connect to, but it still goes through transferState
    // and receives its own state.
    if (!singleComponent && !connect(error)) return false;
    return transferState(error);
}

// Connection points are optional: if either side lacks one, setup goes on with connected still
// false. Otherwise each side is given the other, and both must accept.
bool PluginInstance::connect(std::string& error) {
    componentConnection = FUnknownPtr<IConnectionPoint>(componentPtr);
    controllerConnection = FUnknownPtr<IConnectionPoint>(controllerPtr);
    if (!componentConnection || !controllerConnection) return true;  // nothing to connect
    connected = true;  // from here the destructor disconnects whatever half succeeded
    if (componentConnection->connect(controllerConnection) != kResultOk) {
        error = "the component refused the connection to the controller";
        return false;
    }
    if (controllerConnection->connect(componentConnection) != kResultOk) {
        error = "the controller refused the connection to the component";
        return false;
    }
    return true;
}

// Disconnects first, while both objects are still initialized, then terminates the controller
// before the component. The host context goes last because the plug-in objects were given a
// pointer to it and may use it until they are released. Defined here because the header only
// forward-declares HostApplication, and deleting it needs the full type.
PluginInstance::~PluginInstance() {
    if (connected) {
        componentConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(componentConnection);
    }
    // Drops the extra references to both objects before terminate is called.
    componentConnection = nullptr;
    controllerConnection = nullptr;
    if (controllerInitialized) controllerPtr->terminate();
    if (componentInitialized) componentPtr->terminate();
    controllerPtr = nullptr;
    processorPtr = nullptr;
    componentPtr = nullptr;
    context = nullptr;
    ownContext.reset();
}

bool PluginInstance::transferState(std::string& error) {
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    if (componentPtr->getState(stream) != kResultOk) return true;  // no state to hand over
    // getState leaves the position behind the last byte written. Without the rewind the controller
    // would start reading at the end and find nothing.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    if (controllerPtr->setComponentState(stream) != kResultOk) {
        error = "the controller refused the component's state";
        return false;
    }
    return true;
}

bool PluginInstance::saveComponentState(std::vector<char>& bytes, std::string& error) {
    IPtr<MemoryStream> stream = owned(new MemoryStream);
    if (componentPtr->getState(stream) != kResultOk) {
        error = "the component's getState failed";
        return false;
    }
    const char* data = stream->getData();
    // Copies the data out, since the stream frees its buffer on return. On failure the caller's
    // vector keeps its former content.
    bytes.assign(data, data + stream->getSize());
    return true;
}

bool PluginInstance::loadComponentState(const std::vector<char>& bytes, std::string& error) {
    // MemoryStream wants writable memory; the caller's bytes stay untouched.
    std::vector<char> copy(bytes);
    // The stream works directly on this buffer instead of copying it. copy is declared first and
    // therefore destroyed after the stream.
    IPtr<MemoryStream> stream = owned(new MemoryStream(copy.data(), static_cast<TSize>(copy.size())));
    if (componentPtr->setState(stream) != kResultOk) {
        error = "the component refused the state";
        return false;
    }
    // setState has moved the read position, and the controller must see the same bytes from the
    // start. If it refuses them, the component already holds the new state.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    if (controllerPtr->setComponentState(stream) != kResultOk) {
        error = "the controller refused the state";
        return false;
    }
    return true;
}

}  // namespace kvxhost
