#pragma once
// Stand-in for REAPER's host extension: answers the parent objects and API
// functions a test sets up, and counts what the plug-in asked for.

#include "plugin/ReaperHostApplication.h"

#include "base/source/fobject.h"

#include <map>
#include <string>
#include <vector>

namespace kvxtest {

class FakeReaperHost : public Steinberg::FObject, public KorvaneVX::IReaperHostApplication {
public:
    void setParent(Steinberg::uint32 kind, void* object) { parents[kind] = object; }
    void setApi(const std::string& name, void* function) { functions[name] = function; }
    int parentRequests(Steinberg::uint32 kind) const;
    const std::vector<std::string>& apiRequests() const { return apiNames; }

    void* PLUGIN_API getReaperApi(Steinberg::FIDString name) override;
    void* PLUGIN_API getReaperParent(Steinberg::uint32 kind) override;

    DEFINE_INTERFACES
        DEF_INTERFACE(KorvaneVX::IReaperHostApplication)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    std::map<Steinberg::uint32, void*> parents;
    std::map<std::string, void*> functions;
    std::map<Steinberg::uint32, int> parentCounts;
    std::vector<std::string> apiNames;
};

}  // namespace kvxtest

