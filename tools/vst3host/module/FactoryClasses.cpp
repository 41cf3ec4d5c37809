/*
 * Copies what a plug-in factory reports about itself and its classes into plain structures with
 * UTF-8 text. For each class index the richest interface is asked first, and the next one only
 * when that interface is absent or refuses. Structures are zeroed before the factory fills them.
 * The factory pointer is borrowed, and no reference to it is held once a call returns.
 */
#include "tools/vst3host/module/FactoryClasses.h"

#include "kvx/Utf16.h"
#include "pluginterfaces/base/funknown.h"

#include <cstring>

namespace kvxhost {
namespace {

using namespace Steinberg;

// Fixed-size fields need not be terminated: read up to the first zero or the end.
template <std::size_t N>
std::string text(const char8 (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != 0) ++length;
    return std::string(field, length);
}

// The 16-bit overload bounds its scan the same way; length counts code units, not characters.
template <std::size_t N>
std::string text(const char16 (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != 0) ++length;
    return kvx::utf16ToUtf8(kvx::Utf16View(field, length));
}

// Class info 2 and its unicode form carry the same fields in 8- or 16-bit text.
template <typename Info>
void describe(const Info& info, ClassDescription& out) {
    // A TUID is 16 raw bytes that may include zeros, so it is copied by size and never as a
    // string.
    std::memcpy(out.cid, info.cid, sizeof(TUID));
    out.cardinality = info.cardinality;
    out.category = text(info.category);
    out.name = text(info.name);
    // Lets a reader tell a field the factory left empty from one it was never asked for.
    out.hasInfo2 = true;
    out.classFlags = info.classFlags;
    out.subCategories = text(info.subCategories);
    out.vendor = text(info.vendor);
    out.version = text(info.version);
    out.sdkVersion = text(info.sdkVersion);
}

bool readUnicode(IPluginFactory* factory, int32 index, ClassDescription& out) {
    // FUnknownPtr queries the factory for the interface and releases it at the end of the scope;
    // it is null when the factory lacks it.
    FUnknownPtr<IPluginFactory3> factory3(factory);
    if (!factory3) return false;
    PClassInfoW info{};
    if (factory3->getClassInfoUnicode(index, &info) != kResultOk) return false;
    describe(info, out);
    return true;
}

bool readInfo2(IPluginFactory* factory, int32 index, ClassDescription& out) {
    FUnknownPtr<IPluginFactory2> factory2(factory);
    if (!factory2) return false;
    PClassInfo2 info{};
    if (factory2->getClassInfo2(index, &info) != kResultOk) return false;
    describe(info, out);
    return true;
}

// The last resort needs no interface query. hasInfo2 stays false and the extended fields keep
// their defaults.
bool readInfo(IPluginFactory* factory, int32 index, ClassDescription& out) {
    PClassInfo info{};
    if (factory->getClassInfo(index, &info) != kResultOk) return false;
    std::memcpy(out.cid, info.cid, sizeof(TUID));
    out.cardinality = info.cardinality;
    out.category = text(info.category);
    out.name = text(info.name);
    return true;
}

}  // namespace

bool readFactoryInfo(IPluginFactory* factory, FactoryDescription& out) {
    if (!factory) return false;
    PFactoryInfo info{};
    // out is written only after the call succeeds, so a refusal leaves it as it was.
    if (factory->getFactoryInfo(&info) != kResultOk) return false;
    out.vendor = text(info.vendor);
    out.url = text(info.url);
    out.email = text(info.email);
    out.flags = info.flags;
    return true;
}

std::vector<ClassDescription> readFactoryClasses(IPluginFactory* factory) {
    std::vector<ClassDescription> classes;
    if (!factory) return classes;
    const int32 count = factory->countClasses();
    for (int32 index = 0; index < count; ++index) {
        // Each reader writes to description only once its query has succeeded, so a refused
        // attempt leaves nothing behind for the next one. A class refused by all three is skipped,
        // and later classes then sit at a lower position than their factory index.
        ClassDescription description;
        if (readUnicode(factory, index, description) || readInfo2(factory, index, description) ||
            readInfo(factory, index, description))
            classes.push_back(description);
    }
    return classes;
}

const ClassDescription* findFirstClass(const std::vector<ClassDescription>& classes,
                                       std::string_view category) {
    // The first match in list order wins. The result points into classes, so it must not outlive
    // the vector or a change to it.
    for (const ClassDescription& c : classes)
        if (c.category == category) return &c;
    return nullptr;
}

std::string cidToHex(const TUID cid) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < sizeof(TUID); ++i) {
        // TUID elements may be signed chars, and a negative one would give a negative index into
        // digits. As unsigned, 0xAB splits into 10 and 11 and yields "AB".
        const auto byte = static_cast<unsigned char>(cid[i]);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

}  // namespace kvxhost
