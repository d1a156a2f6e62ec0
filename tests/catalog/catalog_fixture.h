#pragma once

// A data set for quorlin2-service written into a temporary folder (users and categories only),
// the settings that reach it, and a fresh encrypted program database.

#include "base/diagnostics.h"
#include "catalog/service_settings.h"
#include "store/database.h"
#include "store/program_database.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <fstream>
#include <string>

namespace quorlin::test {

// A user code with Chinese characters and an inner space: every byte of its encoded form matters.
inline const std::string kUserCode = "张 三x9";
inline const std::string kAppKey = "key-42";

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// cid, parent_cid, name, is_parent, layer_level, status, sort_order: the value rules in one tree.
inline const std::string kCategoriesTsv = "1\t0\t服装&amp;配饰\tTRUE\t1\tnormal\t2\n"
                                          "2\t0\tMen's\tfalse\t1\tdeleted\t1\n"
                                          "3\t1\tT恤\ttrue\t2\t3\t1\n"
                                          "4\t1\t\ttrue\t2\tnormal\t2\n"
                                          "5\t0\tShoes\t\t\tnormal\t\n";

struct CatalogFixture {
    TempDir dataSet;
    TempDir home;
    Database db;

    explicit CatalogFixture(bool flowScript = true) {
        writeFile(dataSet / "users.json", R"({"users":[{"codeid":")" + kUserCode + R"(","app_key":")" +
                                              kAppKey + R"(","quota":500,"flow_script":)" +
                                              (flowScript ? "true" : "false") + "}]}");
        writeFile(dataSet / "categories.tsv", kCategoriesTsv);
        db = openProgramDatabase(home.path(), "test-password");
    }

    ServiceOptions serviceOptions(std::string fault = {}) const {
        ServiceOptions options;
        options.dataDir = dataSet.path();
        options.fault = std::move(fault);
        return options;
    }

    static ServiceConnection settingsFor(const ServiceProcess& service) {
        ServiceConnection app;
        app.serviceHost = service.host();
        app.userCode = kUserCode;
        app.appKey = kAppKey;
        app.appVersion = "1.1.0.1";
        return app;
    }
};

// Records what reaches the diagnostic box.
class RecordingSink : public DiagnosticSink {
  public:
    explicit RecordingSink(bool shown) : m_shown(shown) {}
    bool visible() const override { return m_shown; }
    void append(const std::string& text) override { texts.push_back(text); }
    std::string all() const {
        std::string joined;
        for (const auto& t : texts) {
            joined += t + "\n";
        }
        return joined;
    }
    std::vector<std::string> texts;

  private:
    bool m_shown;
};

} // namespace quorlin::test
