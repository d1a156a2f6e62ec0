// A download run of 100 generated offers (5 main and 3 description pictures, 4 colours x 5 sizes
// each) against quorlin2-service at 50 ms latency per reply. Prints offers per minute, the
// requests the run made, and the ratio to the time a strictly sequential run would take: one
// request after the other (offer, quota, every look-up), the three picture groups side by side,
// each request costing the latency.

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
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quorlin;

namespace {

constexpr int kLatencyMs = 50;
constexpr int kOffers = 100;

struct Service {
    pid_t pid = -1;
    int port = 0;
};

Service startService(const fs::path& data) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const std::string latency = std::to_string(kLatencyMs);
        execl(QUORLIN2_SERVICE_BIN, QUORLIN2_SERVICE_BIN, "--data", data.c_str(), "--port", "0",
              "--latency-ms", latency.c_str(), "--exit-after", "900", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(fds[0]);
    return {pid, std::atoi(line.substr(line.find(' ') + 1).c_str())};
}

class BenchObserver : public DownloadRunObserver {
  public:
    std::vector<RunRow> rows;
    std::size_t next = 0;
    std::optional<RunRow> GetURLIndex() override {
        return next < rows.size() ? std::optional<RunRow>(rows[next]) : std::nullopt;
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

} // namespace

int main() {
    const fs::path work = fs::temp_directory_path() / ("quorlin2-run-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "out");
    const std::string generate = std::string(QUORLIN2_SERVICE_BIN) + " generate --out '" +
                                 (work / "data").string() + "' --offers " + std::to_string(kOffers) +
                                 " --shops 2 --categories 5 --colours 4 --sizes 5 --seed 7 --main-pictures 5 "
                                 "--desc-pictures 3 >/dev/null";
    if (std::system(generate.c_str()) != 0) {
        std::fprintf(stderr, "generate failed\n");
        return 1;
    }
    const Service service = startService(work / "data");
    const std::string proxy = "http://127.0.0.1:" + std::to_string(service.port);
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);

    const std::string password = "bench-password";
    Database db = openProgramDatabase(work, password);
    TTBAPP app;
    app.ServiceHost = "127.0.0.1:" + std::to_string(service.port);
    app.UserCode = "demo";
    app.AppKey = "demo-app-key";
    app.AppVersion = "1.1.0.1";
    if (DownloadItemcats(app, db, nullptr).outcome != ItemcatsDownloadResult::Outcome::Stored) {
        std::fprintf(stderr, "category download failed\n");
        return 1;
    }
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(work / "data" / "offers")) {
        lines.push_back(canonicalOfferAddress(entry.path().stem().string()));
    }
    addOfferLines(db, 0, lines);
    BenchObserver observer;
    Statement st = db.prepare("select uniqid,detail_url from TB_URL order by rowid");
    while (st.step()) {
        observer.rows.push_back(RunRow{st.int64(0), st.text(1), false});
    }

    DownloadRunSettings settings;
    settings.app = app;
    settings.saveFile = (work / "out" / "数据包_bench.csv").string();
    settings.CheckedTotal = static_cast<int>(observer.rows.size());
    auto cancel = std::make_shared<CancelFlag>();
    DownloadRun run(Database::open(db.path(), password), settings, observer, cancel);

    const auto start = std::chrono::steady_clock::now();
    const RunResult result = run.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const RunStats& s = run.stats();
    const std::size_t requests = s.offerRequests + s.flowRequests + s.lookupRequests + s.pictureRequests;
    const std::size_t sequentialSteps = s.offerRequests + s.flowRequests + s.lookups + s.longestGroupSum;
    const double sequentialSeconds = static_cast<double>(sequentialSteps) * kLatencyMs / 1000.0;
    std::printf("offers written: %d of %zu\n", result.written, observer.rows.size());
    std::printf("run time: %.2f s, %.1f offers per minute\n", seconds, result.written * 60.0 / seconds);
    std::printf("requests made: %zu (offer %zu, quota %zu, look-ups %zu of %zu, pictures %zu)\n", requests,
                s.offerRequests, s.flowRequests, s.lookupRequests, s.lookups, s.pictureRequests);
    std::printf("strictly sequential order: %zu request steps x %d ms = %.2f s\n", sequentialSteps,
                kLatencyMs, sequentialSeconds);
    std::printf("speed-up: %.2fx\n", sequentialSeconds / seconds);

    kill(service.pid, SIGTERM);
    waitpid(service.pid, nullptr, 0);
    fs::remove_all(work);
    return result.end == RunEnd::Completed ? 0 : 1;
}
