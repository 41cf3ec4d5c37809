/*
 * Keeps a list of registered plug-in classes and answers the host's queries by index and its
 * creation requests by class id. Each registerClass overload brings its input to one entry that
 * holds an 8-bit and a UTF-16 description, and the getters read whichever form they need. The
 * UTF-16 form is filled for every entry, so createInstance can match ids on it alone. Classes have
 * to be registered before the host counts or creates them.
 */
#include "public.sdk/source/main/pluginfactory.h"

#include "kvx/Utf16.h"

#include <cstring>
#include <string_view>

namespace Steinberg {

CPluginFactory* gPluginFactory = nullptr;

namespace {

// The 8-bit fields are UTF-8 and need not end in a zero when they fill their
// array; the copy never reads or writes past either array.
template <size_t N, size_t M>
void widen (char16 (&dst)[N], const char8 (&src)[M])
{
	static_assert (N >= M, "destination too small");
	size_t length = 0;
	while (length < M && src[length] != 0)
		++length;
	kvx::utf8ToUtf16 (std::string_view (src, length), dst, N);
}

// The category fields are 8-bit in both structures and are copied as they are; only name, vendor
// and the two version texts are converted.
PClassInfoW unicodeForm (const PClassInfo2& info)
{
	PClassInfoW w {};
	memcpy (w.cid, info.cid, sizeof (TUID));
	w.cardinality = info.cardinality;
	memcpy (w.category, info.category, sizeof (w.category));
	widen (w.name, info.name);
	w.classFlags = info.classFlags;
	memcpy (w.subCategories, info.subCategories, sizeof (w.subCategories));
	widen (w.vendor, info.vendor);
	widen (w.version, info.version);
	widen (w.sdkVersion, info.sdkVersion);
	return w;
}

} // namespace

CPluginFactory::CPluginFactory (const PFactoryInfo& info) : factoryInfo (info)
{
	// Starts the reference count at 1, which belongs to whoever made the factory.
	FUNKNOWN_CTOR
}

CPluginFactory::~CPluginFactory ()
{
	// The comparison keeps the end of another factory from clearing a pointer that is not its own.
	if (gPluginFactory == this)
		gPluginFactory = nullptr;
}

IMPLEMENT_REFCOUNT (CPluginFactory)

tresult PLUGIN_API CPluginFactory::queryInterface (const TUID _iid, void** obj)
{
	if (!obj)
		return kInvalidArgument;
	// Each macro returns from the method on a match, after adding a reference, so the lines below
	// are reached only for an unknown id.
	QUERY_INTERFACE (_iid, obj, FUnknown::iid, IPluginFactory)
	QUERY_INTERFACE (_iid, obj, IPluginFactory::iid, IPluginFactory)
	QUERY_INTERFACE (_iid, obj, IPluginFactory2::iid, IPluginFactory2)
	QUERY_INTERFACE (_iid, obj, IPluginFactory3::iid, IPluginFactory3)
	*obj = nullptr;
	return kNoInterface;
}

bool CPluginFactory::registerClass (const PClassInfo* info, FUnknown* (*createFunc) (void*), void* context)
{
	if (!info || !createFunc)
		return false;
	// Zeroed first, so the fields PClassInfo lacks, such as the flags, vendor and versions, are
	// registered as 0 or empty texts.
	PClassInfo2 info2 {};
	memcpy (info2.cid, info->cid, sizeof (TUID));
	info2.cardinality = info->cardinality;
	memcpy (info2.category, info->category, sizeof (info2.category));
	memcpy (info2.name, info->name, sizeof (info2.name));
	return registerClass (&info2, createFunc, context);
}

bool CPluginFactory::registerClass (const PClassInfo2* info, FUnknown* (*createFunc) (void*), void* context)
{
	if (!info || !createFunc)
		return false;
	return addEntry (PClassEntry {*info, unicodeForm (*info), createFunc, context, false});
}

bool CPluginFactory::registerClass (const PClassInfoW* info, FUnknown* (*createFunc) (void*), void* context)
{
	if (!info || !createFunc)
		return false;
	// The 8-bit form stays empty, and the flag makes the 8-bit getters answer kResultFalse instead
	// of passing it off as a description.
	return addEntry (PClassEntry {PClassInfo2 {}, *info, createFunc, context, true});
}

// No exception may reach the module's registration code, so a failed push_back becomes false and
// the list stays as it was. Duplicate ids are not refused; createInstance uses the first.
bool CPluginFactory::addEntry (const PClassEntry& entry)
{
	try
	{
		classes.push_back (entry);
		return true;
	}
	catch (...)
	{
		return false;
	}
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo (PFactoryInfo* info)
{
	if (!info)
		return kInvalidArgument;
	*info = factoryInfo;
	return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses ()
{
	return static_cast<int32> (classes.size ());
}

tresult PLUGIN_API CPluginFactory::getClassInfo (int32 index, PClassInfo* info)
{
	if (!info || index < 0 || index >= countClasses ())
		return kInvalidArgument;
	const PClassEntry& entry = classes[static_cast<size_t> (index)];
	*info = PClassInfo {};
	if (entry.isUnicode)
		return kResultFalse;
	memcpy (info->cid, entry.info8.cid, sizeof (TUID));
	info->cardinality = entry.info8.cardinality;
	memcpy (info->category, entry.info8.category, sizeof (info->category));
	memcpy (info->name, entry.info8.name, sizeof (info->name));
	return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2 (int32 index, PClassInfo2* info)
{
	if (!info || index < 0 || index >= countClasses ())
		return kInvalidArgument;
	const PClassEntry& entry = classes[static_cast<size_t> (index)];
	if (entry.isUnicode)
	{
		*info = PClassInfo2 {};
		return kResultFalse;
	}
	*info = entry.info8;
	return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode (int32 index, PClassInfoW* info)
{
	if (!info || index < 0 || index >= countClasses ())
		return kInvalidArgument;
	*info = classes[static_cast<size_t> (index)].info16;
	return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance (FIDString cid, FIDString _iid, void** obj)
{
	if (!obj)
		return kInvalidArgument;
	*obj = nullptr;
	if (!cid || !_iid)
		return kInvalidArgument;
	for (const PClassEntry& entry : classes)
	{
		// The id is compared as sizeof (TUID) raw bytes, not as text, so a zero byte within it
		// does not end the comparison.
		if (memcmp (entry.info16.cid, cid, sizeof (TUID)) != 0)
			continue;
		FUnknown* instance = entry.createFunc (entry.context);
		if (!instance)
			return kNoInterface;
		const tresult result = instance->queryInterface (_iid, obj);
		// createFunc's reference is dropped here. After a successful query the caller's own
		// reference keeps the object alive; after a failed one this release normally destroys it.
		instance->release ();
		if (result != kResultOk)
		{
			*obj = nullptr;
			return kNoInterface;
		}
		return kResultOk;
	}
	return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext (FUnknown* /*context*/)
{
	// The context is not kept, and the result tells the host so.
	return kNotImplemented;
}

} // namespace Steinberg
