#include "convert/json_text.h"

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

OfferJson parseOfferJson(std::string_view text) {
    OfferJson root;
    RawNumberBuilder builder(root);
    if (!OfferJson::sax_parse(text.begin(), text.end(), &builder)) {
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
