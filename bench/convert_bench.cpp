// Offer conversion against a slow data service: an offer of 10 colours x 8 sizes and 10 other
// features, converted twice (a first offer, then a second offer of the same category) through one
// run's look-up cache. The sequential baseline is what the look-ups cost one after the other:
// their number times the service's latency. Targets: the first offer within 1/5 of it, the second
// within 1/20.
//
// Then the conversion's own work: a large reply (a long description with its pictures, main
// pictures, features and a full SKU array) converted into each kind of row, every look-up already
// in the run's cache, against a bare parse of the same reply measured in the same run. Target:
// the conversion within 3x the bare parse (median of the runs).

#include "convert/category_resolver.h"
#include "convert/offer_conversion.h"
#include "store/program_database.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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

// The environment is handed to posix_spawn explicitly, so the data service starts with the same
// variables as the benchmark.
extern char** environ;

namespace fs = std::filesystem;
using namespace quorlin;

namespace {

// The latency goes to the service as --latency-ms and also prices each look-up in the baseline, so
// both must come from this one constant. The three counts size the data set and both kinds of
// reply, which keeps every name in a reply known to the service.
constexpr int kLatencyMs = 50;
constexpr int kColours = 10;
constexpr int kSizes = 8;
constexpr int kOthers = 10;

// The data set: every property and value of the offer known to the service.
void writeDataSet(const fs::path& dir) {
    // A P row gives a property's id and name, a V row the property's id, then the value's id and
    // name. For f = 3 the rows say that property 103 is 属性3 and that its value 5003 is 值3. The
    // names must match those in the replies letter for letter. The stream closes on return, so the
    // table is fully written before the service starts.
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

// The two offers differ only in the id, which goes in unquoted as a JSON number. Their features
// are identical, and that lets the second offer find its answers in the cache filled by the first.
std::string offerReply(const std::string& offerId) {
    // The first feature stands without a comma, so each later one can bring its own in front.
    std::string features = R"({"name":"产品类别","value":"T恤"})";
    for (int f = 0; f < kOthers; ++f) {
        features += R"(,{"name":"属性)" + std::to_string(f) + R"(","value":"值)" + std::to_string(f) + "\"}";
    }
    std::string colours;
    for (int c = 0; c < kColours; ++c) {
        // Several values of one feature are joined by a bar, with none before the first: 颜色0|颜色1
        // and so on.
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

// A reply the size of a rich real offer: every list the conversion walks is well filled.
std::string largeReply() {
    // The tripled backslashes leave \" in the text, which JSON needs for a quote inside a string.
    // The sixty blocks each hold a link and a picture, giving the description's conversion real
    // work in both.
    std::string details;
    for (int i = 0; i < 60; ++i) {
        details += "<p style=\\\"text-align:center\\\">第" + std::to_string(i) +
                   "段 纯棉面料,舒适透气,做工精细 <a href=\\\"http://shop.example/item" + std::to_string(i) +
                   ".html\\\">详情</a></p><img src=\\\"http://img.example/desc/" + std::to_string(i) +
                   ".jpg\\\"/>";
    }
    std::string features = R"({"name":"产品类别","value":"T恤","fid":1398})";
    for (int f = 0; f < kOthers; ++f) {
        features += R"(,{"name":"属性)" + std::to_string(f) + R"(","value":"值)" + std::to_string(f) +
                    R"(","fid":)" + std::to_string(2000 + f) + "}";
    }
    std::string colours;
    std::string skus;
    for (int c = 0; c < kColours; ++c) {
        colours += (c ? "|" : "") + std::string("颜色") + std::to_string(c);
        skus += std::string(c ? "," : "") + R"({"fid":3216,"value":"颜色)" + std::to_string(c) +
                R"(","children":[)";
        for (int s = 0; s < kSizes; ++s) {
            // Each colour repeats all the sizes, so 10 x 8 gives 80 entries. The skuId stays
            // unique while there are at most 100 sizes: colour 3 with size 5 gets 3000305.
            skus += std::string(s ? "," : "") + R"({"fid":450,"value":"尺码)" + std::to_string(s) +
                    R"(","canBookCount":)" + std::to_string(100 + s) +
                    R"(,"price":"12.50","retailPrice":"19.90","skuId":)" +
                    std::to_string(3000000 + c * 100 + s) +
                    R"(,"specId":"b6a1c0e9d8f7a6b5c4d3e2f1a0b9c8d7"})";
        }
        skus += "]}";
    }
    std::string sizes;
    for (int s = 0; s < kSizes; ++s) {
        sizes += (s ? "|" : "") + std::string("尺码") + std::to_string(s);
    }
    // The fids 3216 and 450 are the ones used in the SKU array for colours and sizes, so a change
    // must be made in both places.
    features += R"(,{"name":"颜色分类","value":")" + colours + R"(","fid":3216},{"name":"尺码","value":")" +
                sizes + R"(","fid":450})";
    std::string images;
    for (int i = 0; i < 20; ++i) {
        // In a raw string the backslashes stay, so the reply holds \/ as an escaped slash and the
        // parser has to turn it back into a plain one.
        images += std::string(i ? "," : "") + R"({"originalImageURI":"http:\/\/img.example\/main\/)" +
                  std::to_string(i) + R"(.jpg","size310x310ImageURI":"http:\/\/img.example\/s\/)" +
                  std::to_string(i) + R"(.jpg"})";
    }
    return R"({"result":{"success":true,"total":1,"toReturn":[{"subject":"基准 纯棉短袖T恤","details":")" +
           details +
           R"(","offerId":2001,"postCategryId":"1032","amountOnSale":800,"priceRanges":[{"range":"2-9","convertPrice":"12.50","price":"12.50"},{"range":"10-99","convertPrice":"11.00","price":"11.00"},{"range":"≥100","convertPrice":"10.00","price":"10.00"}],"productFeatureList":[)" +
           features + R"(],"skuArray":[)" + skus + R"(],"imageList":[)" + images +
           R"(],"sendGoodsAddressId":"","freightTemplateId":1001,"unitPrice":{"amount":12.50,"currency":"CNY"},"isSupportMix":"true","isSkuOffer":true}]}})";
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
    double min, median, max;
};

// Sorts its own copy, so the caller's order is kept. The list must not be empty. With an odd count
// such as 7 the median is the true middle, index 3; an even count would give the upper of the two
// middle values.
Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

struct Service {
    pid_t pid = -1;
    std::string host;
};

// Starts the service on port 0, so that a free port is picked, and learns the number from the
// first line of its output. Waiting for that line also holds the benchmark back until the service
// has reported itself.
Service startService(const fs::path& dataDir) {
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string latency = std::to_string(kLatencyMs);
    std::vector<std::string> args = {QUORLIN2_SERVICE_BIN, "--data",        dataDir.string(), "--port", "0",
                                     "--latency-ms",       latency.c_str(), "--exit-after",   "300"};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn. The
    // null pointer ends the list.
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
    // The parent's copy of the write end has to go before the reading starts. With it open, a
    // service that ended without a word would leave the read below waiting for ever instead of
    // seeing the end of the pipe.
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
    // The lower category bears the name that the replies give as 产品类别, and its parent 16 is the
    // preferred top category set in the options below.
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
    // The services hold plain pointers to the objects above, so those must live until the last
    // conversion.
    ConversionServices services;
    services.categories = &categories;
    services.tableQueries = &queries;
    services.lookupCache = &cache;
    // If every look-up needed its own request, eight at a time could at best reach 1/8 of the
    // baseline, which leaves some room under the first offer's target of 1/5.
    services.parallelLookups = 8;

    int failures = 0;
    for (const char* offerId : {"1001", "1002"}) {
        const auto start = std::chrono::steady_clock::now();
        const ConversionResult result = convertOffer(offerReply(offerId), options, services);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Counts the look-ups made, not the requests sent, so joined or cached requests show up as
        // time saved. With 30 look-ups the baseline is 1500 ms, and the targets are 300 ms for the
        // first offer and 75 ms for the second.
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
        // A quick answer without a row is a failure too. The run goes on after a miss, so that all
        // figures are printed before the exit code tells of it.
        if (result.status != ConversionStatus::RecordMade || ms > target) {
            ++failures;
        }
    }

    // The conversion's own work against a bare parse of the same reply.
    const std::string reply = largeReply();
    // Both are switched on only now, since the large reply's description has the pictures and
    // links they apply to.
    options.descLocal = true;
    options.clearLink = true;
    for (const PackageKind kind : {PackageKind::Taobao, PackageKind::Alibaba}) {
        options.kind = kind;
        const char* name = kind == PackageKind::Taobao ? "Taobao" : "Alibaba";
        // The first conversion fills the run's cache; the timed ones must not wait on the service.
        const ConversionResult warm = convertOffer(reply, options, services);
        // Without a row here the timed loop would abort the whole program, so this kind is counted
        // as failed and the next one still gets its turn.
        if (warm.status != ConversionStatus::RecordMade) {
            std::printf("%s: the large reply made no row\n", name);
            ++failures;
            continue;
        }
        constexpr int kRuns = 7;
        constexpr int kCalls = 20;
        std::vector<double> parses;
        std::vector<double> conversions;
        std::vector<double> ratios;
        std::size_t requests = 0;
        for (int run = 0; run < kRuns; ++run) {
            // Parse and conversion take turns call by call, so the machine's other load falls on
            // both alike.
            double parse = 0;
            double conversion = 0;
            for (int call = 0; call < kCalls; ++call) {
                // Each side's tree is freed within its own time.
                auto start = Clock::now();
                // Testing the parsed tree proves that the parse worked. The tree is a temporary
                // that dies with the condition, before the clock is read.
                if (OfferJson::parse(reply).empty()) {
                    std::abort();
                }
                parse += msSince(start);
                start = Clock::now();
                const ConversionResult result = convertOffer(reply, options, services);
                conversion += msSince(start);
                requests += result.lookups.requests;
                if (result.status != ConversionStatus::RecordMade) {
                    std::abort();
                }
            }
            parses.push_back(parse / kCalls);
            conversions.push_back(conversion / kCalls);
            // Both are sums over the same 20 calls, so the count cancels out: 40 ms of parsing and
            // 100 ms of conversion give 2.5. The target is held against the median of these
            // per-run ratios, not the ratio of the two medians.
            ratios.push_back(conversion / parse);
        }
        const Spread p = spread(parses);
        const Spread c = spread(conversions);
        const Spread r = spread(ratios);
        // A single request would bring the service's latency into the conversion time, so the
        // ratio only counts when every look-up came from the cache.
        const bool met = r.median <= 3.0 && requests == 0;
        std::printf("%s row from a %zu-byte reply (%d runs of %d calls, min/median/max):\n", name,
                    reply.size(), kRuns, kCalls);
        std::printf("  bare parse %.3f/%.3f/%.3f ms, conversion %.3f/%.3f/%.3f ms\n", p.min, p.median, p.max,
                    c.min, c.median, c.max);
        std::printf("  conversion / parse %.2f/%.2f/%.2f, requests sent %zu, target median <= 3.00: %s\n",
                    r.min, r.median, r.max, requests, met ? "met" : "MISSED");
        if (!met) {
            ++failures;
        }
    }

    // The service is stopped and waited for, and the database closed by assigning an empty one,
    // before the folder that holds the files of both is deleted.
    kill(service.pid, SIGTERM);
    waitpid(service.pid, nullptr, 0);
    db = Database();
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
