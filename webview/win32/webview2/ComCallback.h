#pragma once
// A COM handler object (IUnknown plus Invoke) of one WebView2 handler interface that
// calls a function. The runtime holds a counted reference to it and may call it after
// its maker is gone: detach() makes later calls answer E_FAIL and do nothing.

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace webhost {

template <class Interface, const IID& kInterfaceId, class... Args>
class ComCallback final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // A new object with one reference, which the caller owns.
    static ComCallback* make(Function function) { return new ComCallback(std::move(function)); }

    void detach() { call = nullptr; }

    // Nothing thrown leaves for the runtime, whose frames cannot unwind it.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
        AddRef();  // alive to the end of the call, whatever the call releases
        HRESULT result = E_FAIL;
        try {
            const Function function = call;  // the call may detach this handler
            if (function) result = function(args...);
        } catch (...) {
            result = E_FAIL;
        }
        Release();
        return result;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kInterfaceId)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

private:
    explicit ComCallback(Function function) : call(std::move(function)) {}
    ~ComCallback() = default;

    std::atomic<ULONG> references{1};
    Function call;
};

}  // namespace webhost
