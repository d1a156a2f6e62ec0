// The search strip's texts and outcomes, driven through its controls against quorlin2-service.

#include "acquire/ui/add_address_dialog.h"
#include "acquire/ui/shop_search_strip.h"
#include "base/ui/prompt_dialog.h"
#include "items/group_store.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/posted_events.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace quorlin;

namespace {

// The controls as the add dialog holds them.
struct Host {
    // Members initialise in declaration order, so the dialog exists before the controls below take
    // its address. As the Qt parent it also deletes them, which is why the raw pointers are never
    // freed here.
    QWidget dialog;
    QLineEdit* shopUrl = new QLineEdit(&dialog);
    QLineEdit* keyword = new QLineEdit(&dialog);
    QPushButton* search = new QPushButton(QStringLiteral("搜索"), &dialog);
    QWidget* panel = new QWidget(&dialog);
    // Caption and cancel button are children of the panel, so hiding the panel hides both.
    QLabel* caption = new QLabel(panel);
    QPushButton* cancel = new QPushButton(QStringLiteral("取消"), panel);
    QPlainTextEdit* urls = new QPlainTextEdit(&dialog);
    QPlainTextEdit* debug = new QPlainTextEdit(&dialog);

    // The fields are filled by position. Several share a type, so swapping shopUrl with keyword,
    // or urls with debug, would still compile and drive the wrong control.
    ShopSearchControls controls() {
        return {&dialog, shopUrl, keyword, search, panel, caption, cancel, urls, debug};
    }
};

} // namespace

class ShopSearchStripTest : public QObject {
    Q_OBJECT

  private slots:
    // The service must be running before its proxy address is read. With http_proxy set, requests
    // for the shop host names go to the local service.
    void initTestCase() {
        m_service.start();
        qputenv("http_proxy", m_service.proxyUrl().c_str());
    }
    void cleanupTestCase() { qunsetenv("http_proxy"); }

    // The order follows the dependencies: the database needs the directory, the group needs the
    // database, and the strip needs both the controls and the database.
    void init() {
        m_dir = std::make_unique<test::TempDir>();
        m_db = openProgramDatabase(m_dir->path(), "strip-test");
        QVERIFY(createGroup(m_db, "Shop").changed);
        m_group = *findGroupId(m_db, "Shop");
        m_host = std::make_unique<Host>();
        // The lambda reads m_group when the strip calls it, not when the strip is built.
        m_strip = std::make_unique<ShopSearchStrip>(m_host->controls(), m_db, [this] { return m_group; });
        m_host->debug->hide();
        m_host->panel->hide();
        // isVisible() is true only when all ancestors are shown, so the later panel check depends
        // on this. Children hidden explicitly beforehand stay hidden.
        m_host->dialog.show();
        // m_prompts outlives the single test. Recorded calls and the Yes scripted by
        // yesInsertsAndAccepts must both be gone before endingMessages expects a question to end
        // without acceptance.
        m_prompts.clear();
    }
    // The strip goes before the controls it points at, and the database handle is dropped before
    // the directory that holds its file.
    void cleanup() {
        m_strip.reset();
        m_host.reset();
        m_db = Database();
        m_dir.reset();
    }

    void showLoadsSettingsAndCreatesRows() {
        writeParameter(m_db, ParamKey::ShopAddress, " http://shop1.1688.com ");
        m_strip->formShow();
        QCOMPARE(m_host->shopUrl->text(), QStringLiteral("http://shop1.1688.com"));
        QVERIFY(hasParameter(m_db, ParamKey::ShopKindAlt));
    }

    void badAddressWarns() {
        PromptsOverride scope(m_prompts);
        m_host->shopUrl->setText(QStringLiteral("http://shop1.example.com"));
        m_host->search->click();
        QCOMPARE(m_prompts.calls().size(), std::size_t{1});
        QCOMPARE(m_prompts.calls()[0].caption, QStringLiteral("提示"));
        QCOMPARE(m_prompts.calls()[0].icon, PromptIcon::Warning);
        QCOMPARE(m_prompts.calls()[0].text,
                 QStringLiteral("请输入正确的阿里巴巴店铺首页地址．(例:http://shopname.1688.com)"));
        QVERIFY(m_host->panel->isHidden());
    }

    void yesInsertsAndAccepts() {
        PromptsOverride scope(m_prompts);
        m_prompts.answerYes();
        m_host->shopUrl->setText(QStringLiteral("HTTP://Shop2.1688.com/page/x.htm"));
        m_host->keyword->setText(QStringLiteral(" 男士 "));
        m_host->debug->show();
        // Both spies are attached before the click so that no emission is missed.
        QSignalSpy accepted(m_strip.get(), &ShopSearchStrip::accepted);
        QSignalSpy finished(m_strip.get(), &ShopSearchStrip::finished);
        m_host->search->click();
        QCOMPARE(m_host->shopUrl->text(), QStringLiteral("http://shop2.1688.com"));
        QCOMPARE(QString::fromStdString(readParameter(m_db, ParamKey::ShopKeyword)), QStringLiteral("男士"));
        QVERIFY(m_host->panel->isVisible());
        // wait() counts only a signal emitted after it starts, so this relies on click() returning
        // while the search still runs.
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toInt(), static_cast<int>(SearchOutcome::Complete));
        QCOMPARE(m_prompts.calls().size(), std::size_t{1});
        QCOMPARE(m_prompts.calls()[0].kind, PromptKind::Question);
        // A block is one line of the edit, and an empty edit still has one block. The keyword
        // filters the shop's offers, so the test takes this count and expects it in the question
        // and in TB_URL.
        const int offers = m_host->urls->blockCount();
        QCOMPARE(m_prompts.calls()[0].text,
                 QStringLiteral("完成搜索,共搜索到 %1 个符合条件的产品.是否马上加入下载源?").arg(offers));
        QCOMPARE(accepted.size(), 1);
        QVERIFY(m_host->panel->isHidden());
        // The diagnostics got the request address and the page.
        QVERIFY(m_host->debug->toPlainText().contains(
            QStringLiteral("http://shop2.1688.com/page/offerlist.htm?keywords=%C4%D0%CA%BF&")));
        // This markup comes from the response body, so it shows the page was logged as well as the
        // request.
        QVERIFY(m_host->debug->toPlainText().contains(QStringLiteral("wp-offerlist-windows")));
        Statement st = m_db.prepare("select count(*) from TB_URL where uGroup=?");
        st.bind(1, m_group);
        QVERIFY(st.step());
        QCOMPARE(static_cast<int>(st.int64(0)), offers);
    }

    void endingMessages_data() {
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        // A trailing * asks for a prefix match: "网络错误:*" accepts any prompt that starts with
        // "网络错误:". Other texts must match exactly.
        QTest::addColumn<QString>("text");
        QTest::newRow("no result") << QStringLiteral("http://shop1.1688.com") << QStringLiteral("没有的东西")
                                   << QStringLiteral("提示") << static_cast<int>(PromptIcon::Information)
                                   << QStringLiteral("完成搜索,共搜索到 0 个符合条件的产品.");
        // A shop that was not reached and a page that is no offer list are failures, not "0 found".
        QTest::newRow("unknown shop")
            << QStringLiteral("http://nosuch.1688.com") << QStringLiteral("") << QStringLiteral("错误")
            << static_cast<int>(PromptIcon::Error) << QStringLiteral("网络错误:*");
        // This host returns garbage only because serviceOptions() names it in the fault setting.
        QTest::newRow("garbage page")
            << QStringLiteral("http://garbage.1688.com") << QStringLiteral("") << QStringLiteral("错误")
            << static_cast<int>(PromptIcon::Error)
            << QStringLiteral("店铺返回的页面不是产品列表页面,无法读取.搜索失败.\r\n");
        QTest::newRow("page count not a number")
            << QStringLiteral("http://shop4.1688.com") << QStringLiteral("") << QStringLiteral("错误")
            << static_cast<int>(PromptIcon::Error)
            << QStringLiteral("店铺搜索失败:'下一页' 不是有效的整数值\r\n");
        // shop3 states no count and lists 4 lines: the question counts the lines.
        QTest::newRow("no answered no")
            << QStringLiteral("http://shop3.1688.com") << QStringLiteral("") << QStringLiteral("提示")
            << static_cast<int>(PromptIcon::Question)
            << QStringLiteral("完成搜索,共搜索到 4 个符合条件的产品.是否马上加入下载源?");
    }
    // No answer is scripted, so even the question row must end with nothing accepted and TB_URL
    // empty, although shop3 did yield lines.
    void endingMessages() {
        QFETCH(QString, shop);
        QFETCH(QString, keyword);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(QString, text);
        PromptsOverride scope(m_prompts);
        QSignalSpy finished(m_strip.get(), &ShopSearchStrip::finished);
        QSignalSpy accepted(m_strip.get(), &ShopSearchStrip::accepted);
        m_host->shopUrl->setText(shop);
        m_host->keyword->setText(keyword);
        m_host->search->click();
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_prompts.calls().size(), std::size_t{1});
        QCOMPARE(m_prompts.calls()[0].caption, caption);
        QCOMPARE(static_cast<int>(m_prompts.calls()[0].icon), icon);
        if (text.endsWith(QLatin1Char('*'))) { // the start of a text that names the address
            QVERIFY2(m_prompts.calls()[0].text.startsWith(text.chopped(1)),
                     qPrintable(m_prompts.calls()[0].text));
        } else {
            QCOMPARE(m_prompts.calls()[0].text, text);
        }
        // Whichever way the search ended, its busy panel (and spinner) is gone.
        QVERIFY(m_host->panel->isHidden());
        QCOMPARE(accepted.size(), 0);
        QVERIFY(!m_db.scalarText("select 1 from TB_URL"));
    }

    // Cancel is clicked before the event loop runs again, so the search is stopped while still
    // waiting for its first page.
    void cancelStopsTheLoop() {
        PromptsOverride scope(m_prompts);
        m_host->shopUrl->setText(QStringLiteral("http://shop2.1688.com"));
        m_host->search->click();
        QVERIFY(m_strip->searching());
        m_host->cancel->click();
        QVERIFY(m_host->panel->isHidden());
        // No page timer left to fire and no fetch on its way: nothing can prompt later, and nothing
        // already queued does.
        QVERIFY(!m_strip->searching());
        QVERIFY(test::handlePostedEvents());
        QVERIFY(m_prompts.calls().empty());
    }

    // The add dialog hands its strip controls over: its settings load on show, and Yes closes it
    // with OK.
    void wiredIntoTheAddDialog() {
        // The settings are written before show() because the dialog loads them at that point;
        // nothing here calls formShow() directly.
        PromptsOverride scope(m_prompts);
        m_prompts.answerYes();
        writeParameter(m_db, ParamKey::ShopAddress, "http://shop1.1688.com");
        writeParameter(m_db, ParamKey::ShopKeyword, "连衣裙");
        AddAddressDialog dialog(m_db);
        dialog.setTargetGroup(m_group);
        dialog.show();
        QCOMPARE(dialog.m_shopAddress->text(), QStringLiteral("http://shop1.1688.com"));
        QCOMPARE(dialog.m_keyword->text(), QStringLiteral("连衣裙"));
        auto* strip = dialog.findChild<ShopSearchStrip*>();
        QVERIFY(strip != nullptr);
        QSignalSpy finished(strip, &ShopSearchStrip::finished);
        // click() does nothing on a disabled button, so without this check a disabled one would
        // surface only as a ten-second timeout.
        QVERIFY(dialog.m_searchButton->isEnabled());
        dialog.m_searchButton->click();
        QVERIFY(finished.wait(10000));
        // The dialog is opened with show(), not exec(), so the test keeps control and reads the
        // result code afterwards.
        QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
        QCOMPARE(m_prompts.calls().size(), std::size_t{1});
        QCOMPARE(m_prompts.calls()[0].text,
                 QStringLiteral("完成搜索,共搜索到 2 个符合条件的产品.是否马上加入下载源?"));
        // The saved keyword narrows shop1 to two offers, giving two lines here and the 2 in the
        // question.
        QCOMPARE(dialog.m_addresses->blockCount(), 2);
        QVERIFY(hasParameter(m_db, ParamKey::ShopKind));
    }

    // A search adds what it finds under what the box held: pasted lines stay, in their order,
    // and an offer both pasted and found is there once.
    void searchKeepsWhatWasTyped() {
        PromptsOverride scope(m_prompts);
        m_host->shopUrl->setText(QStringLiteral("http://shop1.1688.com"));
        m_host->keyword->setText(QStringLiteral("连衣裙"));
        QSignalSpy finished(m_strip.get(), &ShopSearchStrip::finished);
        m_prompts.answerNo();
        m_host->search->click();
        QVERIFY(finished.wait(10000));
        const QStringList found = m_host->urls->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(found.size(), 2);

        const struct {
            QString typed;
            QStringList expected;
        } cases[] = {
            {QStringLiteral("http://detail.1688.com/offer/9.html"),
             {QStringLiteral("http://detail.1688.com/offer/9.html"), found[0], found[1]}},
            {QStringLiteral("http://detail.1688.com/offer/9.html\n ") + found[1] + QStringLiteral(" \n"),
             {QStringLiteral("http://detail.1688.com/offer/9.html"),
              QLatin1Char(' ') + found[1] + QLatin1Char(' '), found[0]}},
        };
        for (const auto& c : cases) {
            m_host->urls->setPlainText(c.typed);
            m_prompts.answerNo();
            finished.clear();
            m_host->search->click();
            QVERIFY(finished.wait(10000));
            QCOMPARE(m_host->urls->toPlainText().split(QLatin1Char('\n')), c.expected);
        }
        // Yes adds the typed lines with the found ones.
        m_prompts.answerYes();
        finished.clear();
        m_host->search->click();
        QVERIFY(finished.wait(10000));
        Statement st = m_db.prepare("select count(*) from TB_URL where uGroup=?");
        st.bind(1, m_group);
        QVERIFY(st.step());
        QCOMPARE(st.int64(0), 3);
    }

    // A typed line that is no offer address is named when Yes would add it, and nothing is added.
    void searchRefusesAMalformedTypedLine() {
        PromptsOverride scope(m_prompts);
        m_host->shopUrl->setText(QStringLiteral("http://shop1.1688.com"));
        m_host->keyword->setText(QStringLiteral("连衣裙"));
        m_host->urls->setPlainText(QStringLiteral("www.1688.com/offer/1.html"));
        QSignalSpy finished(m_strip.get(), &ShopSearchStrip::finished);
        QSignalSpy accepted(m_strip.get(), &ShopSearchStrip::accepted);
        m_prompts.answerYes();
        m_host->search->click();
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_prompts.calls().size(), std::size_t{2});
        QCOMPARE(m_prompts.calls()[1].icon, PromptIcon::Warning);
        QVERIFY(m_prompts.calls()[1].text.contains(QStringLiteral("第 1 行:www.1688.com/offer/1.html")));
        QCOMPARE(accepted.size(), 0);
        QVERIFY(m_host->panel->isHidden());
        QVERIFY(m_host->urls->toPlainText().startsWith(QStringLiteral("www.1688.com/offer/1.html\n")));
        QVERIFY(!m_db.scalarText("select 1 from TB_URL"));
    }

  private:
    // A host that answers every page with random bytes, as a broken proxy or a cut line may.
    static test::ServiceOptions serviceOptions() {
        test::ServiceOptions options;
        // The host part limits the fault to one shop, so the other tests get normal pages from the
        // same process.
        options.fault = "garbage,host=garbage.1688.com";
        return options;
    }
    test::ServiceProcess m_service{serviceOptions()};
    std::unique_ptr<test::TempDir> m_dir;
    Database m_db;
    std::int64_t m_group = 0;
    std::unique_ptr<Host> m_host;
    // Declared after m_host, so it is destroyed first even if cleanup() has not run.
    std::unique_ptr<ShopSearchStrip> m_strip;
    ScriptedPrompts m_prompts;
};

// Supplies main() with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(ShopSearchStripTest)
#include "shop_search_qtest.moc"
