// quorlin2-service: a local stand-in for every outside host the program talks to.
#include "data_generator.h"
#include "service_server.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace {

const char* kUsage =
    "usage: quorlin2-service --data DIR [--port N] [--latency-ms L] [--connect-latency-ms C]\n"
    "                        [--fault SPEC] [--seed X] [--log] [--exit-after SECONDS] [--stdin-eof]\n"
    "                        [--tls-cert CERT --tls-key KEY]\n"
    "       quorlin2-service generate --out DIR --offers N --shops S --categories C --colours K --sizes M\n"
    "                        --seed X [--main-pictures P --desc-pictures D]\n";

// Cursor over the arguments, shared between an option loop and value(): the loop steps from option
// to option, and value() moves the same index over what belongs to the current option.
struct ArgReader {
    int argc;
    char** argv;
    int index;

    std::string value(std::string_view flag) {
        // Checked before the index moves, so an option at the very end of the line raises an error
        // instead of reading past the last argument.
        if (index + 1 >= argc) {
            throw std::invalid_argument(std::string(flag) + " needs a value");
        }
        // Leaves the index on the value, and the loop's own increment then steps past it. For
        // "--port 80" at positions 1 and 2, this returns "80" with index 2, and the loop goes on
        // at 3. The next word is taken as it is, even if it begins with dashes.
        return argv[++index];
    }
};

// Starts from the defaults in GenerateOptions, so only the output folder must be given. A repeated
// option overwrites the earlier value.
int generate(int argc, char** argv) {
    quorlin::service::GenerateOptions options;
    ArgReader args{argc, argv, 1};
    for (; args.index < argc; ++args.index) {
        // The view points into argv's own storage, so it stays valid while value() moves the
        // index.
        const std::string_view arg = argv[args.index];
        if (arg == "--out") {
            options.outDir = args.value(arg);
        } else if (arg == "--offers") {
            // Text that does not start with a number, or one out of range for int, makes std::stoi
            // throw; main turns that into the message and usage text.
            options.offers = std::stoi(args.value(arg));
        } else if (arg == "--shops") {
            options.shops = std::stoi(args.value(arg));
        } else if (arg == "--categories") {
            options.categories = std::stoi(args.value(arg));
        } else if (arg == "--colours" || arg == "--colors") {
            options.colours = std::stoi(args.value(arg));
        } else if (arg == "--sizes") {
            options.sizes = std::stoi(args.value(arg));
        } else if (arg == "--seed") {
            options.seed = std::stoull(args.value(arg));
        } else if (arg == "--main-pictures") {
            options.mainPictures = std::stoi(args.value(arg));
        } else if (arg == "--desc-pictures") {
            options.descPictures = std::stoi(args.value(arg));
        } else {
            throw std::invalid_argument("unknown option: " + std::string(arg));
        }
    }
    // Tested after the loop because the options may come in any order.
    if (options.outDir.empty()) {
        throw std::invalid_argument("generate needs --out DIR");
    }
    quorlin::service::generateDataSet(options);
    std::cout << "wrote " << options.outDir << "\n";
    return 0;
}

int serve(int argc, char** argv) {
    quorlin::service::ServeOptions options;
    ArgReader args{argc, argv, 1};
    for (; args.index < argc; ++args.index) {
        const std::string_view arg = argv[args.index];
        if (arg == "--data") {
            options.dataDir = args.value(arg);
        } else if (arg == "--port") {
            options.port = std::stoi(args.value(arg));
        } else if (arg == "--latency-ms") {
            options.latencyMs = std::stoi(args.value(arg));
        } else if (arg == "--connect-latency-ms") {
            options.connectLatencyMs = std::stoi(args.value(arg));
        } else if (arg == "--fault") {
            options.faultSpec = args.value(arg);
        } else if (arg == "--seed") {
            options.seed = std::stoull(args.value(arg));
        } else if (arg == "--log") {
            options.log = true;
        } else if (arg == "--exit-after") {
            options.exitAfterSeconds = std::stoi(args.value(arg));
        } else if (arg == "--stdin-eof") {
            options.stdinEof = true;
        } else if (arg == "--tls-cert") {
            options.tlsCertFile = args.value(arg);
        } else if (arg == "--tls-key") {
            options.tlsKeyFile = args.value(arg);
        } else if (arg == "--help" || arg == "-h") {
            // Help ends the run at once: later options are not read, and --data is not needed. It
            // goes to standard output with status 0, whereas the usage text after an error goes to
            // standard error.
            std::cout << kUsage;
            return 0;
        } else {
            throw std::invalid_argument("unknown option: " + std::string(arg));
        }
    }
    if (options.dataDir.empty()) {
        throw std::invalid_argument("--data DIR is required");
    }
    return quorlin::service::runService(options);
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Only the first argument selects the generator; anywhere else the word is an option's
        // value or an unknown option.
        if (argc > 1 && std::string_view(argv[1]) == "generate") {
            // Shifting by one puts "generate" in the place of the program name, so the loop in
            // generate can start at 1 just as the one in serve does.
            return generate(argc - 1, argv + 1);
        }
        return serve(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "quorlin2-service: " << e.what() << "\n" << kUsage;
        // Status 2 covers whatever standard exception reaches this point, from a mistyped option
        // to a failure while generating or serving.
        return 2;
    }
}
