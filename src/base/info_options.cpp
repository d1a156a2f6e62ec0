#include "base/info_options.h"

#include "base/version_text.h"

#include <cstdio>
#include <string>

namespace quorlin {

std::optional<int> answerInfoOption(int argc, const char* const* argv, std::string_view program,
                                    std::string_view help) {
    if (argc != 2) {
        return std::nullopt;
    }
    const std::string_view option = argv[1];
    std::string text;
    if (option == "--version") {
        text = std::string(program) + " " + fileVersionText() + "\n";
    } else if (option == "--help" || option == "-h") {
        text = std::string(help);
    } else {
        return std::nullopt;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace quorlin
