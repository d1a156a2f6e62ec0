#include "convert/json_text.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quorlin {

namespace {

// Numbers with a fraction or exponent are kept as their original characters in a binary value of
// this subtype; nothing else in an offer reply is binary, so the mark cannot be confused.
constexpr std::uint64_t kRawNumber = 0x4e;

// Builds the document like nlohmann's own DOM parser, except for the number texts.
class RawNumberBuilder {
  public:
    using number_integer_t = OfferJson::number_integer_t;
    using number_unsigned_t = OfferJson::number_unsigned_t;
    using number_float_t = OfferJson::number_float_t;
    using string_t = OfferJson::string_t;
    using binary_t = OfferJson::binary_t;

    explicit RawNumberBuilder(OfferJson& root) : m_root(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(number_integer_t value) { return add(value); }
    bool number_unsigned(number_unsigned_t value) { return add(value); }
    bool number_float(number_float_t, const string_t& text) {
        return add(OfferJson::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawNumber));
    }
    bool string(string_t& value) { return add(value); }
    bool binary(binary_t& value) { return add(OfferJson::binary(value)); }
    bool start_object(std::size_t) {
        enter();
        m_stack.push_back(add(OfferJson::object()));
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
        m_stack.push_back(add(OfferJson::array()));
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
        OfferJson& parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        OfferJson& slot = parent[m_key];
        slot = std::move(value);
        return &slot;
    }

    OfferJson& m_root;
    std::vector<OfferJson*> m_stack;
    std::string m_key;
};

void appendReplacement(std::string& out) {
    out += "\xEF\xBF\xBD"; // U+FFFD
}

// The length of the well-formed UTF-8 sequence at text[i], or 0 when the byte there starts none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0; // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F; // no encoded surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F; // nothing above U+10FFFF
        }
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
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
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
        appendReplacement(out);
        return 1;
    }
    out.append(text.substr(i, length));
    return length;
}

} // namespace

std::string repairJsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            i += appendUtf8Sequence(out, text, i);
            continue;
        }
        if (!inString) {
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
        } else if (byte < 0x20) {
            // A raw control character is written as the escape JSON asks for.
            static const char* const kHex = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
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
    RawNumberBuilder builder(root);
    const std::string repaired = repairJsonText(text);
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

const OfferJson::array_t& arrayElements(const OfferJson& value) {
    static const OfferJson::array_t none;
    if (!value.is_array()) {
        return none;
    }
    return value.get_ref<const OfferJson::array_t&>();
}

} // namespace quorlin
