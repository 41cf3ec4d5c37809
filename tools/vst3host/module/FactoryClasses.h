#pragma once
// What a class factory says about itself and its classes, in UTF-8, from the richest
// class info it offers (unicode, then class info 2, then the plain class info).

#include "pluginterfaces/base/ipluginbase.h"

#include <string>
#include <string_view>
#include <vector>

namespace kvxhost {

struct FactoryDescription {
    std::string vendor;
    std::string url;
    std::string email;
    Steinberg::int32 flags = 0;
};

struct ClassDescription {
    Steinberg::TUID cid = {};
    Steinberg::int32 cardinality = 0;
    std::string category;
    std::string name;
    // The fields below come from class info 2 or unicode; hasInfo2 says whether they are known.
    bool hasInfo2 = false;
    Steinberg::uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

// False when the factory refuses its info.
bool readFactoryInfo(Steinberg::IPluginFactory* factory, FactoryDescription& out);

// Classes whose info the factory refuses are left out.
std::vector<ClassDescription> readFactoryClasses(Steinberg::IPluginFactory* factory);

// Null when no class has that category.
const ClassDescription* findFirstClass(const std::vector<ClassDescription>& classes,
                                       std::string_view category);

// The 16 bytes in memory order as 32 upper-case hex digits.
std::string cidToHex(const Steinberg::TUID cid);

}  // namespace kvxhost
