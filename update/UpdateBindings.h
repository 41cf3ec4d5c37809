#pragma once
// The update page functions: the page reads the process-wide update status and
// switches the check, postpones the notice or skips a version. Every function
// answers with the status object; the page hears of news only that way.

#include "update/UpdateTypes.h"
#include "webview/Bindings.h"
#include "webview/JsonText.h"

namespace KorvaneVX {

class UpdateChecker;

// The seven members the page reads; the three texts only when an update exists.
webhost::Json updateStatusToJson(const UpdateStatus& status);

class UpdateBindings : public webhost::Bindings {
public:
    // The functions act on the given checker (the process-wide one by default).
    explicit UpdateBindings(UpdateChecker* checker = nullptr);

    void Bind(webhost::Webview* webview) override;

private:
    UpdateChecker& checker_;
};

}  // namespace KorvaneVX
