#include "plugin/module/PluginFactoryBuilder.h"

#include <cstring>
#include <mutex>

#include "plugin/controller/KorvaneVXController.h"
#include "plugin/processor/KorvaneVXProcessor.h"
#include "plugin/PluginIds.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/main/pluginfactory.h"

namespace KorvaneVX {
namespace {

using namespace Steinberg;

template <size_t N>
void copyText(char8 (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

PFactoryInfo factoryInfo() {
    PFactoryInfo info;  // zero-filled by its constructor
    copyText(info.vendor, "KorvaneDSP");
    copyText(info.url, "https://www.korvanedsp.com");
    copyText(info.email, "mailto:support@korvanedsp.com");
    info.flags = PFactoryInfo::kUnicode;
    return info;
}

PClassInfo2 classInfo(const FUID& cid, const char* category, const char* name, int32 flags,
                      const char* subCategories) {
    PClassInfo2 info;  // zero-filled by its constructor
    cid.toTUID(info.cid);
    info.cardinality = PClassInfo::kManyInstances;
    copyText(info.category, category);
    copyText(info.name, name);
    info.classFlags = static_cast<uint32>(flags);
    copyText(info.subCategories, subCategories);
    copyText(info.version, kProductVersion);
    copyText(info.sdkVersion, "VST 3.8.0");
    return info;
}

// Built once per process and reused by every later factory.
struct ClassInfos {
    PClassInfo2 processor;
    PClassInfo2 controller;
};

const ClassInfos& classInfos() {
    static const ClassInfos infos{
        classInfo(kProcessorUID, kVstAudioEffectClass, "KorvaneVX", Vst::kDistributable, "Fx|Dynamics"),
        classInfo(kControllerUID, kVstComponentControllerClass, "KorvaneVXController", 0, ""),
    };
    return infos;
}

std::mutex gFactoryMutex;

}  // namespace

IPluginFactory* acquirePluginFactory() {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    if (gPluginFactory) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    auto* factory = new CPluginFactory(factoryInfo());
    const ClassInfos& infos = classInfos();
    factory->registerClass(&infos.processor, KorvaneVXProcessor::createInstance);
    factory->registerClass(&infos.controller, KorvaneVXController::createInstance);
    gPluginFactory = factory;
    return factory;
}

}  // namespace KorvaneVX
