#pragma once

// A data folder for the command line, served by the stand-in: the service's categories and the
// offers in group 默认, all checked, opened with the shipped settings file's key as the program does.

#include "acquire/address_entry.h"
#include "base/hidden_values.h"
#include "catalog/category_download.h"
#include "items/group_store.h"
#include "store/program_database.h"
#include "support/cli_runner.h"
#include "support/demo_connection.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin::test {

struct CliHome {
    ServiceProcess service;
    TempDir home;
    TempDir out;

    CliHome(ServiceOptions options, const std::vector<std::string>& offers) : service(options) {
        service.start();
        const Database db =
            openProgramDatabase(home.path(), loadHiddenValues(shippedIniPath()).databasePassword);
        const ServiceConnection app = demoConnection(service.host());
        storeConnection(db, app);
        EXPECT_EQ(downloadCategories(app, db, nullptr).outcome, ItemcatsDownloadResult::Outcome::Stored);
        std::vector<std::string> lines;
        for (const std::string& offer : offers) {
            lines.push_back("http://detail.1688.com/offer/" + offer + ".html");
        }
        // In a group, as the list shows only the rows of groups that exist.
        (void)createGroup(db, "默认");
        addOfferLines(db, findGroupId(db, "默认").value(), lines);
        db.exec("update TB_URL set bcheck=1");
    }
    std::vector<std::string> environment() const {
        return {"QUORLIN2_HOME=" + home.path().string(), "http_proxy=" + service.proxyUrl(),
                "no_proxy=127.0.0.1"};
    }
    CliRun cli(const std::vector<std::string>& args) const {
        return runCli(home.path(), environment(), args);
    }
};

} // namespace quorlin::test
