#include "base/secret_memory.h"

#include <openssl/crypto.h>

namespace quorlin {

void wipeSecret(std::string& text) {
    // The whole capacity: a text cut shorter earlier still holds its old bytes beyond its end.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

WipeOnExit::~WipeOnExit() {
    for (std::string* text : m_texts) {
        wipeSecret(*text);
    }
}

std::string& WipeOnExit::add(std::string& text) {
    m_texts.push_back(&text);
    return text;
}

} // namespace quorlin
