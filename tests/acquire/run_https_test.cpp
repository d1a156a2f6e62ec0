// A download run against a data service host set as https://: the offers, the quota and the
// property look-ups go over TLS; a host whose certificate is refused ends the run with the reason
// and is sent nothing, over https or plain http.

#include "acquire/run_texts.h"
#include "run_fixture.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

using test::ListObserver;
using test::RunFixture;

// The requests that only the data service gets.
std::size_t dataServiceRequests(const test::ServiceProcess& service) {
    return service.countRequests("/openapi/getdata.aspx") + service.countRequests("/Quorlin/getflow.asp") +
           service.countRequests("/xml/getxml.asp");
}

TEST(HttpsRun, WritesOverTlsAndStopsAtARefusedCertificate) {
    test::TempDir certFolder;
    const test::TestCertificates certs(certFolder.path());
    const test::ExtraCaFile trust(certs.caFile);
    test::ServiceOptions options;
    options.tlsCert = certs.server.cert;
    options.tlsKey = certs.server.key;
    RunFixture f(options);
    ASSERT_EQ(f.app.serviceHost, "https://" + f.service.host());

    ListObserver list;
    list.rows = f.listed({"520381707", "520381708"});
    const RunResult written = f.run(f.settings(PackageKind::Taobao, list), list);
    EXPECT_EQ(written.end, RunEnd::Completed);
    EXPECT_EQ(written.written, 2);
    EXPECT_TRUE(list.errors.empty()) << list.errors[0];
    EXPECT_EQ(f.service.countRequests("/openapi/getdata.aspx"), 3u); // the categories and two offers
    EXPECT_GE(f.service.countRequests("/Quorlin/getflow.asp"), 1u);  // replies close together share one
    EXPECT_EQ(dataServiceRequests(*f.plainHosts), 0u);
    EXPECT_GT(f.plainHosts->countRequests("GET http://"), 0u) << "no picture went through the proxy";

    const struct {
        const char* name;
        test::CertificateFiles served;
        const char* refusal;
    } refused[] = {
        {"another name", certs.wrongName, "证书与主机名不符"},
        {"self-signed", certs.untrusted, "签发者不受信任"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        test::ServiceProcess host(
            test::ServiceOptions{.log = true, .tlsCert = c.served.cert, .tlsKey = c.served.key});
        host.start();
        ListObserver again;
        again.rows = f.listed({"520381710"});
        DownloadRunSettings s = f.settings(PackageKind::Taobao, again);
        s.app.serviceHost = "https://" + host.host();
        const RunResult result = f.run(s, again);
        EXPECT_EQ(result.end, RunEnd::Failed);
        EXPECT_EQ(result.written, 0);
        ASSERT_EQ(again.errors.size(), 1u);
        const std::string message =
            std::string(kFailureLead) + "证书无法验证: " + host.host() + ": " + c.refusal;
        EXPECT_EQ(again.errors[0].substr(0, message.size()), message) << again.errors[0];
        EXPECT_TRUE(again.checked(again.rows[0].row.uniqid));
        EXPECT_TRUE(host.requestLog().empty());
        EXPECT_EQ(host.stderrText().find("plain http"), std::string::npos) << host.stderrText();
        EXPECT_EQ(dataServiceRequests(*f.plainHosts), 0u);
    }
}

} // namespace
} // namespace quorlin
