#pragma once

// The DES text cipher used for the program's hidden values: single DES in electronic-codebook
// mode (every 8-byte block on its own, no initialisation vector), texts padded with NUL bytes.
// Texts and ciphertexts are byte strings; a ciphertext may hold any byte value.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorlin {

class DesError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Pads the text with NUL bytes to a multiple of 8 (an empty text stays empty) and enciphers every
// block under the first 8 bytes of key (a shorter key is padded with NUL bytes). A non-empty text
// whose last byte is NUL could not be told apart from its padding: it is refused with DesError
// "Error: the last char is NULL char.".
std::string desEncryptText(std::string_view text, std::string_view key);

// Deciphers every whole 8-byte block (a shorter tail is ignored) and removes all NUL bytes at the
// end of the result. A wrong key is no error: it gives other bytes.
std::string desDecryptText(std::string_view cipherText, std::string_view key);

} // namespace quorlin
