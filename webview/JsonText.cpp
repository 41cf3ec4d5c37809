/*
 * Serializes JSON values, catching a discarded one before dump, which would print it as text that
 * is not JSON.
 */
#include "webview/JsonText.h"

namespace webhost {

std::string toJsonText(const Json& value) {
    if (value.is_discarded()) return "null";
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace webhost
