#pragma once

// A download run against quorlin2-service: a fresh encrypted program database in a temporary
// folder with the service's categories, offer rows added by address, an observer that plays the
// item list (check marks in list order) and records what the run reported, and a reader of the
// package through python3's csv module.

#include "acquire/address_entry.h"
#include "acquire/download_run.h"
#include "base/text_files.h"
#include "catalog/category_download.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/demo_connection.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/test_paths.h"
#include "support/wine_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace quorlin::test {

inline constexpr const char* kPassword = "run-test-password";

// The address a package gives a local picture file: file:// and a POSIX path, or file:/// and a
// Windows one.
inline std::string localAddress(const std::filesystem::path& file) {
    const std::string text = utf8FromPath(file);
    return (text.starts_with("/") ? "file://" : "file:///") + text;
}

// The file a local picture link names: file:// and a POSIX path, or file:/// and a Windows one,
// percent-encoded as a file: URL.
inline std::filesystem::path fileOfLink(const std::string& link) {
    const bool drive = link.size() > 9 && link.starts_with("file:///") && link[9] == ':';
    const std::string path = link.substr(drive ? 8 : 7);
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    return pathFromUtf8(decoded);
}

// The files of every local picture link (a src or background value starting with file:) in a
// record field; a link outside folder is a failure.
inline std::vector<std::filesystem::path> descriptionFiles(const std::string& field,
                                                           const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const std::string marker : {"src=\"file:", "background=\"file:"}) {
        for (auto pos = field.find(marker); pos != std::string::npos; pos = field.find(marker, pos + 1)) {
            const auto begin = pos + marker.find('"') + 1;
            const auto end = field.find('"', begin);
            files.push_back(fileOfLink(field.substr(begin, end - begin)));
            EXPECT_EQ(files.back().parent_path(), folder) << field.substr(begin, end - begin);
        }
    }
    return files;
}

inline std::string offerAddress(const std::string& number) {
    return "http://detail.1688.com/offer/" + number + ".html";
}

// Plays the item list: rows in list order with their marks; records every report of the run.
class ListObserver : public DownloadRunObserver {
  public:
    std::vector<ListedRow> rows;
    std::vector<std::string> captions, errors, reports, flows;
    std::vector<OfferDone> done;
    std::function<void(const OfferDone&)> onDone;
    std::function<void(const std::string&)> onReport;

    std::optional<RunRow> nextCheckedRow() override {
        std::lock_guard lock(m_mutex);
        for (const ListedRow& r : rows) {
            if (r.checked) {
                return r.row;
            }
        }
        return std::nullopt;
    }
    std::optional<RunRow> nextCheckedAfter(std::int64_t uniqid) override {
        std::lock_guard lock(m_mutex);
        bool after = false;
        for (const ListedRow& r : rows) {
            if (after && r.checked) {
                return r.row;
            }
            after = after || r.row.uniqid == uniqid;
        }
        return std::nullopt;
    }
    void rowState(std::int64_t id, ItemState state) override { find(id).state = state; }
    void rowRemark(std::int64_t id, const std::string& remark) override {
        find(id).remarks.push_back(remark);
    }
    void rowChecked(std::int64_t id, bool checked) override {
        std::lock_guard lock(m_mutex);
        for (ListedRow& r : rows) {
            if (r.row.uniqid == id) {
                r.checked = checked;
            }
        }
    }
    void caption(const std::string& text) override { captions.push_back(text); }
    void flow(const FlowState& state) override { flows.push_back(state.caption); }
    void errorMessage(const std::string& text) override { errors.push_back(text); }
    void progressReport(const std::string& report) override {
        reports.push_back(report);
        if (onReport) {
            onReport(report);
        }
    }
    void offerDone(const OfferDone& d) override {
        done.push_back(d);
        if (onDone) {
            onDone(d);
        }
    }

    struct RowView {
        ItemState state = ItemState::NotDownloaded;
        std::vector<std::string> remarks;
    };
    RowView& find(std::int64_t id) { return m_views[id]; }
    bool checked(std::int64_t id) {
        std::lock_guard lock(m_mutex);
        for (const ListedRow& r : rows) {
            if (r.row.uniqid == id) {
                return r.checked;
            }
        }
        return false;
    }

  private:
    std::mutex m_mutex;
    std::map<std::int64_t, RowView> m_views;
};

struct StoredRow {
    int isDownload = 0;
    std::string remark;
    int bcheck = 0;
};

struct RunFixture {
    TempDir home;
    TempDir out;
    ServiceProcess service;
    // With a TLS service (options with a certificate) the marketplace's hosts, which the program
    // reaches over plain http through http_proxy, are answered by a second, plain service.
    std::unique_ptr<ServiceProcess> plainHosts;
    Database db;
    ServiceConnection app;

    explicit RunFixture(ServiceOptions options = {})
        : service([&] {
              options.log = true;
              return options;
          }()) {
        service.start();
        const ServiceProcess* proxy = &service;
        if (!options.tlsCert.empty()) {
            ServiceOptions plain = options;
            plain.tlsCert.clear();
            plain.tlsKey.clear();
            plainHosts = std::make_unique<ServiceProcess>(plain);
            plainHosts->start();
            proxy = plainHosts.get();
        }
        // Marketplace picture hosts are reached through the stand-in service.
        quorlin::test::setEnv("http_proxy", proxy->proxyUrl().c_str());
        quorlin::test::setEnv("no_proxy", "127.0.0.1,localhost");
        db = openProgramDatabase(home.path(), kPassword);
        app = demoConnection(plainHosts ? service.baseUrl() : service.host());
        storeConnection(db, app);
        const ItemcatsDownloadResult cats = downloadCategories(app, db, nullptr);
        EXPECT_EQ(cats.outcome, ItemcatsDownloadResult::Outcome::Stored) << cats.message;
    }

    // Adds the offers in this order and lists them all checked.
    std::vector<ListedRow> listed(const std::vector<std::string>& numbers) {
        std::vector<std::string> lines;
        for (const std::string& n : numbers) {
            lines.push_back(offerAddress(n));
        }
        addOfferLines(db, 0, lines);
        std::vector<ListedRow> rows;
        for (const std::string& n : numbers) {
            Statement st = db.prepare("select uniqid from TB_URL where num_iid=?");
            st.bind(1, n);
            EXPECT_TRUE(st.step());
            ListedRow r;
            r.row.uniqid = st.int64(0);
            r.row.detailUrl = offerAddress(n);
            r.numIid = n;
            r.salePrice = "0";
            r.checked = true;
            rows.push_back(r);
        }
        return rows;
    }

    std::string package(const char* name = "数据包.csv") const {
        return utf8FromPath(out / pathFromUtf8(name));
    }

    DownloadRunSettings settings(PackageKind kind, const ListObserver& observer) const {
        DownloadRunSettings s;
        s.app = app;
        s.saveFile = package();
        s.listing.kind = kind;
        s.listing.clearLink = true;
        fillRowOfferNumbers(observer.rows, s);
        s.checkedTotal = checkedTotal(observer.rows);
        return s;
    }

    RunResult run(const DownloadRunSettings& s, ListObserver& observer, CancelFlagPtr cancel = nullptr) {
        if (!cancel) {
            cancel = std::make_shared<CancelFlag>();
        }
        DownloadRun run(Database::open(db.path(), kPassword), s, observer, cancel);
        return run.run();
    }

    // Whether the offer's reply is kept for a later run (TB_REPLY_CACHE).
    bool replyKept(const std::string& offer) const {
        Statement st = db.prepare("select count(*) from TB_REPLY_CACHE where offer_id=?");
        st.bind(1, offer);
        return st.step() && st.int64(0) > 0;
    }

    StoredRow stored(std::int64_t id) const {
        Statement st = db.prepare("select coalesce(IsDownload,0),coalesce(remark,''),coalesce(bcheck,0) "
                                  "from TB_URL where uniqid=?");
        st.bind(1, id);
        EXPECT_TRUE(st.step());
        return {static_cast<int>(st.int64(0)), st.text(1), static_cast<int>(st.int64(2))};
    }
};

// The package's lines as python3's csv module reads them (UTF-16, tab-separated).
inline nlohmann::json readPackage(const std::string& path) {
    const std::string script = "import csv,json,sys\n"
                               "with open(sys.argv[1], encoding='utf-16', newline='') as f:\n"
                               "    print(json.dumps(list(csv.reader(f, delimiter='\\t'))))\n";
    TempDir scratch;
    const auto scriptPath = scratch / "read.py";
    std::ofstream(scriptPath) << script;
    std::string text;
#ifdef _WIN32
    // The build machine's python3, reached through Wine.
    const int status =
        runHostProgram({"/usr/bin/python3", unixPath(scriptPath), unixPath(pathFromUtf8(path))}, text);
    EXPECT_EQ(status, 0) << "python3 could not read " << path;
#else
    const std::string command = "python3 '" + scriptPath.string() + "' '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        text.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << "python3 could not read " << path;
#endif
    return nlohmann::json::parse(text.empty() ? std::string("[]") : text);
}

// "digest:1:position:|;" entries of a picture field: the digests.
inline std::vector<std::string> pictureDigests(const std::string& field) {
    std::vector<std::string> digests;
    std::stringstream in(field);
    for (std::string entry; std::getline(in, entry, ';');) {
        if (!entry.empty()) {
            digests.push_back(entry.substr(0, entry.find(':')));
        }
    }
    return digests;
}

// The package as the seller tools read it: LibreOffice Calc and Python's csv module, through the
// team's check script in the shared folder beside the checkout; empty where the script or
// LibreOffice is not there (the script would install LibreOffice, which a test never does).
inline std::string packageCheck(const std::string& package) {
#ifdef _WIN32
    (void)package;
    return {};
#else
    const std::filesystem::path script =
        std::filesystem::path(QUORLIN2_SOURCE_DIR).parent_path() / "shared" / "tools" / "package-check.sh";
    if (!std::filesystem::is_regular_file(script) || std::system("command -v soffice >/dev/null 2>&1") != 0) {
        return {};
    }
    std::string text;
    FILE* pipe = popen(("bash '" + script.string() + "' '" + package + "' 2>&1").c_str(), "r");
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        text.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return text;
#endif
}

} // namespace quorlin::test
