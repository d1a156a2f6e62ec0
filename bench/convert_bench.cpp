// Offer conversion against a slow data service: an offer of 10 colours x 8 sizes and 10 other
// features, converted twice (a first offer, then a second offer of the same category) through one
// run's look-up cache. The sequential baseline is what the look-ups cost one after the other:
// their number times the service's latency. Targets: the first offer within 1/5 of it, the second
// within 1/20.

#include "convert/category_resolver.h"
#include "convert/offer_conversion.h"
#include "store/program_database.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace quorlin;

namespace {

constexpr int kLatencyMs = 50;
constexpr int kColours = 10;
constexpr int kSizes = 8;
constexpr int kOthers = 10;

// The data set: every property and value of the offer known to the service.
void writeDataSet(const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream props(dir / "props.tsv");
    props << "P\t*\t1627207\t颜色分类\nP\t*\t20509\t尺码\n";
    for (int c = 0; c < kColours; ++c) {
        props << "V\t*\t1627207\t" << 28000 + c << "\t颜色" << c << "\n";
    }
    for (int s = 0; s < kSizes; ++s) {
        props << "V\t*\t20509\t" << 29000 + s << "\t尺码" << s << "\n";
    }
    for (int f = 0; f < kOthers; ++f) {
        props << "P\t*\t" << 100 + f << "\t属性" << f << "\n";
        props << "V\t*\t" << 100 + f << "\t" << 5000 + f << "\t值" << f << "\n";
    }
}

std::string offerReply(const std::string& offerId) {
    std::string features = R"({"name":"产品类别","value":"T恤"})";
    for (int f = 0; f < kOthers; ++f) {
        features += R"(,{"name":"属性)" + std::to_string(f) + R"(","value":"值)" + std::to_string(f) + "\"}";
    }
    std::string colours;
    for (int c = 0; c < kColours; ++c) {
        colours += (c ? "|" : "") + std::string("颜色") + std::to_string(c);
    }
    std::string sizes;
    for (int s = 0; s < kSizes; ++s) {
        sizes += (s ? "|" : "") + std::string("尺码") + std::to_string(s);
    }
    features +=
        R"(,{"name":"颜色分类","value":")" + colours + R"("},{"name":"尺码","value":")" + sizes + "\"}";
    return R"({"result":{"toReturn":[{"subject":"基准","details":"<p>x</p>","offerId":)" + offerId +
           R"(,"priceRanges":[{"range":"1-","convertPrice":"9.90","price":"9.90"}],"productFeatureList":[)" +
           features + R"(],"imageList":[]}]}})";
}

struct Service {
    pid_t pid = -1;
    std::string host;
};

Service startService(const fs::path& dataDir) {
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string latency = std::to_string(kLatencyMs);
    std::vector<std::string> args = {QUORLIN2_SERVICE_BIN, "--data",        dataDir.string(), "--port", "0",
                                     "--latency-ms",       latency.c_str(), "--exit-after",   "300"};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    Service service;
    if (posix_spawn(&service.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start quorlin2-service");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(out[0]);
    if (!line.starts_with("port ")) {
        throw std::runtime_error("quorlin2-service did not start: " + line);
    }
    service.host = "127.0.0.1:" + line.substr(5);
    return service;
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("quorlin-convert-bench-" + std::to_string(getpid()));
    writeDataSet(dir / "service");
    const Service service = startService(dir / "service");

    Database db = openProgramDatabase(dir / "home", "bench");
    db.exec(
        "insert into TB_Itemcats(cid,parent_cid,name,is_parent) values(16,0,'女装',1),(162104,16,'T恤',0)");
    CategoryResolver categories(db);
    ServiceConnection app;
    app.serviceHost = service.host;
    ServiceTableQueries queries(app);
    LookupCache cache; // one run: kept across its offers

    ConversionOptions options;
    options.kind = PackageKind::Taobao;
    options.descLocal = false;
    options.preferredTopCid = "16";
    options.pictureFolder = dir / "pkg";
    options.descPictureFolder = dir / "pkg_DESC";
    options.xmlServiceUrl = app.xmlServiceUrl();
    ConversionServices services;
    services.categories = &categories;
    services.tableQueries = &queries;
    services.lookupCache = &cache;
    services.parallelLookups = 8;

    int failures = 0;
    for (const char* offerId : {"1001", "1002"}) {
        const auto start = std::chrono::steady_clock::now();
        const ConversionResult result = convertOffer(offerReply(offerId), options, services);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double baseline = static_cast<double>(result.lookups.lookups) * kLatencyMs;
        const bool first = std::string(offerId) == "1001";
        const double target = baseline / (first ? 5.0 : 20.0);
        std::printf("%s offer: look-ups made %zu, served from cache %zu, requests sent %zu\n",
                    first ? "first" : "second", result.lookups.lookups, result.lookups.fromCache(),
                    result.lookups.requests);
        std::printf(
            "  sequential baseline %.0f ms (%zu x %d ms), measured %.1f ms (%.3f of baseline), target "
            "<= %.0f ms: %s\n",
            baseline, result.lookups.lookups, kLatencyMs, ms, ms / baseline, target,
            ms <= target ? "met" : "MISSED");
        if (result.status != ConversionStatus::RecordMade || ms > target) {
            ++failures;
        }
    }

    kill(service.pid, SIGTERM);
    waitpid(service.pid, nullptr, 0);
    db = Database();
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
