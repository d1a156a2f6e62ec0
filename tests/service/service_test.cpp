/*
 * Starts the demo service as a process of its own and checks it from outside, through its HTTP
 * replies, its request log and its error output. Tests of ServiceTest share one running service,
 * so quota used and requests logged in one are still there in the next; the others start their own
 * with the options they need. Requests go through httplib, except where the exact bytes on the
 * connection matter and a raw socket is used. Data comes from the demo folder, a copy of it, a
 * small hand-made folder or a generated set.
 */
#include "base/codepage.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using quorlin::gb18030ToUtf8;
using quorlin::utf8ToGb18030;
using quorlin::test::ServiceOptions;
using quorlin::test::ServiceProcess;

const char* kForm = "application/x-www-form-urlencoded";

// Binary mode keeps line endings, because the result is compared byte for byte with replies. A
// file that cannot be opened gives an empty string.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Encodes each byte, letters included, so the text can be in any code page. The bytes are read as
// unsigned char, since a negative value would give a wrong index: 0xC1 gives the indexes 12 and 1,
// so "%C1".
std::string percentEncodeAll(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Moves on by one character after a match, so overlapping matches count: "aa" is found twice in
// "aaa".
int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

class ServiceTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the class, not before each test. The log is switched on
    // for the countRequests check further down.
    static void SetUpTestSuite() {
        s_service = new ServiceProcess(ServiceOptions{.log = true});
        s_service->start();
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }

    // Each call makes a new client and so a new connection. Encoding is off because the tests
    // write their paths already percent-encoded; encoding again could turn "%E6" into "%25E6".
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", s_service->port());
        c.set_url_encode(false);
        c.set_read_timeout(10, 0);
        return c;
    }

    httplib::Result relay(const std::string& body) const {
        return client().Post("/openapi/getdata.aspx", body, kForm);
    }

    // atoll stops at the first character that is not a digit, so a body like "499<script" gives
    // 499. No reply gives -1, after a recorded failure. The user code has to be percent-encoded by
    // the caller, and asking does not use up quota.
    long long quota(const std::string& codeid) const {
        auto res = client().Get("/Quorlin/getflow.asp?codeid=" + codeid);
        EXPECT_TRUE(res);
        return res ? std::atoll(res->body.c_str()) : -1;
    }

    static ServiceProcess* s_service;
};

ServiceProcess* ServiceTest::s_service = nullptr;

TEST_F(ServiceTest, OfferGetReturnsTheOfferAndUsesOneUnitOfQuota) {
    // The figure is compared with an earlier reading, not with a fixed number, because other tests
    // send relay calls for demo to the same service.
    const long long before = quota("demo");
    auto res = relay("app_key=demo-app-key&method=offer.get&offerId=520381707&returnFields=subject,details"
                     "&codeid=demo&nvversion=1.1.0.1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.rfind("{\"result\":{", 0), 0u);
    EXPECT_NE(res->body.find("\"toReturn\":[{\"offerId\":520381707"), std::string::npos);
    EXPECT_NE(res->body.find("韩版修身显瘦雪纺连衣裙"), std::string::npos);
    EXPECT_EQ(quota("demo"), before - 1);

    // The quota reply carries a script block after the digits, as some hosts append.
    auto flow = client().Get("/Quorlin/getflow.asp?codeid=demo");
    ASSERT_TRUE(flow);
    EXPECT_TRUE(std::regex_search(flow->body, std::regex("^[0-9]+<script")));
    // A user code with Chinese characters and a space arrives percent-encoded.
    EXPECT_EQ(quota("%E6%BC%94%E7%A4%BA%20%E7%94%A8%E6%88%B7"), 500);
}

TEST_F(ServiceTest, ItemcatsReplyListsTheWholeTree) {
    auto res =
        relay("fields=cid,parent_cid,name,is_parent,status,sort_order&format=xml&method=user.itemcats.get"
              "&app_key=demo-app-key&access_token=&v=2.0&codeid=demo&nvversion=1.1.0.1");
    ASSERT_TRUE(res);
    // One less than the number of newlines: 201 newline-ended lines stand for 200 categories.
    // Taking the figure from the file keeps the test right when the demo data grows.
    const int rows = count(readAll(quorlin::test::demoDataDir() / "categories.tsv"), "\n") - 1;
    EXPECT_EQ(count(res->body, "</item_cat>"), rows);
    EXPECT_GE(rows, 200);
    EXPECT_NE(
        res->body.find("<item_cat><cid>50010850</cid><parent_cid>16</parent_cid><name>连衣裙</name>"
                       "<is_parent>false</is_parent><layer_level>2</layer_level><status>normal</status>"),
        std::string::npos);
    EXPECT_EQ(res->body.find("<error_response>"), std::string::npos);
}

TEST_F(ServiceTest, RelayRefusalsAreErrorReplies) {
    struct Case {
        const char* body;
        const char* subCode;
    };
    // An unknown user code and none at all share one answer. Each of the other requests is wrong
    // in one thing only, so the sub code shows which check refused it.
    const Case cases[] = {
        {"app_key=demo-app-key&method=offer.get&offerId=1&codeid=nobody", "isv.invalid-codeid"},
        {"app_key=demo-app-key&method=offer.get&offerId=1", "isv.invalid-codeid"},
        {"app_key=wrong&method=offer.get&offerId=520381707&codeid=demo", "isv.invalid-app-key"},
        {"app_key=demo-app-key&method=offer.get&offerId=520381707&codeid=demo-empty", "isv.quota-exhausted"},
        {"app_key=demo-app-key&method=offer.get&offerId=599999999&codeid=demo", "isv.offer-not-exist"},
        {"app_key=demo-app-key&method=trade.get&codeid=demo", "isv.invalid-method"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto res = relay(c.body);
        ASSERT_TRUE(res);
        // A refusal still has status 200, so a caller has to read the body to see it.
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find("<error_response>"), std::string::npos);
        EXPECT_NE(res->body.find("<msg>"), std::string::npos);
        EXPECT_NE(res->body.find(std::string("<sub_code>") + c.subCode + "</sub_code>"), std::string::npos);
        EXPECT_NE(res->body.find("<sub_msg>"), std::string::npos);
    }
}

TEST_F(ServiceTest, TableQueriesMatchUtf8Names) {
    struct Case {
        std::string query;
        std::string expected;
    };
    // Names are UTF-8 here, percent-encoded, unlike the GBK keywords of the shop pages. A query
    // that finds nothing gets an empty rsp element, not an error reply.
    const Case cases[] = {
        // 颜色分类 under any category
        {"tablename=TB_ItemProps&cid=50010850&name=%E9%A2%9C%E8%89%B2%E5%88%86%E7%B1%BB",
         "<pid>1627207</pid>"},
        // 粉红色
        {"tablename=TB_ItemPropValue&cid=50010850&pid=1627207&name=%E7%B2%89%E7%BA%A2%E8%89%B2",
         "<pid>1627207</pid><vid>3232480</vid>"},
        // a category with its own size property
        {"tablename=TB_ItemProps&cid=50012027&name=%E5%B0%BA%E7%A0%81", "<pid>20549</pid>"},
        // '+' stands for a space: "不存在 的值" has no match
        {"tablename=TB_ItemPropValue&cid=0&pid=20000&name=%E4%B8%8D%E5%AD%98%E5%9C%A8+%E7%9A%84",
         "<rsp></rsp>"},
        // 产品类别 is no Taobao property
        {"tablename=TB_ItemProps&cid=0&name=%E4%BA%A7%E5%93%81%E7%B1%BB%E5%88%AB", "<rsp></rsp>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto res = client().Get("/xml/getxml.asp?" + c.query);
        ASSERT_TRUE(res);
        EXPECT_NE(res->body.find(c.expected), std::string::npos) << res->body;
    }
}

TEST_F(ServiceTest, ShopPagesThroughTheProxyFilterByGbkKeyword) {
    auto c = client();
    const std::string keyword = percentEncodeAll(utf8ToGb18030("连衣裙"));
    // A full address as the request target is how a client talks to a proxy; the service picks the
    // shop from its host name.
    auto res = c.Get("http://shop1.1688.com/page/offerlist.htm?keywords=" + keyword +
                     "&tradenumFilter=false&sortType=showcase&pageNum=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=GBK");
    // Converted to UTF-8 first, since the Chinese text searched for below would not be found in
    // the GBK bytes.
    const std::string page = gb18030ToUtf8(res->body);
    EXPECT_NE(page.find("charset=GBK"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"common-column-150\""), std::string::npos);
    EXPECT_NE(page.find("<em class=\"offer-count\">2</em>"), std::string::npos);
    EXPECT_EQ(count(page, "<div class=\"image\">"), 2);
    EXPECT_EQ(count(page, "<div class=\"order\">"), 2);
    EXPECT_NE(page.find("<a href=\"http://detail.1688.com/offer/520381707.html\" title=\"2024夏季新款"),
              std::string::npos);

    // The window layout, paged: 15 offers at 6 a page, the last page holds 3.
    auto last = c.Get("http://shop2.1688.com/page/offerlist.htm?keywords=&pageNum=3");
    ASSERT_TRUE(last);
    const std::string windows = gb18030ToUtf8(last->body);
    EXPECT_NE(windows.find("<div class=\"wp-offerlist-windows\">"), std::string::npos);
    EXPECT_NE(windows.find("<em class=\"page-count\">3</em>"), std::string::npos);
    EXPECT_EQ(count(windows, "<span class=\"booked-counts\">"), 3);

    auto none = c.Get("http://shop1.1688.com/page/offerlist.htm?keywords=" +
                      percentEncodeAll(utf8ToGb18030("没有的词")) + "&pageNum=1");
    ASSERT_TRUE(none);
    EXPECT_NE(gb18030ToUtf8(none->body).find("没有找到符合"), std::string::npos);
    // The log is searched by method, address and keyword, so the later shop1 request with another
    // word does not count.
    EXPECT_EQ(s_service->countRequests("GET http://shop1.1688.com/page/offerlist.htm?keywords=" + keyword),
              1u);
}

TEST_F(ServiceTest, PicturesTipsAndUpdateFiles) {
    auto c = client();
    auto picture = c.Get("http://img.demo-pictures.example/img/ibank/2024/707/520381707_0.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    auto missing = c.Get("http://desc.demo-pictures.example/img/ibank/2024/desc/missing_520381718.png");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    auto tips = c.Get("/tips/QRL2TIPS.asp");
    ASSERT_TRUE(tips);
    EXPECT_EQ(tips->body, readAll(quorlin::test::demoDataDir() / "tips.txt"));

    // A HEAD reply announces the size of the file but has no body, so a client can learn the size
    // without a download.
    auto head = c.Head("/Quorlin2/Quorlin2");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(
        head->get_header_value("Content-Length"),
        std::to_string(std::filesystem::file_size(quorlin::test::demoDataDir() / "update" / "Quorlin2")));
    EXPECT_TRUE(head->body.empty());
    auto version = c.Get("/Quorlin2/versioninfo.asp");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->body, readAll(quorlin::test::demoDataDir() / "update" / "versioninfo.txt"));
    auto noFile = c.Head("/Quorlin2/Quorlin2.sig");
    ASSERT_TRUE(noFile);
    EXPECT_EQ(noFile->status, 404);
}

TEST(ServiceProcessTest, UpdateOnlyFolderServesTheUpdateHost) {
    quorlin::test::TempDir dir;
    std::filesystem::create_directories(dir / "update");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // service starts. The folder has no offers or categories, and the service must still come up
    // and answer.
    std::ofstream(dir / "update" / "versioninfo.txt", std::ios::binary) << "2.0.0.10\r\n";
    ServiceProcess service(ServiceOptions{.dataDir = dir.path()});
    service.start();
    httplib::Client c("127.0.0.1", service.port());
    auto res = c.Get("/Quorlin2/versioninfo.asp");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "2.0.0.10\r\n");
}

TEST(ServiceFaultTest, FaultsHitTheChosenRequestsOnly) {
    // Rules are separated by ";" and begin with the kind of fault. The parts after the commas
    // narrow it by path, offer or host, and times=1 ends the last rule after one hit.
    ServiceProcess service(ServiceOptions{
        .fault = "http500,path=/xml/;close,offer=520381707;garbage,host=img.demo-pictures.example,times=1",
        .log = true});
    service.start();
    httplib::Client c("127.0.0.1", service.port());
    c.set_url_encode(false);

    auto table = c.Get("/xml/getxml.asp?tablename=TB_ItemProps&cid=0&name=%E5%93%81%E7%89%8C");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->status, 500);

    // The offer's reply announces its full length, then the connection drops halfway.
    auto broken = c.Post("/openapi/getdata.aspx",
                         "app_key=demo-app-key&method=offer.get&offerId=520381707&codeid=demo", kForm);
    EXPECT_FALSE(broken);
    auto other = c.Post("/openapi/getdata.aspx",
                        "app_key=demo-app-key&method=offer.get&offerId=520381708&codeid=demo", kForm);
    ASSERT_TRUE(other);
    EXPECT_NE(other->body.find("\"offerId\":520381708"), std::string::npos);

    const std::string picturePath = "http://img.demo-pictures.example/img/ibank/2024/708/520381708_0.png";
    // The garbage fault still delivers a reply, but its bytes are no picture. Its single use is
    // then spent, and the same address gives a proper PNG.
    auto garbage = c.Get(picturePath);
    ASSERT_TRUE(garbage);
    EXPECT_NE(garbage->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto good = c.Get(picturePath);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    EXPECT_EQ(service.countRequests("fault=http500"), 1u);
    EXPECT_EQ(service.countRequests("fault=close"), 1u);
    EXPECT_EQ(service.countRequests("fault=garbage"), 1u);
    // Faulted requests are logged like the others: the table, two offers and two picture requests
    // make five.
    EXPECT_EQ(service.requestLog().size(), 5u);
}

// Sends the bytes on a fresh connection and reads until the service closes it.
std::string exchange(int port, const std::string& bytes) {
    // A raw socket lets several requests go out in one write. If connecting or sending fails, the
    // reply stays empty and the caller's counts fail.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
        // The loop normally ends when the service closes the connection. The timeout covers a
        // service that keeps it open: after ten seconds without data recv returns -1, and what has
        // arrived so far is returned.
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            reply.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply;
}

TEST(ServiceConnectionTest, OneConnectionCarriesPipelinedRequestsWithBodies) {
    ServiceProcess service(ServiceOptions{.log = true, .extraArgs = {"--connect-latency-ms", "20"}});
    service.start();
    const std::string offer = "app_key=demo-app-key&method=offer.get&offerId=520381708&codeid=demo";
    // Content-Length is what marks the end of the body, and so the start of the next request in
    // the same stream.
    const auto post = [&](const std::string& version, const std::string& extra) {
        return "POST /openapi/getdata.aspx " + version + "\r\nHost: x\r\n" + extra +
               "Content-Type: " + kForm + "\r\nContent-Length: " + std::to_string(offer.size()) + "\r\n\r\n" +
               offer;
    };
    // Stops short of the empty line that ends the headers, so each use can add one more header or
    // close the block with "\r\n".
    const std::string flow = "GET /Quorlin/getflow.asp?codeid=demo HTTP/1.1\r\nHost: x\r\n";
    // All requests leave in one write, so each one after the first arrives behind the one before
    // it; a body sits between some of them, and an HTTP/1.0 request asks to keep the connection.
    const std::string requests = flow + "\r\n" + post("HTTP/1.1", "") + flow + "\r\n" +
                                 post("HTTP/1.0", "Connection: Keep-Alive\r\n") + flow +
                                 "Connection: close\r\n\r\n";
    // The last request asks for the connection to be closed, which is what lets exchange return
    // without waiting for its timeout.
    const std::string reply = exchange(service.port(), requests);
    EXPECT_EQ(count(reply, "HTTP/1.1 200 OK\r\n"), 5) << reply;
    EXPECT_EQ(count(reply, "\"offerId\":520381708"), 2);
    // Each relay call used a unit: the quota figures count down across the connection.
    const std::regex figure("\r\n\r\n(\\d+)");
    // Only quota replies have a digit right after the empty line; the offer replies begin with a
    // brace. That gives three figures for the three flow requests, for example 500, 499, 498.
    std::vector<long long> quotas;
    for (std::sregex_iterator it(reply.begin(), reply.end(), figure), end; it != end; ++it) {
        quotas.push_back(std::stoll((*it)[1]));
    }
    ASSERT_EQ(quotas.size(), 3u);
    EXPECT_EQ(quotas[0] - quotas[1], 1);
    EXPECT_EQ(quotas[1] - quotas[2], 1);
    EXPECT_EQ(service.requestLog().size(), 5u);
    EXPECT_EQ(service.connectionCount(), 1u);

    // A plain HTTP/1.0 request closes its connection after the reply; the next one needs another.
    const std::string once = exchange(service.port(), post("HTTP/1.0", "") + flow + "\r\n");
    // One answer only: the flow request sent behind the first is never answered, as the connection
    // closes before it.
    EXPECT_EQ(count(once, "HTTP/1.1 200 OK\r\n"), 1);
    EXPECT_EQ(service.connectionCount(), 2u);
}

TEST(ServiceGenerateTest, GeneratedSetIsServed) {
    quorlin::test::TempDir dir;
    // Builds the data with the service's own generate command. Its output is discarded, and the
    // exit code is checked before anything reads the folder.
    const std::string command = std::string(QUORLIN2_SERVICE_BIN) + " generate --out " + dir.path().string() +
                                " --offers 4 --shops 2 --categories 120 --colours 3 --sizes 2 --seed 5"
                                " --main-pictures 2 --desc-pictures 1 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "offers"), {}), 4);

    ServiceProcess service(ServiceOptions{.dataDir = dir.path()});
    service.start();
    httplib::Client c("127.0.0.1", service.port());
    auto cats =
        c.Post("/openapi/getdata.aspx", "method=user.itemcats.get&app_key=demo-app-key&codeid=demo", kForm);
    ASSERT_TRUE(cats);
    EXPECT_EQ(count(cats->body, "</item_cat>"), 120);
    auto offer = c.Post("/openapi/getdata.aspx",
                        "method=offer.get&offerId=620000000003&app_key=demo-app-key&codeid=demo", kForm);
    ASSERT_TRUE(offer);
    // 3 colours x 2 sizes: one SKU array element per colour, one child per size.
    EXPECT_EQ(count(offer->body, "\"canBookCount\""), 6);
    auto picture = c.Get("/img/ibank/620000000003/main-1.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
}

} // namespace

namespace {

// Tests and the demo change an offer between two requests by editing or removing its file.
TEST(ServiceOffers, AnOfferIsReadFromItsFileAtEveryRequest) {
    quorlin::test::TempDir dir;
    // The test edits and deletes an offer file, so it works on a copy and leaves the shared demo
    // data alone.
    std::filesystem::copy(quorlin::test::demoDataDir(), dir.path() / "set",
                          std::filesystem::copy_options::recursive);
    const auto file = dir.path() / "set" / "offers" / "520381707.json";
    ServiceProcess service(ServiceOptions{.dataDir = dir.path() / "set"});
    service.start();
    httplib::Client client("127.0.0.1", service.port());
    const std::string body = "app_key=demo-app-key&method=offer.get&offerId=520381707&codeid=demo";

    auto first = client.Post("/openapi/getdata.aspx", body, kForm);
    ASSERT_TRUE(first);
    EXPECT_NE(first->body.find("\"convertPrice\":\"68.00\""), std::string::npos);

    std::string text = readAll(file);
    // The 7 is the length of "68.00" with its quotes. Just the first match is replaced, so it must
    // be the one in convertPrice; if the price were not in the file, replace would throw.
    text.replace(text.find("\"68.00\""), 7, "\"71.00\"");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    auto changed = client.Post("/openapi/getdata.aspx", body, kForm);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->body.find("\"convertPrice\":\"71.00\""), std::string::npos);

    // A removed file gives the same refusal as an offer number that was never there.
    std::filesystem::remove(file);
    auto gone = client.Post("/openapi/getdata.aspx", body, kForm);
    ASSERT_TRUE(gone);
    EXPECT_NE(gone->body.find("isv.offer-not-exist"), std::string::npos);
}

// With a certificate the service answers the same over https, several requests on one TLS
// connection, and refuses a plain http request on that port, saying so in its log.
TEST(ServiceTlsTest, ServesHttpsAndRefusesPlainHttp) {
    quorlin::test::TempDir dir;
    const quorlin::test::TestCertificates certs(dir.path());
    ServiceProcess service(
        ServiceOptions{.log = true, .tlsCert = certs.server.cert, .tlsKey = certs.server.key});
    service.start();

    httplib::SSLClient secure("127.0.0.1", service.port());
    // The client checks the server's certificate against the test's own authority, so a
    // certificate from elsewhere would fail the requests.
    secure.set_ca_cert_path(certs.caFile.string().c_str());
    secure.enable_server_certificate_verification(true);
    // Without keep-alive httplib opens a connection for each request, and the connection count
    // below would be 2.
    secure.set_keep_alive(true);
    for (int i = 0; i < 2; ++i) {
        auto flow = secure.Get("/Quorlin/getflow.asp?codeid=demo");
        ASSERT_TRUE(flow) << httplib::to_string(flow.error());
        EXPECT_EQ(flow->status, 200);
        EXPECT_TRUE(std::regex_search(flow->body, std::regex("^[0-9]+<script"))) << flow->body;
    }
    EXPECT_EQ(service.connectionCount(), 1u);
    EXPECT_EQ(service.countRequests("GET /Quorlin/getflow.asp"), 2u);
    EXPECT_EQ(count(service.stderrText(), "tls refused"), 0);

    httplib::Client plain("127.0.0.1", service.port());
    plain.set_read_timeout(5, 0);
    EXPECT_FALSE(plain.Get("/Quorlin/getflow.asp?codeid=demo"));
    // Still 2: the plain request was turned away before it reached the request log.
    EXPECT_EQ(service.countRequests("GET /Quorlin/getflow.asp"), 2u);
    EXPECT_EQ(count(service.stderrText(), "tls refused: plain http"), 1) << service.stderrText();
}

} // namespace
