#pragma once

// Shared pieces of the conversion tests: the fixture folder, the category tables of the golden
// offers, expected records written one field per line, and a diagnostic sink that records.

#include "base/diagnostics.h"
#include "base/text_files.h"
#include "convert/package_record.h"
#include "store/database.h"
#include "support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace quorlin::test {

inline std::filesystem::path convertFixtures() {
    return fixturesDir() / "convert";
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// An expected record: one serialised field per line, {DESC} standing for the description
// picture folder. Joined here with the record's field placeholder. The fixtures are written with
// POSIX folders (file://{DESC}/name); a Windows folder takes file:/// and its own separator.
inline std::string expectedRecord(const std::string& name, const std::filesystem::path& descFolder) {
    std::string text = readText(convertFixtures() / "expected" / (name + ".fields"));
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::string folder = utf8FromPath(descFolder);
    if (!folder.starts_with("/")) {
        text = replaced(text, "file://{DESC}/", "file:///" + folder + "\\");
    }
    return replaced(replaced(text, "\n", kFieldPlaceholder), "{DESC}", folder);
}

// Two top-level categories, two leaves named T恤 (the men's one first, so that the preferred
// top category has to break the tie), a parent also named T恤 that must never be chosen, and
// the mapping of the women's short-sleeved T-shirt.
inline void fillCategories(const Database& db) {
    db.exec("insert into TB_Itemcats(cid,parent_cid,name,is_parent,layer_level,status,sort_order) values"
            "(16,0,'女装/女士精品',1,1,1,1),"
            "(30,0,'男装',1,1,1,2),"
            "(777,30,'T恤',1,2,1,1),"
            "(50000436,777,'T恤',0,3,1,1),"
            "(162104,16,'T恤',0,2,1,2),"
            "(50010850,16,'连衣裙',0,2,1,3);"
            "insert into tb_mapping(FromValue01,FromValue02,ToValue) values('短袖T恤','女士',' T恤 ');");
}

class RecordingSink : public DiagnosticSink {
  public:
    explicit RecordingSink(bool shown = false) : m_shown(shown) {}
    bool visible() const override { return m_shown; }
    void append(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        lines.push_back(text);
        if (onAppend) {
            onAppend(text);
        }
    }
    std::vector<std::string> lines;
    std::function<void(const std::string&)> onAppend;

  private:
    bool m_shown;
    std::mutex m_mutex;
};

} // namespace quorlin::test
