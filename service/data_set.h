#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorlin::service {

struct Category {
    std::string cid;
    std::string parentCid;
    std::string name; // as sent on the wire (entities are not decoded by the client)
    std::string isParent;
    std::string layerLevel;
    std::string status;
    std::string sortOrder;
};

struct ShopListing {
    std::string offerId;
    std::string title; // plain text; escaped when the page is rendered
    std::string booked;
    std::string price;
};

struct Shop {
    std::string host;
    std::string layout = "column"; // "column" or "window"
    int pageSize = 8;
    bool offerCountFigure = true;
    std::string pageCountText; // overrides the page-count figure when not empty
    // The page's bytes are in `charset` (an iconv name). The Content-Type header names
    // `headerCharset` and the head's meta tag `metaCharset`; either may be empty (not named) or
    // differ from the real one, as on badly set-up sites. headPadding bytes of style sheet come
    // before the meta tag.
    std::string charset = "GBK";
    std::string headerCharset = "GBK";
    std::string metaCharset = "GBK";
    int headPadding = 0;
    std::vector<ShopListing> listings;
};

enum class AccessResult { Granted, UnknownUser, WrongAppKey, QuotaExhausted };

struct PropertyValue {
    std::string pid;
    std::string vid;
};

// One data-set folder, read once at start. Offers are read from their files on each request so a
// large generated set costs nothing until it is asked for. Any part of the folder may be missing:
// a folder holding only update/ serves the update host alone.
class DataSet {
  public:
    explicit DataSet(std::filesystem::path dir);

    const std::filesystem::path& dir() const { return m_dir; }

    std::optional<std::string> offerText(const std::string& offerId) const;
    const std::string& itemcatsXml() const { return m_itemcatsXml; }
    size_t categoryCount() const { return m_categoryCount; }

    std::optional<std::string> propertyId(const std::string& cid, const std::string& name) const;
    std::optional<PropertyValue> valueId(const std::string& cid, const std::string& pid,
                                         const std::string& name) const;

    // Checks a relay caller and, when granted, uses one unit of its monthly quota.
    AccessResult useQuota(const std::string& codeid, const std::string& appKey);
    std::optional<long long> remainingQuota(const std::string& codeid) const;
    bool appendsFlowScript(const std::string& codeid) const;

    const Shop* shop(const std::string& host) const;

    std::optional<std::filesystem::path> picture(const std::string& name) const;
    std::optional<std::filesystem::path> updateFile(const std::string& name) const;
    std::optional<std::filesystem::path> tipsFile() const;

  private:
    struct User {
        std::string appKey;
        long long quota = 0;
        bool flowScript = false;
    };

    void loadUsers();
    void loadCategories();
    void loadProps();
    void loadShops();

    std::filesystem::path m_dir;
    std::string m_itemcatsXml;
    size_t m_categoryCount = 0;
    std::unordered_map<std::string, std::string> m_props;    // cid \t name -> pid
    std::unordered_map<std::string, PropertyValue> m_values; // cid \t pid \t name -> ids
    std::map<std::string, Shop> m_shops;
    mutable std::mutex m_userMutex;
    std::map<std::string, User> m_users;
};

// A file name taken from a request is usable only when it stays inside its folder.
bool isSafeFileName(const std::string& name);

std::string readFile(const std::filesystem::path& path);

} // namespace quorlin::service
