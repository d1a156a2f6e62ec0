#include "acquire/offer_request.h"

#include "base/secret_memory.h"
#include "base/text_utils.h"
#include "catalog/data_service_client.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace quorlin {

namespace {

// The sub_codes of error replies about the offer itself rather than the account or the call.
constexpr std::array<std::string_view, 1> kOfferMissingSubCodes = {"isv.offer-not-exist"};
// The open platform's code for a call over the app's calls per second.
constexpr std::string_view kCallLimitedCode = "7";
constexpr std::string_view kCallLimitedSubCodes = "accesscontrol.";

// The operation's parameter lines, before the relay envelope.
std::vector<std::string> offerRequestLines(const ServiceConnection& app, const std::string& offerNumber) {
    return {"app_key=" + app.appKey, "method=offer.get", "offerId=" + offerNumber,
            std::string("returnFields=") + kOfferReturnFields};
}

} // namespace

ServiceReply requestOffer(const ServiceConnection& app, const std::string& offerNumber, DiagnosticSink* sink,
                          const std::atomic<bool>* cancel) {
    std::vector<std::string> lines = offerRequestLines(app, offerNumber);
    WipeOnExit wiped;
    wiped.add(lines.front()); // the app key
    return DataServiceClient(app, sink, cancel).browserCall(lines, kOfferRequestAgent);
}

bool offerTakenDown(const std::string& errorReply) {
    const std::string subCode = trimBlanks(textBetween(errorReply, "<sub_code>", "</sub_code>"));
    return std::find(kOfferMissingSubCodes.begin(), kOfferMissingSubCodes.end(), subCode) !=
           kOfferMissingSubCodes.end();
}

bool callLimitedReply(const std::string& errorReply) {
    // Code 7 also answers a month's quota used up, which no pause brings back: only the access
    // control's sub_code says the call came too fast.
    return trimBlanks(textBetween(errorReply, "<code>", "</code>")) == kCallLimitedCode &&
           trimBlanks(textBetween(errorReply, "<sub_code>", "</sub_code>")).rfind(kCallLimitedSubCodes, 0) ==
               0;
}

} // namespace quorlin
