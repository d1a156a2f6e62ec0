// The rules dialog against quorlin2-service: the selected row's offer is fetched once off the UI
// thread when the preview button asks for it (never on opening), every edit re-runs the preview
// as the chosen package holds it, bad values are named in Chinese, block 确定 and empty the
// preview, results the rules could not give as they say are orange with a note, a pasted address
// fetches its offer once, and the page price is the price source when 采用页面价格 is on.
//
// QUORLIN2_SCREENSHOT_DIR=folder saves a picture of the dialog and its preview as rules-dialog.png.

#include "acquire/offer_request.h"
#include "app/listing_rules_dialog.h"
#include "app/main_window.h"
#include "convert/listing_preview.h"
#include "convert/listing_rules_store.h"
#include "store/program_database.h"
#include "support/demo_connection.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace quorlin;
using quorlin::app::ListingRulesDialog;

// Drives the rules dialog through its widgets and compares the preview's texts, labels and request
// counts with what the demo offers must give. initTestCase starts one service process for the
// whole run, and fetch() wraps the connection to it as the callback the dialogs take. Since the
// tests share that service and its request log, request counts are compared with a value read at
// the start of the test. A click that needs the service is followed by a wait that runs the event
// loop; edits are checked on the very next line, so the dialog has to redo its preview inside the
// edit itself.
class ListingRulesDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceProcess> m_service;
    // Empty until initTestCase has run; fetch() copies it, so a callback made before that would
    // hold no usable connection.
    ServiceConnection m_app;

    // The callback captures its own copy of the connection, so it touches nothing of the test
    // object while it runs off the UI thread. The cancel flag is handed on to the request, and a
    // reply that did not arrive becomes an exception carrying the failure text, as the return
    // value has room only for a body.
    ListingRulesDialog::FetchOffer fetch() const {
        return [app = m_app](const std::string& number, const std::atomic<bool>& cancel) {
            const ServiceReply reply = requestOffer(app, number, nullptr, &cancel);
            if (!reply.arrived()) {
                throw std::runtime_error(reply.failure);
            }
            return reply.body;
        };
    }

    // The offer requests the service has answered so far.
    int offerRequests() const {
        // Matches on the request line's text, so other requests in the log are not counted. The
        // total runs from the start of the service, across all tests, which is why callers compare
        // differences.
        int count = 0;
        for (const std::string& line : m_service->requestLog()) {
            count += line.find("POST /openapi/getdata.aspx") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // Finds a row by its whole label in column 0 and returns the text of the given column: 1 is
    // the offer's own value, 2 the value after the rules. A missing row gives a marker text
    // instead of a failure, so a test can also compare against it to prove that a row is absent.
    // The first match wins if labels repeat.
    static QString cell(const ListingRulesDialog& dialog, const char* labelText, int column) {
        const QString label = QString::fromUtf8(labelText);
        const QTableWidget* table = dialog.previewTable();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->text() == label) {
                return table->item(row, column)->text();
            }
        }
        return QStringLiteral("<no row %1>").arg(label);
    }

    static ListingRules rulesOf(const std::vector<std::pair<std::string, std::string>>& values) {
        ListingRules rules;
        for (const auto& [name, value] : values) {
            // Test data that does not read stops the run at once. qFatal is used because QVERIFY
            // leaves with a plain return, which a function returning a value cannot hold.
            if (!setListingRule(rules, name, value).ok()) {
                qFatal("rule %s does not read: %s", name.c_str(), value.c_str());
            }
        }
        return rules;
    }

  private slots:
    // Qt Test runs this slot once before the tests. The log is switched on for offerRequests(),
    // and the host is asked for only after start().
    void initTestCase() {
        test::ServiceOptions options;
        options.log = true;
        m_service = std::make_unique<test::ServiceProcess>(options);
        m_service->start();
        m_app = test::demoConnection(m_service->host());
    }

    void previewFollowsEveryEdit() {
        const int before = offerRequests();
        ListingRulesDialog dialog(rulesOf({{"price.factor", "2"}, {"stock.fixed", "9"}}), fetch(),
                                  "520381707", "");
        // The dialog is really shown here because the refused accept() further down is checked
        // with isVisible().
        dialog.show();
        // Opening asks the service nothing: a fetch uses a unit of the quota, so it waits for the
        // button that says so.
        QCOMPARE(dialog.fetchButton()->text(), QStringLiteral("预览(消耗 1 次)"));
        QVERIFY(dialog.fetchButton()->isEnabled());
        QCOMPARE(dialog.sourceLabel()->text(),
                 QStringLiteral("宝贝 520381707: 单击\"预览(消耗 1 次)\"取它的数据."));
        QCOMPARE(dialog.previewTable()->rowCount(), 0);
        QCOMPARE(offerRequests(), before);
        QTest::mouseClick(dialog.fetchButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.previewTable()->rowCount() > 0, true, 20000);
        QCOMPARE(offerRequests(), before + 1);
        QCOMPARE(dialog.sourceLabel()->text(), QStringLiteral("宝贝 520381707"));
        // The factor 2 doubles the offer's 68.00 to 136.00.
        QCOMPARE(cell(dialog, "价格", 1), QStringLiteral("68.00"));
        QCOMPARE(cell(dialog, "价格", 2), QStringLiteral("136.00"));
        // The Taobao package's SKU entries: the item price and the fixed stock on each colour and
        // size, never the Alibaba SKU array's own prices and stocks.
        QCOMPARE(cell(dialog, "SKU 白色/S", 1), QStringLiteral("68.00  库存 1"));
        QCOMPARE(cell(dialog, "SKU 粉红色/XL", 2), QStringLiteral("136.00  库存 9"));
        QCOMPARE(cell(dialog, "数量", 1), QStringLiteral("12"));
        // The quantity is the sum over the SKU entries: 12 entries with the fixed stock 9 give
        // 108, where the offer's own stock of 1 each gives 12.
        QCOMPARE(cell(dialog, "数量", 2), QStringLiteral("108"));
        QCOMPARE(cell(dialog, "区间 10 起", 2), QStringLiteral("<no row 区间 10 起>"));
        // Index 1 is the Alibaba package. It has quantity ranges in place of one price, so the
        // range row appears and the 价格 row goes, and its SKU rows show the offer's own stock of
        // 50. Index 0 goes back to the Taobao package.
        dialog.kindBox()->setCurrentIndex(1);
        QCOMPARE(cell(dialog, "区间 10 起", 2), QStringLiteral("125.00"));
        QCOMPARE(cell(dialog, "SKU 白色/S", 1), QStringLiteral("68.00  库存 50"));
        QCOMPARE(cell(dialog, "可售数量", 2), QStringLiteral("108"));
        QCOMPARE(cell(dialog, "价格", 2), QStringLiteral("<no row 价格>"));
        dialog.kindBox()->setCurrentIndex(0);
        QCOMPARE(cell(dialog, "标题", 1),
                 QStringLiteral("2024夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子 (50)"));

        // Rounding, title edits and the limit: each edit shows at once, without a new request.
        dialog.roundingBox()->setCurrentIndex(dialog.roundingBox()->findData(QStringLiteral("0.9")));
        QCOMPARE(cell(dialog, "价格", 2), QStringLiteral("136.90"));
        dialog.listField("title.replace")->setPlainText(QStringLiteral("2024=>2025\n韩版=>"));
        dialog.field("title.prefix")->setText(QStringLiteral("【热卖】"));
        // The number in brackets is the title's width, with a Chinese character counting 2 and a
        // digit 1. From 50, dropping 韩版 takes 4 and the prefix 【热卖】 adds 8, which gives 54; 2024
        // to 2025 changes nothing.
        QCOMPARE(cell(dialog, "标题", 2),
                 QStringLiteral("【热卖】2025夏季新款修身显瘦雪纺连衣裙女中长款碎花裙子 (54)"));
        dialog.field("title.limit")->setText(QStringLiteral("21"));
        // The cut never splits a character: the kept part is 8 + 4 + 8 = 20 wide, and the next
        // character would make 22, over the limit of 21. The prefix counts towards the limit.
        QCOMPARE(cell(dialog, "标题", 2), QStringLiteral("【热卖】2025夏季新款 (20)"));
        dialog.field("title.limit")->clear();
        QCOMPARE(offerRequests(), before + 1);

        // Banned words: the built-in list is shown, and the words a title loses are struck.
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("_BuiltInBannedWords"))
                    ->text()
                    .contains(QStringLiteral("全网最低")));
        dialog.listField("title.banned.words")->setPlainText(QStringLiteral("碎花\n修身"));
        // Row 0 is the title. It has a label widget in column 1 only when there are words to
        // strike; otherwise the plain item text stands alone.
        QCOMPARE(dialog.previewTable()->cellWidget(0, 1), nullptr); // the rule is still off
        auto* banned = dialog.findChild<QComboBox*>(QStringLiteral("title.banned"));
        banned->setCurrentIndex(banned->findData(QStringLiteral("on")));
        // Two banned words of width 4 each bring the title from 54 down to 46.
        QCOMPARE(cell(dialog, "标题", 2),
                 QStringLiteral("【热卖】2025夏季新款显瘦雪纺连衣裙女中长款裙子 (46)"));
        auto* struck = qobject_cast<QLabel*>(dialog.previewTable()->cellWidget(0, 1));
        QVERIFY(struck);
        // The closing tag followed by the next characters of the title shows that exactly the
        // banned word is struck, whatever style the opening tag carries.
        QVERIFY2(struck->text().contains(QStringLiteral(">修身</s>显瘦")), qPrintable(struck->text()));
        QVERIFY2(struck->text().contains(QStringLiteral(">碎花</s>裙子")), qPrintable(struck->text()));
        banned->setCurrentIndex(banned->findData(QString()));

        // A bad value: named under the fields, 确定 blocked, the preview emptied.
        dialog.field("price.factor")->setText(QStringLiteral("abc"));
        QVERIFY(dialog.problemLabel()->text().contains(QStringLiteral("price.factor")));
        QVERIFY(!dialog.okButton()->isEnabled());
        QCOMPARE(dialog.previewTable()->rowCount(), 0);
        // Called directly, past the disabled button, to show that accept() itself refuses while a
        // field is bad and leaves the dialog open.
        dialog.accept();
        QVERIFY(dialog.isVisible());
        // Blanks around a number are dropped, so this reads as 1.5, and rules() below hands back
        // "1.5". With the 0.9 rounding still set, 68.00 gives 102.00 and then 102.90.
        dialog.field("price.factor")->setText(QStringLiteral(" 1.5 "));
        QVERIFY(dialog.okButton()->isEnabled());
        QVERIFY(dialog.problemLabel()->text().isEmpty());
        QCOMPARE(cell(dialog, "价格", 2), QStringLiteral("102.90"));

        const QString folder = qEnvironmentVariable("QUORLIN2_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            // Runs the event loop for a while so that the last edits are laid out and painted
            // before the picture is taken.
            QTest::qWait(500);
            QVERIFY(dialog.grab().save(folder + QStringLiteral("/rules-dialog.png")));
        }

        // A pasted address fetches its offer once; going back to an offer already fetched asks nothing.
        dialog.addressEdit()->setText(QStringLiteral("http://detail.1688.com/offer/610452305.html"));
        QTest::mouseClick(dialog.fetchButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.sourceLabel()->text(), QStringLiteral("宝贝 610452305"), 20000);
        QCOMPARE(cell(dialog, "价格", 1), QStringLiteral("75.00"));
        // 75.00 × 1.5 = 112.50, which the 0.9 rounding turns into 112.90. The rules set so far
        // apply to the newly fetched offer as well.
        QCOMPARE(cell(dialog, "价格", 2), QStringLiteral("112.90"));
        dialog.addressEdit()->setText(QStringLiteral("http://detail.1688.com/offer/520381707.html"));
        QTest::mouseClick(dialog.fetchButton(), Qt::LeftButton);
        // Compared without waiting: an offer already held has to be shown within the click. The
        // count of two is one request for each of the two offers.
        QCOMPARE(dialog.sourceLabel()->text(), QStringLiteral("宝贝 520381707"));
        QCOMPARE(offerRequests(), before + 2);
        dialog.addressEdit()->setText(QStringLiteral("not an address"));
        QTest::mouseClick(dialog.fetchButton(), Qt::LeftButton);
        QVERIFY(dialog.sourceLabel()->text().startsWith(QStringLiteral("这不是宝贝地址")));

        // What the dialog hands back is what the fields say.
        const ListingRules rules = dialog.rules();
        QCOMPARE(listingRuleText(rules, "price.factor"), std::string("1.5"));
        QCOMPARE(listingRuleText(rules, "price.round"), std::string("0.9"));
        QCOMPARE(listingRuleText(rules, "title.replace"), std::string("2024=>2025\n韩版=>"));
        // This field was never edited, so the value the dialog was opened with has to survive all
        // the other edits.
        QCOMPARE(listingRuleText(rules, "stock.fixed"), std::string("9"));
        // A cleared limit comes back as no value at all, not as a number.
        QVERIFY(!rules.titleLimit.has_value());
    }

    // Every rule has its field: the dialog opens on each rule's value and hands it back as it was.
    void everyRuleHasItsField() {
        // Blanks at the start of the prefix and the end of the suffix are part of the values and
        // must come back too, unlike those around a number.
        const ListingRules rules = rulesOf({{"price.factor", "1.25"},
                                            {"price.addend", "3.5"},
                                            {"price.round", "0.1"},
                                            {"title.replace", "a=>b\nc=>"},
                                            {"title.remove", "x\ny"},
                                            {"title.banned", "on"},
                                            {"title.banned.words", "秒杀\n顶级"},
                                            {"title.prefix", " 【新】"},
                                            {"title.suffix", "包邮 "},
                                            {"title.limit", "30"},
                                            {"stock.fixed", "99"}});
        ListingRulesDialog dialog(rules, fetch(), "", "");
        const ListingRules back = dialog.rules();
        for (const ListingRuleField& rule : listingRuleFields()) {
            const std::string name(rule.name);
            // Fields are found by object name, which is the rule's own name.
            QVERIFY2(dialog.findChild<QWidget*>(QString::fromStdString(name)) != nullptr, name.c_str());
            // Guards the test data: a rule added to listingRuleFields() without a value above
            // would be empty on both sides and compare equal for nothing.
            QVERIFY2(!rule.format(rules).empty(), name.c_str());
            QCOMPARE(rule.format(back), rule.format(rules));
        }
    }

    // Tab walks through every rule's field.
    void tabReachesEveryField() {
        ListingRulesDialog dialog(ListingRules{}, fetch(), "", "");
        dialog.show();
        // Keyboard focus needs an active window; without it focusWidget() would not follow the Tab
        // keys.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const QString first = QString::fromStdString(std::string(listingRuleFields().front().name));
        dialog.findChild<QWidget*>(first)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), first);
        QStringList visited;
        // Tab goes round in a circle, so the walk ends by count, with 60 steps to cover the whole
        // round. A multi-line field that took Tab as text, as QPlainTextEdit does by default,
        // would hold the focus and leave later fields unvisited.
        for (int i = 0; i < 60 && QApplication::focusWidget(); ++i) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (const ListingRuleField& rule : listingRuleFields()) {
            const QString name = QString::fromStdString(std::string(rule.name));
            QVERIFY2(visited.contains(name), qPrintable(name + QStringLiteral(" in ") + visited.join(u',')));
        }
    }

    // Every bad field is named, in Chinese, one a line; the preview stays empty until all read.
    void everyBadFieldIsNamed() {
        ListingRulesDialog dialog(ListingRules{}, fetch(), "520381707", "");
        QTest::mouseClick(dialog.fetchButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.previewTable()->rowCount() > 0, true, 20000);
        dialog.field("price.factor")->setText(QStringLiteral("1,5"));
        dialog.field("title.limit")->setText(QStringLiteral("-1"));
        dialog.listField("title.replace")->setPlainText(QStringLiteral("没有箭头"));
        // The lines follow the order of the rules, not of the edits: title.limit was changed
        // before title.replace but is named last. Each line ends with the text that did not read.
        QCOMPARE(dialog.problemLabel()->text(),
                 QStringLiteral(
                     "倍数(price.factor): 须为大于 0、不超过 1000 的数, 最多 4 位小数(1.15 即加价 15%): 1,5\n"
                     "替换(title.replace): 每行须为\"原文=>新文\", 原文不能为空: 没有箭头\n"
                     "长度上限(title.limit): 须为 0(不限) 到 1000 的整数: -1"));
        QVERIFY(!dialog.okButton()->isEnabled());
        QCOMPARE(dialog.previewTable()->rowCount(), 0);
        dialog.field("price.factor")->setText(QStringLiteral("1.5"));
        dialog.listField("title.replace")->clear();
        QCOMPARE(dialog.problemLabel()->text(),
                 QStringLiteral("长度上限(title.limit): 须为 0(不限) 到 1000 的整数: -1"));
        QCOMPARE(dialog.previewTable()->rowCount(), 0);
        dialog.field("title.limit")->clear();
        QVERIFY(dialog.okButton()->isEnabled());
        // The offer fetched at the start is still held while fields are bad, so the preview
        // returns at once: 68.00 × 1.5 = 102.00.
        QCOMPARE(cell(dialog, "价格", 2), QStringLiteral("102.00"));
    }

    // A markup that rounds to nothing and rules that leave no title: the package gets the
    // smallest price and the offer's own title, and the preview shows them in orange with why.
    void raisedPricesAndKeptTitlesAreMarked() {
        // 68.00 × 0.0001 = 0.0068, which rounds to 0 in whole units, so the price is raised to
        // 1.00. The text to remove is the offer's entire title, so nothing would be left of it.
        ListingRulesDialog dialog(
            rulesOf({{"price.factor", "0.0001"},
                     {"price.round", "1"},
                     {"title.remove", "2024夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子"}}),
            fetch(), "520381707", "");
        QTest::mouseClick(dialog.fetchButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.previewTable()->rowCount() > 0, true, 20000);
        const QTableWidget* table = dialog.previewTable();
        const QColor orange(205, 110, 0);
        QCOMPARE(cell(dialog, "价格", 2), QStringLiteral("1.00"));
        QCOMPARE(cell(dialog, "SKU 黑色/M", 2), QStringLiteral("1.00  库存 1"));
        QCOMPARE(cell(dialog, "标题", 2), cell(dialog, "标题", 1));
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString label = table->item(row, 0)->text();
            // Every row but the quantity is marked, since the title and all prices, those in the
            // SKU rows included, were replaced. No stock rule is set, so the quantity is plain.
            // Colour and tooltip must go together.
            const bool marked = label != QStringLiteral("数量");
            QCOMPARE(table->item(row, 2)->foreground().color() == orange, marked);
            QCOMPARE(table->item(row, 2)->toolTip().isEmpty(), !marked);
        }
        // The dialog is never shown in this test, so isVisible() would be false for any child;
        // isVisibleTo() asks whether the label would appear with its dialog.
        QVERIFY(dialog.noteLabel()->isVisibleTo(&dialog));
        QVERIFY(dialog.noteLabel()->text().contains(QString::fromUtf8(kRaisedPriceNote)));
        QVERIFY(dialog.noteLabel()->text().contains(QString::fromUtf8(kTitleKeptNote)));

        dialog.field("price.factor")->setText(QStringLiteral("2"));
        dialog.listField("title.remove")->clear();
        QCOMPARE(cell(dialog, "价格", 2), QStringLiteral("136.00"));
        // Row 0 is the title again. The same table widget is refilled by each edit, so the pointer
        // taken above still holds.
        QCOMPARE(table->item(0, 2)->foreground().color() == orange, false);
        QVERIFY(!dialog.noteLabel()->text().contains(QString::fromUtf8(kRaisedPriceNote)));
    }

    // The page price given to the constructor replaces the offer's 68.00 as the base: 9.9 + 5 =
    // 14.9, with the page's one decimal kept. The offer is still fetched, and both the source
    // label and the row label say which price is used.
    void pagePriceIsTheSource() {
        ListingRulesDialog dialog(rulesOf({{"price.addend", "5"}}), fetch(), "520381707", "9.9");
        QTest::mouseClick(dialog.fetchButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.previewTable()->rowCount() > 0, true, 20000);
        QCOMPARE(dialog.sourceLabel()->text(), QStringLiteral("宝贝 520381707 (采用页面价格)"));
        QCOMPARE(cell(dialog, "价格(页面价格)", 1), QStringLiteral("9.9"));
        QCOMPARE(cell(dialog, "价格(页面价格)", 2), QStringLiteral("14.9"));
    }

    // 工具 → 价格与标题规则... opens the dialog on the stored rules; 确定 stores what it shows,
    // 取消 stores nothing.
    void menuOpensTheDialogAndStoresTheRules() {
        test::TempDir dir;
        std::filesystem::create_directories(dir.path() / "program");
        Database db = openProgramDatabase(dir.path() / "data", "test-password");
        ListingRules stored;
        QVERIFY(setListingRule(stored, "title.suffix", " 包邮").ok());
        writeListingRules(db, stored);
        app::ProgramContext context;
        context.database = &db;
        context.programDir = dir.path() / "program";
        context.dataFolder = dir.path() / "data";
        // The window works on the database through the pointer in the context, so db is declared
        // first and outlives it.
        app::MainWindow window(context);
        auto* action = window.findChild<QAction*>(QStringLiteral("_MenuListingRules"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("价格与标题规则..."));

        // 取消 comes first, while the addend is still unset in the database; the other way round,
        // the stored 3 would hide a cancel that saves.
        for (const bool confirm : {false, true}) {
            bool seen = false;
            // Queued before the action is triggered, because trigger() does not return until the
            // modal dialog closes. The timer fires inside the dialog's own event loop, finds it as
            // the active modal widget and closes it.
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<ListingRulesDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                seen = true;
                QCOMPARE(dialog->field("title.suffix")->text(), QStringLiteral(" 包邮"));
                dialog->field("price.addend")->setText(QStringLiteral("3"));
                confirm ? dialog->accept() : dialog->reject();
            });
            action->trigger();
            // Shows that the lambda met the dialog; without it, an action that opened nothing
            // could pass the cancel round.
            QVERIFY(seen);
            // Read back from the database, not from the window, so only what was really stored
            // counts. The suffix keeps its leading blank through both rounds.
            const ListingRules now = readListingRules(db).rules;
            QCOMPARE(listingRuleText(now, "price.addend"), std::string(confirm ? "3" : ""));
            QCOMPARE(listingRuleText(now, "title.suffix"), std::string(" 包邮"));
        }
    }

    // An empty number means no row is selected, and the label says so without any click. For an
    // offer the service does not know, the label first reports the running fetch, then names the
    // number, and the table stays empty.
    void noRowAndAnUnknownOffer() {
        ListingRulesDialog none(ListingRules{}, fetch(), "", "");
        QVERIFY(none.sourceLabel()->text().startsWith(QStringLiteral("没有选中的宝贝")));
        QCOMPARE(none.previewTable()->rowCount(), 0);

        ListingRulesDialog unknown(ListingRules{}, fetch(), "999999999", "");
        QTest::mouseClick(unknown.fetchButton(), Qt::LeftButton);
        // Checked before the event loop runs again, so the click itself must set the waiting text.
        // The wait below relies on it: it ends when that text is replaced.
        QVERIFY(unknown.sourceLabel()->text().startsWith(QStringLiteral("正在")));
        QTRY_VERIFY_WITH_TIMEOUT(!unknown.sourceLabel()->text().startsWith(QStringLiteral("正在")), 20000);
        QVERIFY(unknown.sourceLabel()->text().startsWith(QStringLiteral("宝贝 999999999")));
        QCOMPARE(unknown.previewTable()->rowCount(), 0);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(ListingRulesDialogTest)
#include "listing_rules_dialog_qtest.moc"
