#include "convert/json_text.h"

#include "base/codepage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace quorlin {

namespace {

// Numbers with a fraction or exponent are kept as their original characters in a binary value of
// this subtype; nothing else in an offer reply is binary, so the mark cannot be confused.
constexpr std::uint64_t kRawNumber = 0x4e;

// A number whose value lies beyond a double (1e400): the parser would refuse the whole reply for
// it, so the text it reads holds a stand-in and the number's own characters are kept here.
// index counts the number tokens of the text from 0, in order.
struct HugeNumber {
    std::size_t index;
    std::string text;
};

// Builds the document like nlohmann's own DOM parser, except for the number texts.
class RawNumberBuilder {
  public:
    using number_integer_t = OfferJson::number_integer_t;
    using number_unsigned_t = OfferJson::number_unsigned_t;
    using number_float_t = OfferJson::number_float_t;
    using string_t = OfferJson::string_t;
    using binary_t = OfferJson::binary_t;

    RawNumberBuilder(OfferJson& root, const std::vector<HugeNumber>& hugeNumbers)
        : m_root(root), m_hugeNumbers(hugeNumbers) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(number_integer_t value) { return hugeNumber() || add(value); }
    bool number_unsigned(number_unsigned_t value) { return hugeNumber() || add(value); }
    bool number_float(number_float_t, const string_t& text) { return hugeNumber() || addRawNumber(text); }
    bool string(string_t& value) { return add(value); }
    bool binary(binary_t& value) { return add(OfferJson::binary(value)); }
    bool start_object(std::size_t) {
        enter();
        OfferJson* object = add(OfferJson::object());
        m_stack.push_back(Open{object, {}});
        return true;
    }
    bool key(string_t& name) {
        m_key = name;
        return true;
    }
    bool end_object() {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        enter();
        OfferJson* array = add(OfferJson::array());
        m_stack.push_back(Open{array, {}});
        return true;
    }
    bool end_array() {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        throw std::runtime_error(error.what());
    }

  private:
    bool addRawNumber(std::string_view text) {
        return add(OfferJson::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawNumber));
    }

    // The parser saw a stand-in for a number too large for a double: the value becomes the
    // number's own text, as every other number with an exponent does.
    bool hugeNumber() {
        const std::size_t index = m_numberCount++;
        if (m_nextHuge < m_hugeNumbers.size() && m_hugeNumbers[m_nextHuge].index == index) {
            addRawNumber(m_hugeNumbers[m_nextHuge++].text);
            return true;
        }
        return false;
    }

    // Everything that walks a document later (re-serialising, the destructor) recurses per level,
    // so a reply nested without end is refused here, before it is built.
    void enter() const {
        if (m_stack.size() >= kMaxJsonDepth) {
            throw JsonTooDeep("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
    }

    // Places a value in the open container (or as the root) and returns where it now lives.
    OfferJson* add(OfferJson value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Open& open = m_stack.back();
        OfferJson& parent = *open.value;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // The object keeps its members in order in a list, where looking a name up reads the whole
        // list: past a few members an index keeps an object of many members from costing the
        // square of their number. A repeated name keeps its first place and takes the later value.
        auto& members = static_cast<OfferJson::object_t::Container&>(parent.get_ref<OfferJson::object_t&>());
        if (members.size() < kIndexFrom) {
            OfferJson& slot = parent[m_key];
            slot = std::move(value);
            return &slot;
        }
        if (open.index.empty()) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                open.index.emplace(members[i].first, i);
            }
        }
        const auto [at, added] = open.index.try_emplace(m_key, members.size());
        if (!added) {
            OfferJson& slot = members[at->second].second;
            slot = std::move(value);
            return &slot;
        }
        members.emplace_back(m_key, std::move(value));
        return &members.back().second;
    }

    static constexpr std::size_t kIndexFrom = 16;

    // An array or object being read, with the index of its member names once it has many.
    struct Open {
        OfferJson* value;
        std::unordered_map<std::string, std::size_t> index;
    };

    OfferJson& m_root;
    const std::vector<HugeNumber>& m_hugeNumbers;
    std::size_t m_numberCount = 0;
    std::size_t m_nextHuge = 0;
    std::vector<Open> m_stack;
    std::string m_key;
};

void appendReplacement(std::string& out) {
    out += "\xEF\xBF\xBD"; // U+FFFD
}

// The code unit of a unicode escape (backslash, u, four hex digits) at text[i], or -1.
int unicodeEscape(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') {
        return -1;
    }
    unsigned value = 0;
    const char* end = text.data() + i + 6;
    const auto [at, error] = std::from_chars(text.data() + i + 2, end, value, 16);
    if (error != std::errc() || at != end) {
        return -1;
    }
    return static_cast<int>(value);
}

void writeCompact(const OfferJson& value, std::string& out) {
    switch (value.type()) {
    case OfferJson::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [name, member] : value.items()) {
            if (!first) {
                out += ',';
            }
            first = false;
            out += OfferJson(name).dump(-1, ' ', false, OfferJson::error_handler_t::replace);
            out += ':';
            writeCompact(member, out);
        }
        out += '}';
        break;
    }
    case OfferJson::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeCompact(element, out);
        }
        out += ']';
        break;
    }
    case OfferJson::value_t::binary: {
        const auto& bytes = value.get_binary();
        if (bytes.has_subtype() && bytes.subtype() == kRawNumber) {
            out.append(bytes.begin(), bytes.end());
        } else {
            out += value.dump();
        }
        break;
    }
    default:
        out += value.dump(-1, ' ', false, OfferJson::error_handler_t::replace);
        break;
    }
}

} // namespace

namespace {

// Copies the UTF-8 sequence at text[i] to out, or U+FFFD for a byte that starts none; returns how
// many bytes were read.
std::size_t appendUtf8Sequence(std::string& out, std::string_view text, std::size_t i) {
    const Utf8Char c = decodeUtf8Char(text.substr(i));
    if (!c.wellFormed) {
        appendReplacement(out);
        return 1;
    }
    out.append(text.substr(i, c.length));
    return c.length;
}

} // namespace

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the JSON number at text[i] (-?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?), or 0 when what
// starts there is not one.
std::size_t numberTokenLength(std::string_view text, std::size_t i) {
    std::size_t k = i;
    const auto digits = [&] {
        const std::size_t from = k;
        while (k < text.size() && isDigit(text[k])) {
            ++k;
        }
        return k - from;
    };
    if (k < text.size() && text[k] == '-') {
        ++k;
    }
    if (k < text.size() && text[k] == '0') {
        ++k;
    } else if (digits() == 0) {
        return 0;
    }
    if (k < text.size() && text[k] == '.') {
        ++k;
        if (digits() == 0) {
            return 0;
        }
    }
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
            ++k;
        }
        if (digits() == 0) {
            return 0;
        }
    }
    return k - i;
}

// True when the JSON number's value lies beyond the largest double (1e400, 1.8e308, a 400-digit
// integer); a value too small for one (1e-400) reads as zero and is no fault.
bool beyondDouble(std::string_view number) {
    double value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec !=
        std::errc::result_out_of_range) {
        return false;
    }
    // Out of range either way: the power of ten of the first digit that is not zero tells which.
    std::size_t k = number.front() == '-' ? 1 : 0;
    const std::size_t intBegin = k;
    while (k < number.size() && isDigit(number[k])) {
        ++k;
    }
    const std::size_t intEnd = k;
    long long power = 0;
    bool found = false;
    for (std::size_t j = intBegin; j < intEnd && !found; ++j) {
        if (number[j] != '0') {
            found = true;
            power = static_cast<long long>(intEnd - j) - 1;
        }
    }
    if (k < number.size() && number[k] == '.') {
        ++k;
        for (std::size_t j = k; k < number.size() && isDigit(number[k]); ++k) {
            if (!found && number[k] != '0') {
                found = true;
                power = -static_cast<long long>(k - j) - 1;
            }
        }
    }
    if (!found) {
        return false;
    }
    long long exponent = 0;
    if (k < number.size()) { // e or E, then the exponent's digits
        ++k;
        const bool negative = number[k] == '-';
        if (number[k] == '+' || number[k] == '-') {
            ++k;
        }
        for (; k < number.size(); ++k) {
            exponent = std::min<long long>(exponent * 10 + (number[k] - '0'), 1'000'000'000'000LL);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return power + exponent >= 0;
}

// How many bytes from text[i] on the repair copies unchanged: well-formed UTF-8 beyond ASCII, and
// ASCII other than the quote and, inside a string, other than the backslash and control characters,
// outside one, other than what may start a number.
std::size_t plainRun(std::string_view text, std::size_t i, bool inString) {
    std::size_t k = i;
    while (k < text.size()) {
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte >= 0x80) {
            const Utf8Char c = decodeUtf8Char(text.substr(k));
            if (!c.wellFormed) {
                break;
            }
            k += c.length;
            continue;
        }
        const bool plain = inString ? byte >= 0x20 && byte != 0x7F && byte != '"' && byte != '\\'
                                    : byte != '"' && byte != '-' && !isDigit(text[k]);
        if (!plain) {
            break;
        }
        ++k;
    }
    return k - i;
}

// The repair (see repairJsonText). With hugeNumbers given, a number beyond a double outside the
// strings is replaced by 0 and listed there, so that the parser can read the rest.
std::string repairText(std::string_view text, std::vector<HugeNumber>* hugeNumbers) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    std::size_t numberCount = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Most of a reply is characters that pass as they are: they are copied a run at a time.
        if (const std::size_t run = plainRun(text, i, inString); run > 0) {
            out.append(text.substr(i, run));
            i += run;
            if (i == text.size()) {
                break;
            }
        }
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            i += appendUtf8Sequence(out, text, i);
            continue;
        }
        if (!inString) {
            if (c == '-' || isDigit(c)) {
                std::size_t length = numberTokenLength(text, i);
                if (length == 0) {
                    length = 1; // not a number: the parser will say so
                } else {
                    const std::string_view number = text.substr(i, length);
                    if (hugeNumbers && beyondDouble(number)) {
                        hugeNumbers->push_back(HugeNumber{numberCount, std::string(number)});
                        out += '0';
                    } else {
                        out.append(number);
                    }
                    ++numberCount;
                    i += length;
                    continue;
                }
            }
            inString = c == '"';
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            ++i;
        } else if (c == '\\') {
            const int unit = unicodeEscape(text, i);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int next = unicodeEscape(text, i + 6);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    out.append(text.substr(i, 12));
                    i += 12;
                } else {
                    out += "\\ufffd"; // half of a pair: the character is lost, the text stays
                    i += 6;
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                out += "\\ufffd";
                i += 6;
            } else if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80) {
                // Any other escape is passed on whole, so an escaped quote does not end the string.
                out.append(text.substr(i, 2));
                i += 2;
            } else {
                out += c;
                ++i;
            }
        } else if (c == '\t' || c == '\r' || c == '\n') {
            // A raw line break or tab in a text is white space to whoever wrote it; kept as such it
            // would break the package row apart.
            out += ' ';
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            appendReplacement(out);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

std::string repairJsonText(std::string_view text) {
    return repairText(text, nullptr);
}

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            i += appendUtf8Sequence(out, text, i);
            continue;
        }
        out += byte < 0x20 || byte == 0x7F ? '?' : text[i];
        ++i;
    }
    return out;
}

OfferJson parseOfferJson(std::string_view text) {
    OfferJson root;
    std::vector<HugeNumber> hugeNumbers;
    const std::string repaired = repairText(text, &hugeNumbers);
    RawNumberBuilder builder(root, hugeNumbers);
    if (!OfferJson::sax_parse(repaired.begin(), repaired.end(), &builder)) {
        throw std::runtime_error("JSON parse error");
    }
    return root;
}

std::string compactJson(const OfferJson& value) {
    std::string out;
    writeCompact(value, out);
    return out;
}

std::string memberText(const OfferJson& value, std::string_view name) {
    if (!value.is_object()) {
        return {};
    }
    auto it = value.find(std::string(name));
    if (it == value.end()) {
        return {};
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    return compactJson(*it);
}

namespace {

bool holdsDelete(const std::string& text) {
    return text.find('\x7f') != std::string::npos;
}

bool holdsDelete(const OfferJson& value) {
    switch (value.type()) {
    case OfferJson::value_t::string:
        return holdsDelete(value.get_ref<const std::string&>());
    case OfferJson::value_t::array:
        return std::any_of(value.begin(), value.end(), [](const OfferJson& e) { return holdsDelete(e); });
    case OfferJson::value_t::object:
        for (const auto& [name, member] : value.get_ref<const OfferJson::object_t&>()) {
            if (holdsDelete(name) || holdsDelete(member)) {
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

} // namespace

const OfferJson& parsedValue(const OfferJson& value, OfferJson& parsed) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        parsed = text.empty() ? OfferJson() : parseOfferJson(text);
        return parsed;
    }
    if (holdsDelete(value)) {
        parsed = parseOfferJson(compactJson(value));
        return parsed;
    }
    return value;
}

const OfferJson& memberValue(const OfferJson& value, std::string_view name) {
    static const OfferJson none;
    if (!value.is_object()) {
        return none;
    }
    const auto it = value.find(std::string(name));
    return it == value.end() ? none : *it;
}

const OfferJson& parsedMember(const OfferJson& value, std::string_view name, OfferJson& parsed) {
    return parsedValue(memberValue(value, name), parsed);
}

bool hasMemberText(const OfferJson& value, std::string_view name) {
    if (!value.is_object()) {
        return false;
    }
    const auto it = value.find(std::string(name));
    // Written out, any value but a string gives at least one character.
    return it != value.end() && !(it->is_string() && it->get_ref<const std::string&>().empty());
}

const OfferJson::array_t& arrayElements(const OfferJson& value) {
    static const OfferJson::array_t none;
    if (!value.is_array()) {
        return none;
    }
    return value.get_ref<const OfferJson::array_t&>();
}

} // namespace quorlin
