#include "quorlin_version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "version") == 0) {
        std::printf("%s\n", QUORLIN2_VERSION);
        return 0;
    }
    std::fprintf(stderr, "usage: quorlin2-cli version\n");
    return 2;
}
