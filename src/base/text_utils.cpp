#include "base/text_utils.h"

#include "base/codepage.h"
#include "base/http_client.h"
#include "quorlin_version.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <unordered_map>

namespace quorlin {

namespace {

std::string quotedPath(const std::filesystem::path& file) {
    return "\"" + utf8FromPath(file) + "\"";
}

// The reason of the last failed file operation, from errno (which the file streams leave set).
std::string lastErrorReason(int error) {
    if (error == 0) {
        return "the operating system reported no reason";
    }
    return std::error_code(error, std::generic_category()).message();
}

bool isTrimmed(unsigned char c) {
    return c <= ' ';
}

} // namespace

std::string textBetween(std::string_view source, std::string_view start, std::string_view end) {
    std::size_t begin = 0;
    if (!start.empty()) {
        const auto at = source.find(start);
        if (at == std::string_view::npos) {
            return {};
        }
        begin = at + start.size();
    }
    std::size_t stop = source.size();
    if (!end.empty()) {
        const auto at = source.find(end, begin);
        if (at == std::string_view::npos) {
            return {};
        }
        stop = at;
    }
    return std::string(source.substr(begin, stop - begin));
}

std::vector<std::string> SplitText(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) {
            break;
        }
        parts.emplace_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.emplace_back(text);
    return parts;
}

std::vector<std::string> SplitTextLimit(std::string_view text, std::string_view separator, int limit,
                                        const std::function<bool()>& beforeSplit) {
    std::vector<std::string> parts;
    int splits = 0;
    while (!separator.empty() && (limit <= 0 || splits < limit)) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) {
            break;
        }
        if (beforeSplit && !beforeSplit()) {
            return {};
        }
        parts.emplace_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
        ++splits;
    }
    parts.emplace_back(text);
    return parts;
}

std::string QuotedSQL(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') {
            out.push_back('\'');
        }
    }
    return out;
}

bool IsNumberText(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') {
        return false;
    }
    int points = 0;
    for (char c : text) {
        if (c == '.') {
            ++points;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return points <= 1;
}

std::string FlagText(std::string_view text) {
    const std::string lower = lowerAscii(text);
    if (lower == "1" || lower == "true" || lower == "deleted") {
        return "1";
    }
    return "0";
}

std::string cleanFileName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '?':
        case '*':
        case '|':
        case '>':
        case '<':
        case '"':
            break;
        default:
            out.push_back(c);
        }
    }
    std::size_t first = 0;
    while (first < out.size() && isTrimmed(static_cast<unsigned char>(out[first]))) {
        ++first;
    }
    std::size_t last = out.size();
    while (last > first && isTrimmed(static_cast<unsigned char>(out[last - 1]))) {
        --last;
    }
    return out.substr(first, last - first);
}

Status SaveUnicodeText(const std::filesystem::path& file, std::string_view text, bool mark) {
    if (text.empty()) {
        return {};
    }
    std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
    bytes += utf8ToUtf16Le(text);

    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        return Failure{"Cannot create file " + quotedPath(file) + ". " + lastErrorReason(errno)};
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out.fail()) {
        return Failure{"Cannot write file " + quotedPath(file) + ". " + lastErrorReason(errno)};
    }
    return {};
}

Status appendUnicodeText(const std::filesystem::path& file, std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const std::string bytes = utf8ToUtf16Le(text);

    errno = 0;
    // Read-write without truncation: opening fails when the file does not exist, and writes go
    // after its last byte; nothing already in it is read or rewritten.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) {
        return Failure{"Cannot open file " + quotedPath(file) + ". " + lastErrorReason(errno)};
    }
    out.seekp(0, std::ios::end);
    const std::streamoff oldSize = out.tellp();
    if (oldSize < 0) {
        return Failure{"Cannot open file " + quotedPath(file) + ". " + lastErrorReason(errno)};
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    const bool written = !out.fail();
    int error = errno;
    out.close();
    if (written && !out.fail()) {
        return {};
    }
    if (error == 0) {
        error = errno;
    }
    // Part of the text may have reached the file: cut it back so the file holds whole rows only.
    std::error_code cutError;
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(oldSize), cutError);
    std::string message = "Cannot write file " + quotedPath(file) + ". " + lastErrorReason(error);
    if (cutError) {
        message += " (cutting the file back to its earlier length failed too: " + cutError.message() + ")";
    }
    return Failure{std::move(message)};
}

Result<std::string> fetchTextByQuery(std::string_view address, std::string_view query) {
    std::string url(address);
    url += '?';
    url += query;
    HttpRequest request;
    request.url = url;
    request.readTimeoutMs = 3500;
    const HttpResponse response = httpRequest(request);
    if (response.ok()) {
        return response.body;
    }
    return Failure{std::string(kNetworkErrorPrefix) + response.failureText() + "\r\n" + url};
}

std::string FileVersionText() {
    return QUORLIN2_VERSION;
}

std::string trimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string trimControls(std::string_view text) {
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isControl(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isControl(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = lowerAsciiChar(c);
    }
    return out;
}

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithIgnoringAsciiCase(a, b);
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAsciiChar(text[i]) != lowerAsciiChar(prefix[i])) {
            return false;
        }
    }
    return true;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return;
    }
    std::size_t at = text.find(from);
    if (at == std::string::npos) {
        return;
    }
    // Built in one pass: replacing in place moves the whole tail once per match, which makes a
    // text with many matches (a description of countless &nbsp;) cost the square of its length.
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (; at != std::string::npos; at = text.find(from, pos)) {
        out.append(text, pos, at - pos);
        out.append(to);
        pos = at + from.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

void replaceEach(std::string& text, const std::vector<std::pair<std::string, std::string>>& pairs) {
    // A tree of the first texts, one edge per byte: from each position of the text one walk down
    // it finds every pair that starts there.
    constexpr int kNone = -1;
    struct Node {
        int pair = kNone; // the earliest pair whose first text ends here
    };
    std::vector<Node> nodes(1);
    std::unordered_map<std::uint64_t, int> edges;
    const auto edgeKey = [](int node, unsigned char byte) {
        return (static_cast<std::uint64_t>(node) << 8) | byte;
    };
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const std::string& from = pairs[p].first;
        if (from.empty()) {
            continue;
        }
        int node = 0;
        for (const char c : from) {
            const auto [it, added] = edges.try_emplace(edgeKey(node, static_cast<unsigned char>(c)),
                                                       static_cast<int>(nodes.size()));
            if (added) {
                nodes.emplace_back();
            }
            node = it->second;
        }
        if (nodes[static_cast<std::size_t>(node)].pair == kNone) {
            nodes[static_cast<std::size_t>(node)].pair = static_cast<int>(p);
        }
    }
    if (nodes.size() == 1) {
        return;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        int best = kNone;
        std::size_t bestLength = 0;
        int node = 0;
        for (std::size_t k = i; k < text.size(); ++k) {
            const auto it = edges.find(edgeKey(node, static_cast<unsigned char>(text[k])));
            if (it == edges.end()) {
                break;
            }
            node = it->second;
            const int pair = nodes[static_cast<std::size_t>(node)].pair;
            if (pair != kNone && (best == kNone || pair < best)) {
                best = pair;
                bestLength = k + 1 - i;
            }
        }
        if (best == kNone) {
            out += text[i];
            ++i;
        } else {
            out += pairs[static_cast<std::size_t>(best)].second;
            i += bestLength;
        }
    }
    text = std::move(out);
}

} // namespace quorlin
