#pragma once

// The offer request of a download run: offer.get for one offer number, posted to the data
// service's relay address in the relay envelope, with the browser agent text and 10 s time-outs
// the data service has always seen from this call.

#include "base/diagnostics.h"
#include "catalog/data_service_client.h"
#include "catalog/service_settings.h"

#include <atomic>
#include <string>

namespace quorlin {

inline constexpr const char* kOfferRequestAgent =
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; SLCC2; .NET CLR 2.0.50727; .NET CLR "
    "3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0; .NET4.0C; Tablet PC 2.0)";

// The member list the conversion reads.
inline constexpr const char* kOfferReturnFields =
    "subject,details,offerId,postCategryId,amountOnSale,priceRanges,skuArray,productFeatureList,imageList,"
    "sendGoodsAddressId,freightTemplateId,termOfferProcess,customizedFeatureList,skuPics,productUnitWeight,"
    "amount,unitPrice,isSupportOnlineTrade,isSupportMix,isSkuOffer,isSkuTradeSupported,isProcessingOffer,"
    "isPicAuthOffer,isPriceAuthOffer";

// Posts the offer request and waits for the reply (10 s to connect, 10 s without a byte ends it).
// The request line (address + "?" + body) goes to the diagnostic box while it is shown, with the
// secrets masked; so does the reply. Only a complete reply with status 200 or 206 arrives. sink
// and cancel may be null.
ServiceReply requestOffer(const ServiceConnection& app, const std::string& offerNumber, DiagnosticSink* sink,
                          const std::atomic<bool>* cancel);

// Whether an error reply says the offer does not exist (taken off the marketplace, or never
// there): its sub_code is one of the codes kept here. Such an offer is skipped; every other error
// reply (quota, app key, user code, method) ends the run.
bool offerTakenDown(const std::string& errorReply);

// Whether an error reply is the data service's call limit (code 7, "App Call Limited", with an
// access-control sub_code): the call came too soon after too many others, was not carried out and
// cost no quota; asked again later, it is answered.
bool callLimitedReply(const std::string& errorReply);

} // namespace quorlin
