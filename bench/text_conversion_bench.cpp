// The conversion's text work must grow with the reply, not with its square. Two replies, each
// converted at size N and at size 4N: (a) an offer whose description holds countless &nbsp; (the
// description is decoded, scanned for pictures and stripped of links), (b) an Alibaba-kind row
// with tens of thousands of SKUs. Prints the seconds per MB of reply (target under 0.1 s per MB
// on a development machine) and gates on linearity: the time per MB at 4N within 1.5 times the
// time per MB at N, both measured in this run.

#include "convert/offer_conversion.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using namespace quorlin;

namespace {

constexpr double kMaxRatio = 1.5;
constexpr double kTargetSecondsPerMb = 0.1;
constexpr int kRepeats = 5; // the best of five: other work on the machine only ever adds time

std::string descriptionReply(int spaces) {
    std::string details = "<p>";
    for (int i = 0; i < spaces; ++i) {
        details += "&nbsp;";
    }
    details += "<a href=\\\"http://shop/\\\">x</a></p>";
    return R"({"result":{"toReturn":[{"offerId":"1","subject":"描述","priceRanges":[{"range":"≥1","convertPrice":"9.90"}],"details":")" +
           details + R"("}]}})";
}

std::string skuReply(int skus) {
    std::string children;
    for (int i = 0; i < skus; ++i) {
        if (i > 0) {
            children += ',';
        }
        children += R"({"fid":450,"value":"尺码)" + std::to_string(i) +
                    R"(","price":"12.50","retailPrice":"19.90","canBookCount":"100"})";
    }
    return R"({"result":{"toReturn":[{"offerId":"2","subject":"规格","priceRanges":[{"range":"≥1","convertPrice":"9.90"}],)"
           R"("skuArray":[{"fid":3216,"value":"红色","children":[)" +
           children + "]}]}]}}";
}

struct Measure {
    double megabytes = 0;
    double secondsPerMb = 0;
    bool converted = false;
};

Measure measure(const std::string& reply, const ConversionOptions& options) {
    Measure m;
    m.megabytes = static_cast<double>(reply.size()) / (1024.0 * 1024.0);
    double best = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const ConversionResult result = convertOffer(reply, options, ConversionServices{});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.converted = result.status == ConversionStatus::RecordMade;
        best = std::min(best, seconds);
    }
    m.secondsPerMb = best / m.megabytes;
    return m;
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("quorlin-text-bench-" + std::to_string(getpid()));
    ConversionOptions options;
    options.kind = PackageKind::Alibaba;
    options.descLocal = true;
    options.clearLink = true;
    options.pictureFolder = dir / "pkg";
    options.descPictureFolder = dir / "pkg_DESC";

    struct Case {
        const char* name;
        std::function<std::string(int)> reply;
        int n;
    };
    const Case cases[] = {
        {"description of &nbsp;", descriptionReply, 200000},
        {"Alibaba SKUs", skuReply, 20000},
    };
    int failures = 0;
    for (const Case& c : cases) {
        const Measure small = measure(c.reply(c.n), options);
        const Measure large = measure(c.reply(4 * c.n), options);
        const double ratio = large.secondsPerMb / small.secondsPerMb;
        const bool linear = ratio <= kMaxRatio;
        std::printf("%s: N=%d %.2f MB %.4f s/MB, 4N=%d %.2f MB %.4f s/MB; ratio %.2f (<= %.1f: %s); "
                    "target < %.1f s/MB: %s\n",
                    c.name, c.n, small.megabytes, small.secondsPerMb, 4 * c.n, large.megabytes,
                    large.secondsPerMb, ratio, kMaxRatio, linear ? "met" : "MISSED", kTargetSecondsPerMb,
                    std::max(small.secondsPerMb, large.secondsPerMb) < kTargetSecondsPerMb ? "met"
                                                                                           : "missed");
        if (!linear || !small.converted || !large.converted) {
            ++failures;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return failures == 0 ? 0 : 1;
}
