#pragma once

#include "data_set.h"

#include <string>

namespace quorlin::service {

// Address prefix of the marketplace's offer-detail pages, as the shop pages link them.
inline constexpr const char* kOfferDetailPrefix = "http://detail.1688.com/offer/";

// One offer-list page of a shop, in UTF-8 (the caller encodes it in the shop's charset). Titles containing
// the keyword are listed, pageSize to a page; a page number past the last shows the last page, as the
// marketplace does.
std::string renderShopPage(const Shop& shop, const std::string& keyword, int pageNumber);

} // namespace quorlin::service
