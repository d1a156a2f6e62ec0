/*
 * Loads a data folder into memory and answers lookups against it. The constructor runs the four
 * loaders, which fill the user, property and shop tables and build the category reply; offers,
 * pictures, update files and tips are looked up on disk at each call. After construction only the
 * user quotas change, so the methods that touch users take a mutex and the other lookups read
 * without one. Property lookups must build the same tab-joined keys that the loader stored.
 */
#include "data_set.h"

#include "text_codec.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace quorlin::service {

namespace fs = std::filesystem;

namespace {

// Returns one field more than there are tabs, so empty fields keep their place: "a\t\tb" gives
// "a", "" and "b". Callers can therefore rely on fixed column numbers.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (true) {
        size_t tab = line.find('\t', pos);
        fields.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
        if (tab == std::string::npos) {
            break;
        }
        pos = tab + 1;
    }
    return fields;
}

// Lines of a TSV file without comments, blank lines and carriage returns.
std::vector<std::vector<std::string>> readTsv(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    // A missing file is no error: getline fails at once and the caller gets no rows.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the '\r' of CRLF files in place. It must go before the blank-line
        // test and the split, or it would stick to the last field.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        rows.push_back(splitTabs(line));
    }
    return rows;
}

// Loaded fields come out of splitTabs and cannot contain a tab, so two different rows' columns
// never join into the same key.
std::string key2(const std::string& a, const std::string& b) {
    return a + '\t' + b;
}
std::string key3(const std::string& a, const std::string& b, const std::string& c) {
    return a + '\t' + b + '\t' + c;
}

// Lets a figure be written as a number or a string: 12.5 and "12.5" give the same text. Strings
// return early because dump() would keep their quotes.
std::string jsonText(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_null()) {
        return {};
    }
    return value.dump();
}

} // namespace

// Throws when the file cannot be opened; an empty file gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Both kinds of slash are refused on every platform. A NUL is refused because system calls take
// the path as a C string and would stop reading there.
bool isSafeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Only the folder itself is required here. Malformed JSON, or an entry without a required key,
// still throws out of the constructor.
DataSet::DataSet(fs::path dir) : m_dir(std::move(dir)) {
    if (!fs::is_directory(m_dir)) {
        throw std::runtime_error("data folder not found: " + m_dir.string());
    }
    loadUsers();
    loadCategories();
    loadProps();
    loadShops();
}

void DataSet::loadUsers() {
    fs::path path = m_dir / "users.json";
    if (!fs::exists(path)) {
        return;
    }
    auto doc = nlohmann::json::parse(readFile(path));
    for (const auto& entry : doc.at("users")) {
        User user;
        user.appKey = entry.value("app_key", "");
        // value() returns the type of its default, so the LL suffix keeps large quotas from being
        // narrowed to int.
        user.quota = entry.value("quota", 0LL);
        user.flowScript = entry.value("flow_script", false);
        // codeid is required, the other keys have defaults; a repeated codeid replaces the earlier
        // entry.
        m_users[entry.at("codeid").get<std::string>()] = user;
    }
}

void DataSet::loadCategories() {
    // A recorded reply, when the data set holds one, is replayed byte for byte instead.
    if (const fs::path recorded = m_dir / "itemcats.xml"; fs::exists(recorded)) {
        m_itemcatsXml = readFile(recorded);
        // The recorded text is not parsed; its categories are counted by their closing tags.
        for (std::size_t at = m_itemcatsXml.find("</item_cat>"); at != std::string::npos;
             at = m_itemcatsXml.find("</item_cat>", at + 1)) {
            ++m_categoryCount;
        }
        return;
    }
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><itemcats_get_response><item_cats list=\"true\">";
    for (const auto& f : readTsv(m_dir / "categories.tsv")) {
        if (f.size() < 7) {
            continue;
        }
        // Fields are pasted in unescaped, so the TSV must already hold entities such as &amp;
        // where XML needs them.
        xml += "<item_cat><cid>" + f[0] + "</cid><parent_cid>" + f[1] + "</parent_cid><name>" + f[2] +
               "</name><is_parent>" + f[3] + "</is_parent><layer_level>" + f[4] + "</layer_level><status>" +
               f[5] + "</status><sort_order>" + f[6] + "</sort_order></item_cat>";
        ++m_categoryCount;
    }
    xml += "</item_cats></itemcats_get_response>";
    m_itemcatsXml = std::move(xml);
}

// Rows are "P cid pid name" or "V cid pid vid name", tab-separated. "P 50 7 Colour" stores 7 under
// "50\tColour", and "V 50 7 31 Red" stores {7, 31} under "50\t7\tRed". Short rows and other tags
// are skipped; a later duplicate wins.
void DataSet::loadProps() {
    for (const auto& f : readTsv(m_dir / "props.tsv")) {
        if (f.size() >= 4 && f[0] == "P") {
            m_props[key2(f[1], f[3])] = f[2];
        } else if (f.size() >= 5 && f[0] == "V") {
            m_values[key3(f[1], f[2], f[4])] = PropertyValue{f[2], f[3]};
        }
    }
}

void DataSet::loadShops() {
    fs::path folder = m_dir / "shops";
    if (!fs::is_directory(folder)) {
        return;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        auto doc = nlohmann::json::parse(readFile(entry.path()));
        Shop shop;
        // The file name is the host: stem() drops only the final ".json", so dots within the host
        // stay.
        shop.host = entry.path().stem().string();
        shop.layout = doc.value("layout", "column");
        shop.pageSize = std::max(1, doc.value("page_size", 8));
        shop.offerCountFigure = doc.value("offer_count_figure", true);
        shop.pageCountText = doc.value("page_count_text", "");
        shop.charset = doc.value("charset", "GBK");
        // These two fall back to the charset just read, so that line must come first. An explicit
        // empty string is kept and does not fall back.
        shop.headerCharset = doc.value("header_charset", shop.charset);
        shop.metaCharset = doc.value("meta_charset", shop.charset);
        shop.headPadding = std::max(0, doc.value("head_padding", 0));
        for (const auto& item : doc.at("offers")) {
            shop.listings.push_back(ShopListing{jsonText(item.at("offerId")), jsonText(item.at("title")),
                                                jsonText(item.at("booked")), jsonText(item.at("price"))});
        }
        // std::move is only a cast here, so shop.host is still intact when the map key is taken
        // from it.
        m_shops[shop.host] = std::move(shop);
    }
}

// The id becomes part of a path, so anything isDigits rejects is turned away before the disk is
// touched. Trailing newlines, carriage returns and spaces are trimmed from the text.
std::optional<std::string> DataSet::offerText(const std::string& offerId) const {
    if (!isDigits(offerId)) {
        return std::nullopt;
    }
    fs::path path = m_dir / "offers" / (offerId + ".json");
    if (!fs::is_regular_file(path)) {
        return std::nullopt;
    }
    std::string text = readFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// An entry for the category itself wins over one under "*", which serves as the fallback for every
// category.
std::optional<std::string> DataSet::propertyId(const std::string& cid, const std::string& name) const {
    for (const std::string& scope : {cid, std::string("*")}) {
        auto it = m_props.find(key2(scope, name));
        if (it != m_props.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::optional<PropertyValue> DataSet::valueId(const std::string& cid, const std::string& pid,
                                              const std::string& name) const {
    for (const std::string& scope : {cid, std::string("*")}) {
        auto it = m_values.find(key3(scope, pid, name));
        if (it != m_values.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

// The check and the decrement share one lock, so two callers cannot both take the last unit. With
// a quota of 1 the first call is granted and leaves 0, the next gets QuotaExhausted; refused calls
// cost nothing. The count changes in memory only.
AccessResult DataSet::useQuota(const std::string& codeid, const std::string& appKey) {
    std::lock_guard lock(m_userMutex);
    auto it = m_users.find(codeid);
    if (it == m_users.end()) {
        return AccessResult::UnknownUser;
    }
    if (it->second.appKey != appKey) {
        return AccessResult::WrongAppKey;
    }
    if (it->second.quota <= 0) {
        return AccessResult::QuotaExhausted;
    }
    --it->second.quota;
    return AccessResult::Granted;
}

std::optional<long long> DataSet::remainingQuota(const std::string& codeid) const {
    std::lock_guard lock(m_userMutex);
    auto it = m_users.find(codeid);
    if (it == m_users.end()) {
        return std::nullopt;
    }
    return it->second.quota;
}

bool DataSet::appendsFlowScript(const std::string& codeid) const {
    std::lock_guard lock(m_userMutex);
    auto it = m_users.find(codeid);
    return it != m_users.end() && it->second.flowScript;
}

// The pointer leads into m_shops, which only the constructor fills, so it stays valid as long as
// the DataSet does. An unknown host gives nullptr.
const Shop* DataSet::shop(const std::string& host) const {
    auto it = m_shops.find(host);
    return it == m_shops.end() ? nullptr : &it->second;
}

// A refused name and a missing file both give nullopt, so the caller cannot tell them apart.
std::optional<fs::path> DataSet::picture(const std::string& name) const {
    if (!isSafeFileName(name)) {
        return std::nullopt;
    }
    fs::path path = m_dir / "pictures" / name;
    return fs::is_regular_file(path) ? std::optional(path) : std::nullopt;
}

std::optional<fs::path> DataSet::updateFile(const std::string& name) const {
    if (!isSafeFileName(name)) {
        return std::nullopt;
    }
    fs::path path = m_dir / "update" / name;
    return fs::is_regular_file(path) ? std::optional(path) : std::nullopt;
}

std::optional<fs::path> DataSet::tipsFile() const {
    fs::path path = m_dir / "tips.txt";
    return fs::is_regular_file(path) ? std::optional(path) : std::nullopt;
}

} // namespace quorlin::service
