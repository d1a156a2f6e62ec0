#include "base/http_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quorlin {
namespace {

#ifndef _WIN32
// A loopback port that nothing listens on: bound once to learn a free number, then closed.
int closedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 from the braces, so the system picks a free one; getsockname reads it
    // back.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

TEST(FetchTextByQuery, UnreachableHostGivesNetworkErrorText) {
    const std::string address = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/xml.asp";
    const Result<std::string> reply = fetchTextByQuery(address, "tablename=TB_ItemProps&cid=1");
    ASSERT_FALSE(reply.ok());
    const std::string& result = reply.error();
    const std::string requested = address + "?tablename=TB_ItemProps&cid=1";
    ASSERT_EQ(result.rfind("网络错误:", 0), 0u) << result;
    EXPECT_GT(result.size(), std::string("网络错误:\r\n").size() + requested.size()) << "no reason given";
    EXPECT_EQ(result.substr(result.size() - requested.size() - 2), "\r\n" + requested);

    // An empty query still asks for address + "?".
    const std::string bare = fetchTextByQuery(address, "").error();
    // The 3 extra characters are CR, LF and the "?".
    EXPECT_EQ(bare.substr(bare.size() - address.size() - 3), "\r\n" + address + "?");
}
#endif

// An https call trusts a certificate only when the system's roots or QUORLIN2_CA_FILE's vouch for
// it and it names the host; a refusal says why in Chinese, with the host, and nothing is asked
// of the host over plain http instead.
TEST(HttpsRequest, CertificatesAreVerified) {
    test::TempDir dir;
    const test::TestCertificates certs(dir.path());
    const struct {
        const char* name;
        test::CertificateFiles served;
        bool trustCa;
        const char* refusal; // empty: the reply arrives
    } cases[] = {
        {"CA-signed, CA trusted", certs.server, true, ""},
        {"CA-signed, CA not trusted", certs.server, false, "签发者不受信任"},
        {"another name", certs.wrongName, true, "证书与主机名不符"},
        {"self-signed", certs.untrusted, true, "签发者不受信任"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.trustCa && std::getenv("QUORLIN2_UNDER_WINE") != nullptr) {
            // Wine's chain check lets a certificate whose issuer it cannot find pass (a chain that
            // ends short of any root), which Windows refuses; a self-signed one it does refuse.
            std::cout << "[ SKIPPED  ] " << c.name << ": Wine passes a chain that ends short of a root\n";
            continue;
        }
        test::ServiceProcess service(
            test::ServiceOptions{.log = true, .tlsCert = c.served.cert, .tlsKey = c.served.key});
        service.start();
        std::optional<test::ExtraCaFile> trust;
        if (c.trustCa) {
            trust.emplace(certs.caFile);
        }
        HttpRequest request;
        request.url = "https://" + service.host() + "/Quorlin/getflow.asp?codeid=demo";
        const HttpResponse response = httpRequest(request);
        if (*c.refusal == '\0') {
            EXPECT_TRUE(response.ok()) << response.failureText();
            EXPECT_FALSE(response.secureConnectionRefused);
            EXPECT_EQ(service.countRequests("GET /Quorlin/getflow.asp"), 1u);
            continue;
        }
        EXPECT_EQ(response.outcome, HttpResponse::Outcome::Failed);
        EXPECT_TRUE(response.secureConnectionRefused);
        const std::string lead = "证书无法验证: " + service.host() + ": " + c.refusal + " (";
        EXPECT_EQ(response.failure.substr(0, lead.size()), lead) << response.failure;
        EXPECT_EQ(response.failureText(), response.failure);
        EXPECT_TRUE(service.requestLog().empty());
        EXPECT_EQ(service.stderrText().find("plain http"), std::string::npos) << service.stderrText();
    }
}

} // namespace
} // namespace quorlin
