/*
 * Reads a data package into one view and prints it as JSON or as a tab-separated table. The exit
 * status comes from the same view after the printing, so a package with problems is still shown in
 * full before the command reports failure.
 */
#include "base/text_files.h"
#include "cli/cli_command.h"
#include "convert/package_reader.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <string>

namespace quorlin::cli {
namespace {

// Tabs and line breaks inside a value would break the columns of a line.
std::string oneLine(std::string text) {
    // Works byte for byte and keeps the length: "a\r\nb" becomes "a", two spaces and "b".
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

std::string joinedProblems(const PackageRowView& row, const char* separator) {
    std::string text;
    for (const std::string& problem : row.problems) {
        // The separator goes in only when the text already holds something: "a" and "b" give "a;
        // b", and a row without problems gives an empty text.
        text += (text.empty() ? "" : separator) + problem;
    }
    return text;
}

int showPackage(const std::string& file, bool json) {
    const PackageView view = readPackageView(pathFromUtf8(file));
    if (json) {
        nlohmann::ordered_json out;
        // A view without a kind gives null, so the key is present in every JSON output.
        out["kind"] = !view.kind                          ? nullptr
                      : *view.kind == PackageKind::Taobao ? nlohmann::ordered_json("taobao")
                                                          : nlohmann::ordered_json("alibaba");
        // Set before the loop so that a package without rows gives an empty array; otherwise the
        // key would be missing.
        out["rows"] = nlohmann::ordered_json::array();
        for (const PackageRowView& row : view.rows) {
            out["rows"].push_back({{"line", row.line},
                                   {"fields", row.fields},
                                   {"offerId", row.offerId},
                                   {"title", row.title},
                                   {"category", row.category},
                                   {"price", row.price},
                                   {"stock", row.stock},
                                   {"skus", row.skuCount},
                                   {"mainPicture", utf8FromPath(row.mainPicture)},
                                   {"mainPictureMissing", row.mainPictureMissing},
                                   {"problems", row.problems}});
        }
        out["problemRows"] = view.problemRows();
        out["problems"] = view.problemCount();
        out["stopLine"] = view.stopLine;
        out["stopReason"] = view.stopReason;
        out["summary"] = packageSummary(view);
        // Outside text may hold bytes that are no UTF-8 (a GBK file): replaced, never a throw.
        std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    } else {
        std::cout << "line\tofferId\ttitle\tcategory\tprice\tstock\tskus\tpicture\tproblems\n";
        for (const PackageRowView& row : view.rows) {
            std::cout << row.line << "\t" << oneLine(row.offerId) << "\t" << oneLine(row.title) << "\t"
                      << oneLine(row.category) << "\t" << oneLine(row.price) << "\t" << oneLine(row.stock)
                      << "\t" << row.skuCount << "\t"
                      << (row.mainPicture.empty()  ? "-"
                          : row.mainPictureMissing ? "missing"
                                                   : "ok")
                      << "\t" << oneLine(joinedProblems(row, "; ")) << "\n";
        }
        // The table ends with this summary on standard output, so a script that reads the rows has
        // to leave out the last line as well as the heading.
        std::cout << packageSummary(view) << "\n";
    }
    // A stop reason alone is enough for failure, even when none of the rows in the view has a
    // problem.
    return view.stopReason.empty() && view.problemCount() == 0 ? 0 : kExitFailed;
}

struct PackageShowOptions {
    std::string file;
    bool json = false;
};

} // namespace

void addPackageCommand(CommandLine& line) {
    // Shared with the callback, which reads the file name and the flag only after this function
    // has returned.
    auto o = std::make_shared<PackageShowOptions>();
    CLI::App* group = line.addGroup(line.app(), "package", "A data package as the seller tools read it.");
    CLI::App* show =
        line.addCommand(*group, "show", "One line per offer row with its problems; never changes the file.",
                        [o] { return showPackage(o->file, o->json); });
    show->add_option("FILE", o->file, "the package (either kind)")->required();
    show->add_flag("--json", o->json, "the rows as JSON");
}

} // namespace quorlin::cli
