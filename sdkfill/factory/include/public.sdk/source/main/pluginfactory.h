#pragma once
// Steinberg::CPluginFactory for SDKs that lack it: the class factory a module
// hands to the host, listing the registered classes and creating their objects.

#include "pluginterfaces/base/ipluginbase.h"

#include <vector>

namespace Steinberg {

class CPluginFactory : public IPluginFactory3
{
public:
	explicit CPluginFactory (const PFactoryInfo& info);
	virtual ~CPluginFactory ();

	// createFunc gets context and returns a new object with one reference, or null.
	// Registration fails (false) for a null info or create function, or when
	// memory runs out.
	bool registerClass (const PClassInfo* info, FUnknown* (*createFunc) (void*), void* context = nullptr);
	bool registerClass (const PClassInfo2* info, FUnknown* (*createFunc) (void*), void* context = nullptr);
	bool registerClass (const PClassInfoW* info, FUnknown* (*createFunc) (void*), void* context = nullptr);

	DECLARE_FUNKNOWN_METHODS

	//---from IPluginFactory------
	tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) SMTG_OVERRIDE;
	int32 PLUGIN_API countClasses () SMTG_OVERRIDE;
	// Classes registered with PClassInfoW have no 8-bit form: kResultFalse.
	tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) SMTG_OVERRIDE;
	tresult PLUGIN_API createInstance (FIDString cid, FIDString _iid, void** obj) SMTG_OVERRIDE;

	//---from IPluginFactory2-----
	tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) SMTG_OVERRIDE;

	//---from IPluginFactory3-----
	tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) SMTG_OVERRIDE;
	tresult PLUGIN_API setHostContext (FUnknown* context) SMTG_OVERRIDE;

protected:
	struct PClassEntry
	{
		PClassInfo2 info8;
		PClassInfoW info16;
		FUnknown* (*createFunc) (void*);
		void* context;
		bool isUnicode;
	};

	bool addEntry (const PClassEntry& entry);

	PFactoryInfo factoryInfo;
	std::vector<PClassEntry> classes;
};

// The module's factory while one exists; a factory clears it when its last
// reference goes.
extern CPluginFactory* gPluginFactory;

} // namespace Steinberg
