#include "acquire/offer_request.h"

#include "base/http_client.h"
#include "base/text_utils.h"
#include "base/url_encoding.h"
#include "catalog/data_service_client.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quorlin {

namespace {

constexpr long kOfferTimeoutMs = 10000;

// The sub_codes of error replies about the offer itself rather than the account or the call.
constexpr std::array<std::string_view, 1> kOfferMissingSubCodes = {"isv.offer-not-exist"};

} // namespace

std::string offerRequestBody(const ServiceConnection& app, const std::string& offerNumber) {
    return "app_key=" + app.appKey + "&method=offer.get&offerId=" + offerNumber +
           "&returnFields=" + kOfferReturnFields + "&codeid=" + ParamsEncodeCode(app.userCode) +
           "&nvversion=" + app.appVersion;
}

OfferReply offer_get(const ServiceConnection& app, const std::string& offerNumber, DiagnosticSink* sink,
                     const std::atomic<bool>* cancel) {
    HttpRequest request;
    request.method = "POST";
    request.url = app.openApiUrl();
    request.referer = app.serviceBaseUrl();
    request.userAgent = kOfferRequestAgent;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = offerRequestBody(app, offerNumber);
    request.connectTimeoutMs = kOfferTimeoutMs;
    request.readTimeoutMs = kOfferTimeoutMs;
    request.cancel = cancel;
    if (sink != nullptr && sink->visible()) {
        sink->append(maskSecrets(request.url + "?" + request.body, serviceSecrets(app)));
    }

    const HttpResponse response = httpRequest(request);
    OfferReply reply;
    if (cancel != nullptr && cancel->load()) {
        reply.cancelled = true;
        return reply;
    }
    // Only a complete reply with status 200 or 206 counts; anything else is a failed transfer.
    if (!response.error.empty() || (response.status != 200 && response.status != 206)) {
        reply.failureText = response.failureText();
        return reply;
    }
    reply.transferred = true;
    reply.body = response.body;
    if (sink != nullptr && sink->visible()) {
        sink->append(maskSecrets(reply.body, serviceSecrets(app)));
    }
    return reply;
}

bool offerTakenDown(const std::string& errorReply) {
    const std::string subCode = trimBlanks(textBetween(errorReply, "<sub_code>", "</sub_code>"));
    return std::find(kOfferMissingSubCodes.begin(), kOfferMissingSubCodes.end(), subCode) !=
           kOfferMissingSubCodes.end();
}

} // namespace quorlin
