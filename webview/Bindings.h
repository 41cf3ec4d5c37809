#pragma once
// A group of page functions, and the ordered list of groups an editor binds.

#include <vector>

namespace webhost {

class Webview;

class Bindings {
public:
    // Registers each function of the group on webview with BindFunction.
    virtual void Bind(Webview* webview) = 0;
    // webview is about to be destroyed: nothing of the group may point at it
    // afterwards. A group that keeps no pointer to a web view has nothing to do.
    virtual void Unbind(Webview* /*webview*/) {}

protected:
    // Groups belong to their owner and are never deleted through this type.
    ~Bindings() = default;
};

// Non-owning, bound in list order.
using BindingsList = std::vector<Bindings*>;

}  // namespace webhost
