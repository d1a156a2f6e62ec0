/*
 * Runs relay, browser, quota, table and category calls against a ServiceProcess started by the
 * test, and checks the functions that build requests and read replies on fixed texts. A test
 * chooses the fault, log or certificate in the service options, starts the process and only then
 * takes the connection settings from it. Results are judged from three sides: what the caller gets
 * back, what the RecordingSink was told, and what the service itself logged.
 */
#include "catalog/category_download.h"
#include "catalog/data_service_client.h"
#include "catalog/quota_query.h"
#include "catalog/service_settings_rows.h"
#include "catalog/table_query.h"
#include "catalog_fixture.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorlin {
namespace {

using test::CatalogFixture;
using test::RecordingSink;
using test::ServiceOptions;
using test::ServiceProcess;

// Holds only a msg part, so its reply text ends in two empty parts.
const std::string kFailure = "<error_response><msg>与淘宝网络通讯错误，请稍后重试.</msg></error_response>";

TEST(RelayCall, BodyKeepsTheCallersOrderThenCodeAndVersion) {
    ServiceConnection app;
    // The outer spaces are trimmed before encoding, while the inner one stays and becomes %20.
    app.userCode = "  张 三x9 ";
    app.appKey = "k";
    app.appVersion = "1.1.0.1";
    // Values go out as plain UTF-8; only the user code is percent-encoded (upper-case hex, the
    // space too, letters and digits as they are).
    EXPECT_EQ(relayBody(app, {"b=值 1", "a=x&y"}),
              "b=值 1&a=x&y&codeid=%E5%BC%A0%20%E4%B8%89x9&nvversion=1.1.0.1");
    // An empty access token is still sent, as a name without a value.
    EXPECT_EQ(relayBody(app, categoryRequestParams(app)),
              "fields=cid,parent_cid,name,is_parent,status,sort_order&format=xml&method=user.itemcats.get"
              "&app_key=k&access_token=&v=2.0&codeid=%E5%BC%A0%20%E4%B8%89x9&nvversion=1.1.0.1");
}

TEST(RelayCall, ServiceKnowsTheEncodedUserAndDiagnosticsMaskSecrets) {
    CatalogFixture fixture;
    ServiceProcess service(fixture.serviceOptions());
    service.start();
    ServiceConnection app = CatalogFixture::settingsFor(service);

    RecordingSink sink(true);
    const ServiceReply call = DataServiceClient(app, &sink).relayCall(categoryRequestParams(app));
    // arrived() speaks only of the transport. The refused key below arrives as well, so
    // isErrorReply has to be asked separately.
    ASSERT_TRUE(call.arrived()) << call.failure;
    const std::string& reply = call.body;
    EXPECT_FALSE(isErrorReply(reply)) << reply;
    EXPECT_NE(reply.find("<name>T恤</name>"), std::string::npos);
    // Stops here if nothing was recorded, since the next check reads the first text.
    ASSERT_FALSE(sink.texts.empty());
    EXPECT_NE(sink.texts[0].find("http://" + service.host() + "/openapi/getdata.aspx?fields="),
              std::string::npos);
    // The user code travels percent-encoded, so the search is for the encoded form of 张.
    EXPECT_EQ(sink.all().find("%E5%BC%A0"), std::string::npos);
    EXPECT_EQ(sink.all().find(test::kAppKey), std::string::npos);

    app.appKey = "wrong";
    const ServiceReply refusedCall = DataServiceClient(app, nullptr).relayCall(categoryRequestParams(app));
    ASSERT_TRUE(refusedCall.arrived()) << refusedCall.failure;
    const std::string& refused = refusedCall.body;
    ASSERT_TRUE(isErrorReply(refused));
    EXPECT_EQ(errorReplyText(refused), "Invalid app Key,isv.invalid-app-key,app_key与用户代码不匹配");
}

// Missing parts leave their commas in place, so the text always splits into three: "m,,".
TEST(RelayCall, ErrorReplyTextHasThreePartsEvenWhenMissing) {
    EXPECT_EQ(errorReplyText("<error_response><msg>m</msg></error_response>"), "m,,");
    EXPECT_EQ(errorReplyText(kFailure), "与淘宝网络通讯错误，请稍后重试.,,");
    EXPECT_TRUE(isErrorReply(kFailure));
    EXPECT_FALSE(isErrorReply("<itemcats_get_response/>"));
    // The whole tag name has to match; a longer name that merely begins the same is no error
    // reply.
    EXPECT_FALSE(isErrorReply("<error_responses>"));
}

// Texts of replies are XML text: entities and character references decoded exactly once.
TEST(RelayCall, XmlTextDecodesEntitiesOnce) {
    // One pass turns &amp;lt; into &lt; and stops there. A CDATA section is taken literally, while
    // text after it is decoded again. An upper-case X, an unknown entity, zero, a surrogate and a
    // value above 10FFFF are no valid references and stay as written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"女装&amp;配饰", "女装&配饰"},
        {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#20013;&#x56FD;&#X56FD;", "中国&#X56FD;"},
        {"<![CDATA[a&amp;b]]>&amp;", "a&amp;b&"},
        {"a & b &nbsp; &#0; &#xD800; &#x110000; &;", "a & b &nbsp; &#0; &#xD800; &#x110000; &;"},
        {"&#x1F457;", "👗"},
    };
    for (const auto& [content, text] : cases) {
        EXPECT_EQ(xmlText(content), text) << content;
    }
}

TEST(RelayCall, EveryFailureIsTheSameReply) {
    CatalogFixture fixture;
    // The fault is passed to the service and acts on the relay path; the flag says whether the
    // hidden box receives a text.
    struct Case {
        const char* fault;
        bool bodyToHiddenBox;
    };
    // An error status, a stalled answer and a closed connection must all end in the same outcome,
    // although only the first brings a page to show.
    for (const Case& c : {Case{"http500,path=/openapi/getdata.aspx", true},
                          Case{"stall,path=/openapi/getdata.aspx,seconds=6", false},
                          Case{"close,path=/openapi/getdata.aspx", false}}) {
        SCOPED_TRACE(c.fault);
        ServiceProcess service(fixture.serviceOptions(c.fault));
        service.start();
        RecordingSink hidden(false);
        const ServiceConnection app = CatalogFixture::settingsFor(service);
        EXPECT_EQ(DataServiceClient(app, &hidden).relayCall(categoryRequestParams(app)).outcome,
                  ServiceReply::Outcome::Failed);
        // An error page goes to the box even while it is hidden; nothing else does.
        EXPECT_EQ(!hidden.texts.empty(), c.bodyToHiddenBox);
    }
    // Started only to obtain a real address. The settings are read before stop(), after which the
    // calls go to a service that is no longer running.
    ServiceProcess stopped(fixture.serviceOptions());
    stopped.start();
    const ServiceConnection app = CatalogFixture::settingsFor(stopped);
    stopped.stop();
    EXPECT_EQ(DataServiceClient(app, nullptr).relayCall({"method=user.itemcats.get"}).outcome,
              ServiceReply::Outcome::Failed);

    // The default host until the user sets one is never contacted.
    ServiceConnection unset = app;
    // Only the host differs from the settings above, so the failure is due to the host alone.
    unset.serviceHost = kDefaultServiceHost;
    EXPECT_EQ(DataServiceClient(unset, nullptr).relayCall({"method=user.itemcats.get"}).outcome,
              ServiceReply::Outcome::Failed);
    EXPECT_FALSE(readQuota(unset, nullptr).visible);
}

// The figure is what stands before the script tag. If nothing is left, a dash between spaces takes
// its place.
TEST(Quota, CaptionCutsTheScriptAndShowsADashForNothing) {
    EXPECT_EQ(flowCaption("12345<script>var a;</script>"), "当月淘宝API剩余流量:12345");
    EXPECT_EQ(flowCaption("<script>x</script>"), "当月淘宝API剩余流量: - ");
    EXPECT_EQ(flowCaption(""), "当月淘宝API剩余流量: - ");
    EXPECT_EQ(flowCaption("77"), "当月淘宝API剩余流量:77");
}

// The figure the start question compares with the checked rows: digits only, script cut off.
TEST(Quota, FigureOnlyFromAPlainNumber) {
    // Space around the digits is allowed, space between them is not. Zero is a real figure and
    // differs from having none. Twenty nines do not fit into a long long and give no figure
    // instead of a clamped one.
    const std::vector<std::pair<std::string, std::optional<long long>>> cases = {
        {"12345<script>var a;</script>", 12345},
        {" 500\r\n", 500},
        {"0", 0},
        {"", std::nullopt},
        {"<script>7</script>", std::nullopt},
        {"12 345", std::nullopt},
        {"-3", std::nullopt},
        {"99999999999999999999", std::nullopt}};
    for (const auto& [reply, figure] : cases) {
        EXPECT_EQ(flowFigure(reply), figure) << reply;
    }
}

TEST(Quota, ReadFromTheServiceAndHiddenOnFailure) {
    CatalogFixture fixture;
    {
        // The inner block destroys this service before the failing one is started.
        ServiceProcess service(fixture.serviceOptions());
        service.start();
        ServiceConnection app = CatalogFixture::settingsFor(service);
        const FlowState flow = readQuota(app, nullptr);
        EXPECT_TRUE(flow.visible);
        EXPECT_EQ(flow.caption, "当月淘宝API剩余流量:500");
        EXPECT_EQ(flow.remaining, 500);
        app.userCode = "nobody"; // the service answers an unknown user with an empty page
        EXPECT_EQ(readQuota(app, nullptr).caption, "当月淘宝API剩余流量: - ");
    }
    ServiceProcess failing(fixture.serviceOptions("http500,path=/Quorlin/getflow.asp"));
    failing.start();
    const FlowState failed = readQuota(CatalogFixture::settingsFor(failing), nullptr);
    EXPECT_FALSE(failed.visible);
    // The caption is the same as for an empty answer, so it takes the visible flag to recognise a
    // failed call.
    EXPECT_EQ(failed.caption, "当月淘宝API剩余流量: - ");
}

// Relay calls (HTTP/1.0), the offer request's way, quota and table queries all leave the
// connection open, and the next call to the host goes out over it.
TEST(DataServiceCalls, OneConnectionCarriesEveryKindOfCall) {
    CatalogFixture fixture;
    // The log is switched on because the requests are counted at the end.
    ServiceOptions options = fixture.serviceOptions();
    options.log = true;
    ServiceProcess service(options);
    service.start();
    const ServiceConnection app = CatalogFixture::settingsFor(service);
    // readQuota and buildTableQuery get the settings but not this client, so a single connection
    // for all calls cannot be private to the client object.
    const DataServiceClient client(app, nullptr);
    const std::vector<std::function<bool()>> calls = {
        [&] { return client.relayCall(categoryRequestParams(app)).arrived(); },
        [&] {
            return client.browserCall({"method=offer.get", "offerId=1"}, "Mozilla/4.0").arrived();
        },
        [&] { return readQuota(app, nullptr).visible; },
        [&] { return buildTableQuery(app, itemPropsQuery("16", "品牌"), nullptr).ok(); },
    };
    // The second round adds the step from the table query back to the relay call, so the last kind
    // of call has to leave the connection open as well.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_TRUE(calls[i]()) << "call " << i << " round " << round;
        }
    }
    // Two rounds of four calls make eight requests, all over one connection.
    EXPECT_EQ(service.requestLog().size(), 2 * calls.size());
    EXPECT_EQ(service.connectionCount(), 1u);
}

// The host setting as a user may write it: a scheme before host[:port] decides every address; a
// setting that could change more than the host is refused.
TEST(ServiceHostSetting, SchemeDecidesEveryAddress) {
    const struct {
        const char* setting;
        const char* base; // null: refused
        bool placeholder;
    } cases[] = {
        {"127.0.0.1:8080", "http://127.0.0.1:8080", false},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", false},
        {"https://service.quorlin2.test:8443", "https://service.quorlin2.test:8443", false},
        {"HTTPS://service.quorlin2.test", "https://service.quorlin2.test", false},
        {"https://service.quorlin2.example", "https://service.quorlin2.example", true},
        {"https://", nullptr, false},
        {"ftp://service.quorlin2.test", nullptr, false},
        {"https://service.quorlin2.test/x", nullptr, false},
        {"https://user@service.quorlin2.test", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(isValidServiceHost(c.setting), c.base != nullptr);
        // A refused setting has no addresses to compare.
        if (c.base == nullptr) {
            continue;
        }
        ServiceConnection app;
        app.serviceHost = c.setting;
        const std::string base = c.base;
        EXPECT_EQ(app.serviceBaseUrl(), base);
        EXPECT_EQ(app.openApiUrl(), base + "/openapi/getdata.aspx");
        EXPECT_EQ(app.xmlServiceUrl(), base + "/xml/getxml.asp");
        EXPECT_EQ(app.flowUrl(), base + "/Quorlin/getflow.asp");
        EXPECT_EQ(isPlaceholderServiceHost(c.setting), c.placeholder);
    }
}

// A host set as https:// takes every kind of call over TLS; one whose certificate is refused gets
// none, not even over plain http, and each caller's failure names the certificate.
TEST(DataServiceCalls, AnHttpsHostTakesEveryCallOverTls) {
    CatalogFixture fixture;
    const test::TestCertificates certs(fixture.home.path());
    // Lives to the end of the test, so the extra CA file covers all the services started in the
    // loop.
    const test::ExtraCaFile trust(certs.caFile);
    // The services differ only in the certificate and key they present.
    const auto tlsService = [&](const test::CertificateFiles& served) {
        ServiceOptions options = fixture.serviceOptions();
        options.log = true;
        options.tlsCert = served.cert;
        options.tlsKey = served.key;
        return options;
    };
    const struct {
        const char* name;
        test::CertificateFiles served;
        const char* refusal; // empty: every call arrives
    } cases[] = {
        {"trusted", certs.server, ""},
        {"another name", certs.wrongName, "证书与主机名不符"},
        {"self-signed", certs.untrusted, "签发者不受信任"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess service(tlsService(c.served));
        service.start();
        ServiceConnection app = CatalogFixture::settingsFor(service);
        // Host and port stay those of the started service; only the scheme is added.
        app.serviceHost = "https://" + service.host();
        RecordingSink sink(true);
        const DataServiceClient client(app, &sink);
        // The four calls are made before the outcome is looked at, so accepted and refused
        // certificates are judged on the same calls.
        const ServiceReply relay = client.relayCall(categoryRequestParams(app));
        const ServiceReply offer = client.browserCall({"method=offer.get", "offerId=1"}, "Mozilla/4.0");
        const FlowState flow = readQuota(app, nullptr);
        const Result<std::string> table = buildTableQuery(app, itemPropsQuery("16", "品牌"), nullptr);
        // The address is reported whether or not the certificate is accepted, so this holds in all
        // the cases.
        EXPECT_NE(sink.all().find("https://" + service.host() + "/openapi/getdata.aspx?"), std::string::npos);
        // A fall-back to an unencrypted call would show in the service's error output.
        EXPECT_EQ(service.stderrText().find("plain http"), std::string::npos) << service.stderrText();
        if (*c.refusal == '\0') {
            EXPECT_TRUE(relay.arrived()) << relay.failure;
            EXPECT_TRUE(offer.arrived()) << offer.failure;
            EXPECT_TRUE(flow.visible);
            EXPECT_TRUE(table.ok()) << table.error();
            EXPECT_EQ(service.requestLog().size(), 4u);
            continue;
        }
        // Callers may add details after this text, so the checks below compare only the beginning.
        const std::string lead = "证书无法验证: " + service.host() + ": " + c.refusal;
        for (const ServiceReply* reply : {&relay, &offer}) {
            EXPECT_EQ(reply->outcome, ServiceReply::Outcome::Failed);
            EXPECT_TRUE(reply->secureConnectionRefused);
            EXPECT_EQ(reply->failure.substr(0, lead.size()), lead) << reply->failure;
        }
        // The category download makes its own call and must fail in the same way. Its message puts
        // the general communication error first, with two empty parts, and the certificate text on
        // the line after it.
        const ItemcatsDownloadResult categories = downloadCategories(app, fixture.db, nullptr);
        EXPECT_EQ(categories.outcome, ItemcatsDownloadResult::Outcome::Failed);
        const std::string categoryMessage =
            "获取类目失败.\r\n错误原因: 与淘宝网络通讯错误，请稍后重试.,,\r\n" + lead;
        EXPECT_EQ(categories.message.substr(0, categoryMessage.size()), categoryMessage)
            << categories.message;
        EXPECT_FALSE(flow.visible);
        EXPECT_EQ(flow.caption, "当月淘宝API剩余流量: - ");
        // The caption keeps its dash; the certificate text is carried in a field of its own.
        EXPECT_EQ(flow.refusal.substr(0, lead.size()), lead) << flow.refusal;
        ASSERT_FALSE(table.ok());
        // 13 is the length in bytes of the prefix: four Chinese characters of three bytes each in
        // UTF-8, plus the colon.
        EXPECT_EQ(table.error().substr(0, lead.size() + 13), "网络错误:" + lead) << table.error();
        // The refusal comes during the handshake, before a request is sent, so the log stays empty
        // even after the category download.
        EXPECT_TRUE(service.requestLog().empty());
    }
}

} // namespace
} // namespace quorlin
