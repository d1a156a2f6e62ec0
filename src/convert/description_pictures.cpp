#include "convert/description_pictures.h"
#include "convert/json_text.h"

#include "base/md5.h"
#include "base/text_utils.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

namespace quorlin {

namespace {

bool isCancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

// A list in first-seen order without repeats; the set makes each addition cost the same however
// long the list has grown (a description may list tens of thousands of pictures or links).
class UniqueList {
  public:
    bool add(const std::string& item) {
        if (!m_seen.insert(item).second) {
            return false;
        }
        m_items.push_back(item);
        return true;
    }
    std::vector<std::string>& items() { return m_items; }

  private:
    std::vector<std::string> m_items;
    std::unordered_set<std::string> m_seen;
};

// Every text between marker and the next double quote; prefix is put before each.
bool scanQuoted(const std::string& text, const std::string& marker, const std::string& prefix,
                const std::atomic<bool>* cancel, UniqueList& found) {
    std::size_t pos = 0;
    while (true) {
        if (isCancelled(cancel)) {
            return false;
        }
        const std::size_t start = text.find(marker, pos);
        if (start == std::string::npos) {
            return true;
        }
        const std::size_t begin = start + marker.size();
        const std::size_t end = text.find('"', begin);
        if (end == std::string::npos) {
            return true;
        }
        found.add(prefix + text.substr(begin, end - begin));
        pos = end + 1;
    }
}

} // namespace

MainPictures collectMainPictures(const OfferJson& imageList, const std::filesystem::path& pictureFolder,
                                 const std::string& extension, const std::atomic<bool>* cancel,
                                 const TraceFn& trace) {
    MainPictures out;
    std::vector<std::string> addresses;
    for (const OfferJson& image : arrayElements(imageList)) {
        std::string address = memberText(image, "originalImageURI");
        replaceAll(address, "\\/", "/");
        addresses.push_back(std::move(address));
    }
    std::error_code ec;
    std::filesystem::create_directories(pictureFolder, ec);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (isCancelled(cancel)) {
            out.cancelled = true;
            return out;
        }
        const std::string& address = addresses[i];
        if (address.empty()) {
            continue;
        }
        const std::string digest = md5Hex(address);
        const std::filesystem::path file = pictureFolder / (digest + extension);
        if (!std::filesystem::exists(file, ec)) {
            out.jobs.push_back(PictureJob{address, file});
            trace("originalImageURI:" + address);
        }
        out.picture += digest + ":1:" + std::to_string(i) + ":|;";
        out.picture_status += "1;";
    }
    return out;
}

std::vector<std::string> scanDescriptionPictures(const std::string& description,
                                                 const std::atomic<bool>* cancel, bool& cancelled) {
    UniqueList found;
    cancelled = !scanQuoted(description, "src=\"", "", cancel, found) ||
                !scanQuoted(description, "background=\"http://", "http://", cancel, found);
    return std::move(found.items());
}

std::string descriptionPictureName(const std::string& address) {
    const std::size_t slash = address.rfind('/');
    std::string name = slash == std::string::npos ? address : address.substr(slash + 1);
    std::erase_if(name, [](char c) { return c == '/' || c == '\\' || c == ':'; });
    name = cleanFileName(name);
    if (name.empty() || name == "." || name == "..") {
        return {};
    }
    return name;
}

std::string localPictureAddress(const std::filesystem::path& folder, const std::string& name) {
    // On Windows this is file:/// + D:\folder\name, as the seller tool expects; a POSIX folder
    // already starts with its slash, which completes the file:// prefix.
    const std::string folderText = utf8FromPath(folder);
    const char* prefix = folderText.starts_with("/") ? "file://" : "file:///";
    return prefix + folderText + static_cast<char>(std::filesystem::path::preferred_separator) + name;
}

std::vector<PictureJob> localiseDescriptionPictures(std::string& description,
                                                    const std::vector<std::string>& addresses,
                                                    const std::filesystem::path& descFolder) {
    // The addresses were collected from the raw description; the description is decoded by now.
    // Address, file name and rewritten link all come from the same decoded text.
    UniqueList decoded;
    for (const std::string& address : addresses) {
        std::string text = address;
        cleanDescription(text);
        decoded.add(text);
    }
    std::vector<PictureJob> jobs;
    std::vector<std::pair<std::string, std::string>> links;
    for (const std::string& address : decoded.items()) {
        if (address.empty()) {
            continue;
        }
        const std::string name = descriptionPictureName(address);
        if (name.empty()) {
            continue;
        }
        jobs.push_back(PictureJob{address, descFolder / name});
        links.emplace_back(address, localPictureAddress(descFolder, name));
    }
    // All links in one pass: a pass per picture would read a long description once per picture.
    replaceEach(description, links);
    return jobs;
}

void cleanDescription(std::string& description) {
    // Quotes are not doubled here: the record doubles every quote of its quoted fields.
    replaceAll(description, "&lt;", "<");
    replaceAll(description, "&gt;", ">");
    replaceAll(description, "&quot;", "\"");
    replaceAll(description, "&amp;", "&");
    replaceAll(description, "&nbsp;", " ");
}

bool removeLinks(std::string& description, const std::atomic<bool>* cancel, const TraceFn& trace) {
    UniqueList tags;
    bool complete = true;
    for (const std::string marker : {"<a ", "<A "}) {
        std::size_t pos = 0;
        while (complete) {
            if (isCancelled(cancel)) {
                complete = false;
                break;
            }
            const std::size_t start = description.find(marker, pos);
            if (start == std::string::npos) {
                break;
            }
            const std::size_t close = description.find('>', start + marker.size());
            if (close == std::string::npos) {
                break;
            }
            const std::string tag = description.substr(start, close + 1 - start);
            if (tags.add(tag)) {
                trace(tag);
            }
            pos = close + 1;
        }
    }
    if (!complete) {
        return false;
    }
    // Every listed tag runs from an "<a " or "<A " to the first '>' after it, so one pass that
    // looks at each such opening finds every occurrence of every tag; removing the tags one by
    // one would read the whole description once per distinct link.
    const std::unordered_set<std::string_view> listed(tags.items().begin(), tags.items().end());
    std::string out;
    out.reserve(description.size());
    // The first '>' at or after closeFrom, looked up again only once the scan has passed it.
    bool closeKnown = false;
    std::size_t close = std::string::npos;
    std::size_t closeFrom = 0;
    std::size_t i = 0;
    while (i < description.size()) {
        if (!listed.empty() && i + 3 <= description.size() && description[i] == '<' &&
            (description[i + 1] == 'a' || description[i + 1] == 'A') && description[i + 2] == ' ') {
            if (!closeKnown || i + 3 < closeFrom || (close != std::string::npos && close < i + 3)) {
                closeFrom = i + 3;
                close = description.find('>', closeFrom);
                closeKnown = true;
            }
            if (close != std::string::npos &&
                listed.contains(std::string_view(description).substr(i, close + 1 - i))) {
                i = close + 1;
                continue;
            }
        }
        out += description[i];
        ++i;
    }
    description = std::move(out);
    replaceAll(description, "</A>", "");
    replaceAll(description, "<A>", "");
    return true;
}

} // namespace quorlin
