#pragma once
// One plug-in instance as a host sets it up: the component with its audio processor and
// its edit controller, both initialized with a host context, connected to each other and
// with the component's state handed to the controller. Undone in reverse on destruction.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <memory>
#include <string>
#include <vector>

namespace Steinberg::Vst {
class HostApplication;
}

namespace kvxhost {

class PluginInstance {
public:
    // Creates the component of class cid and its controller (the controller class the
    // component names, or the component itself when it is its own controller), activates
    // the buses that ask for it, connects the two and transfers the state. hostContext
    // null: the instance makes its own host application, which also creates messages;
    // a given one must outlive the instance, as must the factory's module. Null, with the
    // reason in error, on any failure.
    static std::unique_ptr<PluginInstance> create(Steinberg::IPluginFactory* factory,
                                                  const Steinberg::TUID cid, std::string& error,
                                                  Steinberg::FUnknown* hostContext = nullptr);

    // The same for the factory's first class of category "Audio Module Class".
    static std::unique_ptr<PluginInstance> createFirstAudioModule(
        Steinberg::IPluginFactory* factory, std::string& error,
        Steinberg::FUnknown* hostContext = nullptr);

    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    Steinberg::Vst::IComponent* component() const { return componentPtr; }
    Steinberg::Vst::IAudioProcessor* processor() const { return processorPtr; }
    Steinberg::Vst::IEditController* controller() const { return controllerPtr; }
    Steinberg::FUnknown* hostContext() const { return context; }
    bool isSingleComponent() const { return singleComponent; }

    // Component getState, then controller setComponentState with those bytes. A component
    // that gives no state is not an error; a controller that refuses a given state is.
    bool transferState(std::string& error);

    // The component's state as getState writes it.
    bool saveComponentState(std::vector<char>& bytes, std::string& error);

    // As a host restores a project: component setState, then controller setComponentState.
    bool loadComponentState(const std::vector<char>& bytes, std::string& error);

private:
    PluginInstance() = default;
    bool setUp(Steinberg::IPluginFactory* factory, const Steinberg::TUID cid, std::string& error);
    bool connect(std::string& error);

    // The SDK's host application is not reference counted: the instance owns the one it makes.
    std::unique_ptr<Steinberg::Vst::HostApplication> ownContext;
    Steinberg::FUnknown* context = nullptr;
    Steinberg::IPtr<Steinberg::Vst::IComponent> componentPtr;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processorPtr;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controllerPtr;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> controllerConnection;
    bool componentInitialized = false;
    bool controllerInitialized = false;
    bool singleComponent = false;
    bool connected = false;
};

}  // namespace kvxhost
