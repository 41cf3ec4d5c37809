#include "plugin/module/PluginFactoryBuilder.h"

#include <atomic>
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

// The process's factory. Finding it (acquire) and letting it go with the last
// reference are one decision under gFactoryMutex: otherwise a release on one
// thread could delete the factory that another thread has just found and is
// about to hand out again.
class ModuleFactory final : public CPluginFactory {
public:
    using CPluginFactory::CPluginFactory;

    uint32 PLUGIN_API addRef() override { return references.fetch_add(1, std::memory_order_relaxed) + 1; }

    uint32 PLUGIN_API release() override {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        const uint32 left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            gPluginFactory = nullptr;
            delete this;
        }
        return left;
    }

private:
    std::atomic<uint32> references{1};
};

}  // namespace

IPluginFactory* acquirePluginFactory() {
    // Nothing may throw out to the host: without memory there is no factory.
    try {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        if (gPluginFactory) {
            gPluginFactory->addRef();
            return gPluginFactory;
        }
        auto* factory = new ModuleFactory(factoryInfo());
        const ClassInfos& infos = classInfos();
        if (!factory->registerClass(&infos.processor, KorvaneVXProcessor::createInstance) ||
            !factory->registerClass(&infos.controller, KorvaneVXController::createInstance)) {
            delete factory;  // nobody else knows it yet
            return nullptr;
        }
        gPluginFactory = factory;
        return factory;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace KorvaneVX
