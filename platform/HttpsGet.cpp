/*
 * Builds the answer for a finished exchange; ok depends on the status alone, so a 404 keeps its
 * body but is not ok.
 */
#include "platform/HttpsGet.h"

#include <utility>

namespace kvx::platform {

HttpResponse completeResponse(int32_t status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.ok = status >= 200 && status <= 299;
    response.body = std::move(body);
    return response;
}

}  // namespace kvx::platform
