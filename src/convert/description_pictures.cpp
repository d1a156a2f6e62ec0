#include "convert/description_pictures.h"
#include "convert/json_text.h"

#include "base/codepage.h"
#include "base/md5.h"
#include "base/platform.h"
#include "base/text_files.h"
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

// Blanks and control characters that a browser strips from both ends of an address.
bool isAddressBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Fewer characters than a URL encoder escapes, on purpose (docs/differences.md).
// The characters a link must not carry as they are: a double quote ends the attribute, "%" starts
// an escape, "#" and "?" start a fragment or a query, a space or a control character ends the
// address for many readers (a tab or line end would also break the package's row). Outside
// Windows a backslash is escaped too: URL readers take it for a slash there, where it is no
// separator. Everything else stays as the file's own name has it, so that a seller tool that reads
// the link as a path, without decoding it, finds the file: marketplace pictures are named
// "O1CN01aB3x_!!2206736429175-0-cib.jpg", and "(", ")", "," are common too.
bool escapedInFileUrl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
        return true;
    }
    switch (c) {
    case '"':
    case '%':
    case '#':
    case '?':
    case ' ':
        return true;
    case '\\':
        return !isNativePathPunctuation(c);
    default:
        return false;
    }
}

// "&" where it begins an entity that cleanDescription decodes, which runs after the links are
// made: such an "&" is written %26, so the cleaning leaves the link naming the file. Any other "&"
// stays as it is.
bool startsCleanedEntity(std::string_view text) {
    for (const std::string_view entity : {"&lt;", "&gt;", "&quot;", "&amp;", "&nbsp;"}) {
        if (text.starts_with(entity)) {
            return true;
        }
    }
    return false;
}

// A path as the path of a file: URL: the few characters above percent-encoded, whole UTF-8
// characters kept (they are what the seller tool shows and resolves), stray bytes encoded.
std::string fileUrlPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        const char c = path[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (const std::size_t length = decodeUtf8Char(path.substr(i)).length; length > 1) {
                out.append(path.substr(i, length));
                i += length;
                continue;
            }
        } else if (!escapedInFileUrl(c) && !(c == '&' && startsCleanedEntity(path.substr(i)))) {
            out += c;
            ++i;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
        ++i;
    }
    return out;
}

// Rewrites, in one pass, every attribute value that follows marker up to the next double quote.
// The value starts valueStart characters into the marker (a marker may hold the value's start,
// as background="http:// does), and is replaced as a whole. A value without a closing quote ends
// the scan and stays as it is.
bool localiseValues(std::string& description, std::string_view marker, std::size_t valueStart,
                    const std::filesystem::path& folder, const std::atomic<bool>* cancel,
                    std::unordered_set<std::string>& queued, std::vector<PictureJob>& jobs) {
    std::string out;
    out.reserve(description.size());
    std::size_t pos = 0;
    bool complete = true;
    while (true) {
        if (isCancelled(cancel)) {
            complete = false;
            break;
        }
        const std::size_t start = description.find(marker, pos);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = description.find('"', start + marker.size());
        if (end == std::string::npos) {
            break;
        }
        const std::size_t begin = start + valueStart;
        out.append(description, pos, begin - pos);
        std::string address = description.substr(begin, end - begin);
        cleanDescription(address);
        if (const std::optional<DescriptionPicture> picture = descriptionPicture(address)) {
            if (queued.insert(picture->url + '\n' + picture->name).second) {
                jobs.push_back(PictureJob{picture->url, folder / pathFromUtf8(picture->name)});
            }
            out += localPictureAddress(folder, picture->name);
        } else {
            out.append(description, begin, end - begin);
        }
        pos = end;
    }
    out.append(description, pos, std::string::npos);
    description = std::move(out);
    return complete;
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

std::optional<DescriptionPicture> descriptionPicture(const std::string& address) {
    std::string_view text = address;
    while (!text.empty() && isAddressBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isAddressBlank(text.back())) {
        text.remove_suffix(1);
    }
    // The fragment names a place inside the resource: the server never sees it and the file
    // does not carry it.
    text = text.substr(0, text.find('#'));
    DescriptionPicture picture;
    // "//host/path" takes the scheme of the page it sits in; the marketplace's pages are http.
    picture.url = text.starts_with("//") ? "http:" + std::string(text) : std::string(text);

    const std::size_t queryAt = text.find('?');
    const std::string_view path = text.substr(0, queryAt);
    const std::size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (queryAt != std::string_view::npos) {
        // A query names another picture at the same path: it stays part of the name, so the two
        // are saved apart.
        name += text.substr(queryAt + 1);
    }
    std::erase_if(name, [](char c) { return c == '/' || c == '\\' || c == ':'; });
    name = cleanFileName(name);
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    picture.name = std::move(name);
    return picture;
}

std::string localPictureAddress(const std::filesystem::path& folder, const std::string& name) {
    // On Windows this is file:/// + D:\folder\name, as the seller tool expects; a POSIX folder
    // already starts with its slash, which completes the file:// prefix.
    const std::string folderText = utf8FromPath(folder);
    const char* prefix = folderText.starts_with("/") ? "file://" : "file:///";
    return prefix +
           fileUrlPath(folderText + static_cast<char>(std::filesystem::path::preferred_separator) + name);
}

LocalisedPictures localiseDescriptionPictures(std::string& description,
                                              const std::filesystem::path& descFolder,
                                              const std::atomic<bool>* cancel) {
    // Only whole attribute values are rewritten: an address that is the beginning or the end of
    // another one, or that appears as plain text, is left alone where it is not a picture value.
    LocalisedPictures result;
    std::unordered_set<std::string> queued;
    result.cancelled =
        !localiseValues(description, "src=\"", 5, descFolder, cancel, queued, result.jobs) ||
        !localiseValues(description, "background=\"http://", 12, descFolder, cancel, queued, result.jobs);
    return result;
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
