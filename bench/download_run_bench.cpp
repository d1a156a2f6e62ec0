// A download run of 100 generated offers (5 main and 3 description pictures, 4 colours x 5 sizes
// each) against quorlin2-service at 50 ms and at 200 ms latency per reply, and at 50 ms per reply
// plus 50 ms for every new connection (a handshake's cost on a real network), at the default number
// of offers on their way. For each it prints the run time, the requests the run made and the
// connections they took, and the ratios to
//   - the request order described for the run: one request after the other (offer, quota, every
//     look-up), the three picture groups side by side but each group's files one after another,
//     each request costing the latency;
//   - the floor max(2 x latency x offers / N, pictures x latency / picture connections);
//   - the same run at one offer on its way, measured here (its package must be byte-identical).
// Then the same offers are run one request at a time (no reply ahead, one picture connection,
// look-ups in turn) and the packages and picture folders must be byte-identical.
// Targets: every offer written and requested exactly once; at 50 ms at least 2x faster than the run
// at one offer on its way; with 50 ms per new connection within 1.15x the same run without it.
//
// Usage: download_run_bench [LATENCY_MS[+CONNECT_MS] ...]   (default: 50 50+50 200)

#include "acquire/address_entry.h"
#include "acquire/download_run.h"
#include "catalog/category_download.h"
#include "store/program_database.h"
#include "store/settings.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quorlin;

namespace {

constexpr int kOffers = 100;

// One case: the latency of every reply and of every new connection.
struct Latency {
    int replyMs = 0;
    int connectMs = 0;
    std::string text() const {
        return std::to_string(replyMs) + " ms" +
               (connectMs > 0 ? " + " + std::to_string(connectMs) + " ms per connection" : "");
    }
};

struct Service {
    pid_t pid = -1;
    int port = 0;
    fs::path log; // the service's stderr: a line per connection and per request
};

Service startService(const fs::path& data, const Latency& latency, const fs::path& log) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (!freopen(log.c_str(), "w", stderr)) {
            _exit(127);
        }
        const std::string reply = std::to_string(latency.replyMs);
        const std::string connect = std::to_string(latency.connectMs);
        execl(QUORLIN2_SERVICE_BIN, QUORLIN2_SERVICE_BIN, "--data", data.c_str(), "--port", "0",
              "--latency-ms", reply.c_str(), "--connect-latency-ms", connect.c_str(), "--log", "--exit-after",
              "1800", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(fds[0]);
    return {pid, std::atoi(line.substr(line.find(' ') + 1).c_str()), log};
}

// Connections the service accepted and requests it answered, from its log.
struct Traffic {
    std::size_t connects = 0;
    std::size_t requests = 0;
};

Traffic trafficOf(const Service& service) {
    Traffic traffic;
    std::ifstream in(service.log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("connection ", 0) == 0) {
            ++traffic.connects;
        } else if (line.rfind("GET ", 0) == 0 || line.rfind("POST ", 0) == 0 || line.rfind("HEAD ", 0) == 0) {
            ++traffic.requests;
        }
    }
    return traffic;
}

void stopService(const Service& service) {
    kill(service.pid, SIGTERM);
    waitpid(service.pid, nullptr, 0);
}

class BenchObserver : public DownloadRunObserver {
  public:
    std::vector<RunRow> rows;
    std::size_t next = 0;
    std::optional<RunRow> nextCheckedRow() override {
        return next < rows.size() ? std::optional<RunRow>(rows[next]) : std::nullopt;
    }
    std::optional<RunRow> nextCheckedAfter(std::int64_t uniqid) override {
        for (std::size_t i = next; i + 1 < rows.size(); ++i) {
            if (rows[i].uniqid == uniqid) {
                return rows[i + 1];
            }
        }
        return std::nullopt;
    }
    void rowState(std::int64_t, ItemState) override {}
    void rowRemark(std::int64_t, const std::string&) override {}
    void rowChecked(std::int64_t, bool checked) override {
        if (!checked) {
            ++next;
        }
    }
    void caption(const std::string&) override {}
    void flow(const FlowState&) override {}
    void errorMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

struct Outcome {
    bool completed = false;
    int written = 0;
    double seconds = 0;
    RunStats stats;
    Traffic traffic; // of the run alone, without the category download before it
    fs::path package;
    std::map<std::string, std::string> files;
};

// One run into a fresh program database and output folder.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of the package and its picture folders, by name relative to the output folder.
std::map<std::string, std::string> packageFiles(const fs::path& package) {
    std::map<std::string, std::string> files;
    const fs::path folder = package.parent_path();
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = fileBytes(entry.path());
        }
    }
    return files;
}

// Every run writes to the same path (the package names its picture folders).
Outcome runOnce(const fs::path& work, const Latency& latency, bool oneAtATime,
                int parallel = kParallelOffersDefault) {
    const fs::path home = work / "run";
    fs::remove_all(home);
    fs::create_directories(home / "out");
    const Service service = startService(work / "data", latency, work / "service.log");
    const std::string proxy = "http://127.0.0.1:" + std::to_string(service.port);
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);

    const std::string password = "bench-password";
    Database db = openProgramDatabase(home, password);
    ServiceConnection app;
    app.serviceHost = "127.0.0.1:" + std::to_string(service.port);
    app.userCode = "demo";
    app.appKey = "demo-app-key";
    app.appVersion = "1.1.0.1";
    Outcome outcome;
    outcome.package = (home / "out" / "数据包_bench.csv").string();
    if (downloadCategories(app, db, nullptr).outcome != ItemcatsDownloadResult::Outcome::Stored) {
        std::fprintf(stderr, "category download failed\n");
        stopService(service);
        return outcome;
    }
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(work / "data" / "offers")) {
        lines.push_back(canonicalOfferAddress(entry.path().stem().string()));
    }
    std::sort(lines.begin(), lines.end());
    addOfferLines(db, 0, lines);
    BenchObserver observer;
    Statement st = db.prepare("select uniqid,detail_url from TB_URL order by rowid");
    while (st.step()) {
        observer.rows.push_back(RunRow{st.int64(0), st.text(1), false});
    }

    DownloadRunSettings settings;
    settings.app = app;
    settings.saveFile = (home / "out" / "数据包_bench.csv").string();
    settings.checkedTotal = static_cast<int>(observer.rows.size());
    settings.parallelOffers = parallel;
    if (oneAtATime) {
        settings.prefetchOffer = false;
        settings.pictureConnections = 1;
        settings.parallelLookups = 1;
    }
    auto cancel = std::make_shared<CancelFlag>();
    DownloadRun run(Database::open(db.path(), password), settings, observer, cancel);
    const Traffic before = trafficOf(service);

    const auto start = std::chrono::steady_clock::now();
    const RunResult result = run.run();
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.completed = result.end == RunEnd::Completed;
    outcome.written = result.written;
    outcome.stats = run.stats();
    const Traffic after = trafficOf(service);
    outcome.traffic = {after.connects - before.connects, after.requests - before.requests};
    outcome.files = packageFiles(outcome.package);
    stopService(service);
    return outcome;
}

// Picture hosts of the generated offers (main and description pictures), each with the run's
// connections per host.
constexpr int kPictureHosts = 2;

// Prints the case's figures; false when it misses its target. `single` is the same case at one
// offer request on its way, measured in this run; `plain` the case without connection latency.
bool report(const Latency& latency, const Outcome& o, const Outcome* single, const Outcome* plain) {
    const int latencyMs = latency.replyMs;
    const bool plain50 = latencyMs == 50 && latency.connectMs == 0;
    const RunStats& s = o.stats;
    const std::size_t pictures = s.pictureRequests;
    const std::size_t requests = s.offerRequests + s.flowRequests + s.lookupRequests + pictures;
    // Every offer is requested once, ahead or not.
    const std::size_t describedSteps = s.offerRequests + s.flowRequests + s.lookups + s.longestGroupSum;
    const double described = static_cast<double>(describedSteps) * latencyMs / 1000.0;
    const int parallel = kParallelOffersDefault;
    const int connections = DownloadRunSettings{}.pictureConnections * kPictureHosts;
    const double offerFloor = 2.0 * latencyMs * kOffers / parallel / 1000.0;
    const double pictureFloor = static_cast<double>(pictures) * latencyMs / connections / 1000.0;
    const double floor = std::max(offerFloor, pictureFloor);
    std::printf("== latency %s, %d offers on their way ==\n", latency.text().c_str(), parallel);
    std::printf("offers written: %d of %d\n", o.written, kOffers);
    std::printf("run time: %.2f s, %.1f offers per minute\n", o.seconds, o.written * 60.0 / o.seconds);
    std::printf("requests made: %zu (offer %zu of which %zu ahead, quota %zu, look-ups %zu of %zu, "
                "pictures %zu)\n",
                requests, s.offerRequests, s.offersAhead, s.flowRequests, s.lookupRequests, s.lookups,
                pictures);
    std::printf("the service saw %zu requests over %zu connections\n", o.traffic.requests,
                o.traffic.connects);
    std::printf("described request order: %zu steps x %d ms = %.2f s -> run is %.1fx faster\n",
                describedSteps, latencyMs, described, described / o.seconds);
    std::printf("floor max(2 x %d ms x %d / %d, %zu pictures x %d ms / %d connections) = %.2f s -> run is "
                "%.2fx the floor\n",
                latencyMs, kOffers, parallel, pictures, latencyMs, connections, floor, o.seconds / floor);
    bool ok = o.completed && o.written == kOffers && s.offerRequests == static_cast<std::size_t>(kOffers);
    if (single != nullptr) {
        std::printf("the same run at 1 offer on its way: %.2f s -> %.2fx faster at %d%s\n", single->seconds,
                    single->seconds / o.seconds, parallel, plain50 ? " (target >= 2)" : "");
        ok = ok && single->completed && single->files == o.files;
        std::printf("package byte-identical to the run at 1 offer on its way: %s\n",
                    single->files == o.files ? "yes" : "NO");
        if (plain50) {
            ok = ok && single->seconds / o.seconds >= 2;
        }
    }
    if (plain != nullptr) {
        std::printf("against the same run without connection latency: %.2fx (target <= 1.15)\n",
                    o.seconds / plain->seconds);
        ok = ok && o.seconds / plain->seconds <= 1.15;
    }
    return ok;
}

Latency parseLatency(const std::string& text) {
    Latency latency;
    latency.replyMs = std::atoi(text.c_str());
    if (const auto plus = text.find('+'); plus != std::string::npos) {
        latency.connectMs = std::atoi(text.c_str() + plus + 1);
    }
    return latency;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Latency> latencies;
    for (int i = 1; i < argc; ++i) {
        latencies.push_back(parseLatency(argv[i]));
    }
    if (latencies.empty()) {
        latencies = {{50, 0}, {50, 50}, {200, 0}};
    }
    const fs::path work = fs::temp_directory_path() / ("quorlin2-run-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string generate = std::string(QUORLIN2_SERVICE_BIN) + " generate --out '" +
                                 (work / "data").string() + "' --offers " + std::to_string(kOffers) +
                                 " --shops 2 --categories 5 --colours 4 --sizes 5 --seed 7 --main-pictures 5 "
                                 "--desc-pictures 3 >/dev/null";
    if (std::system(generate.c_str()) != 0) {
        std::fprintf(stderr, "generate failed\n");
        return 1;
    }

    bool ok = true;
    std::vector<Outcome> outcomes;
    std::optional<Outcome> plain50;
    for (const Latency& latency : latencies) {
        const Outcome o = runOnce(work, latency, false);
        std::optional<Outcome> single;
        if (latency.connectMs == 0) {
            single = runOnce(work, latency, false, 1);
        }
        const bool withConnect = latency.replyMs == 50 && latency.connectMs > 0 && plain50;
        ok = report(latency, o, single ? &*single : nullptr, withConnect ? &*plain50 : nullptr) && ok;
        if (latency.replyMs == 50 && latency.connectMs == 0) {
            plain50 = o;
        }
        outcomes.push_back(o);
    }

    // The same offers one request at a time, without latency: the package must not depend on the
    // order in which replies and pictures arrived.
    const Outcome reference = runOnce(work, Latency{}, true);
    std::printf("== one request at a time (no latency): %d offers written in %.2f s, %zu requests over %zu "
                "connections ==\n",
                reference.written, reference.seconds, reference.traffic.requests, reference.traffic.connects);
    const auto& expected = reference.files;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& files = outcomes[i].files;
        const bool same = files == expected;
        for (const auto& [name, bytes] : expected) {
            const auto found = files.find(name);
            if (found == files.end() || found->second != bytes) {
                std::printf("  differs: %s\n", name.c_str());
            }
        }
        std::printf("package and %zu picture files at %s byte-identical to the one-at-a-time run: %s\n",
                    expected.size() - 1, latencies[i].text().c_str(), same ? "yes" : "NO");
        ok = ok && same;
    }
    ok = ok && reference.completed;

    fs::remove_all(work);
    return ok ? 0 : 1;
}
