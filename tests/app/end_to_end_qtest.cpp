// A user's whole session through the real main window and its dialogs, against quorlin2-service's
// demo set: service settings, a new group, addresses through the add dialog, a shop search, the
// category tree, a mapping, check marks, a Taobao package and then an Alibaba package written to a
// new file beside it. The steps run in order on one window and one encrypted database; the
// answers to questions come through the prompts seam, the dialogs are driven through their
// controls while their own event loops run.
//
// QUORLIN2_SCREENSHOT_DIR=folder also saves pictures of the add dialog, of the finished run, of
// the list after a watch and of the help page for the docs (run under Xvfb with QT_QPA_PLATFORM=xcb to see
// the real fonts).

#include "acquire/download_settings.h"
#include "acquire/ui/add_address_dialog.h"
#include "acquire/ui/download_settings_dialog.h"
#include "acquire/ui/scheduled_watch.h"
#include "acquire/watch_schedule.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/service_settings_dialog.h"
#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "catalog/ui/mapping_edit_dialog.h"
#include "catalog/ui/mapping_list_window.h"
#include "convert/ui/file_exists_dialog.h"
#include "items/ui/group_filter_widget.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"
#include "store/settings.h"
#include "store/startup.h"
#include "support/package_reader_qt.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/window_controls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace quorlin;
using namespace quorlin::app;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Runs act on the dialog of type T once it is shown, that is while its own event loop runs.
// Gives up after 30 s (the step's checks then fail).
template <typename T> void whenShown(std::function<void(T*)> act) {
    auto* timer = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(30000);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, act = std::move(act)] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<T*>(widget); dialog != nullptr && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(dialog);
                return;
            }
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// A step whose dialog is left open would block the test for good: after the time given, every
// dialog still shown is rejected and the step is marked as failed.
class DialogWatchdog {
  public:
    explicit DialogWatchdog(int ms = 90000) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_fired = true;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
                    dialog->reject();
                }
            }
        });
        m_timer.start(ms);
    }
    bool fired() const { return m_fired; }

  private:
    QTimer m_timer;
    bool m_fired = false;
};

QStringList filesIn(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

// The digests of a main picture list ("digest:1:position:|;" per picture).
QStringList pictureDigests(const QString& field) {
    QStringList digests;
    for (const QString& entry : field.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        digests << entry.section(QLatin1Char(':'), 0, 0);
    }
    return digests;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<test::ServiceProcess> m_service;
    std::optional<OpenedProgram> m_program;
    ScriptedPrompts m_prompts;
    std::unique_ptr<PromptsOverride> m_override;
    // The clock the window's scheduled watch reads.
    std::chrono::local_seconds m_watchNow{std::chrono::days(20514) + std::chrono::hours(8)};
    std::unique_ptr<MainWindow> m_window;
    QString m_taobaoPackage;
    QByteArray m_taobaoBytes;

    template <class T> T* control(const char* name) const { return test::control<T>(m_window.get(), name); }
    ItemListView* list() const { return control<ItemListView>("_RzListView"); }
    GroupFilterWidget* groups() const { return control<GroupFilterWidget>("_Group"); }
    // A file in the output folder, written as the window writes paths.
    QString out(const QString& name) const {
        return QDir::toNativeSeparators(q((m_dir->path() / "out").string()) + u'/' + name);
    }

    // The listed row of an offer, or -1.
    int rowOf(const std::string& offer) const {
        const auto& rows = list()->itemModel()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].numIid == offer) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    const ItemRow& rowFor(const std::string& offer) const { return list()->itemModel()->item(rowOf(offer)); }
    std::set<std::string> listedOffers() const {
        std::set<std::string> offers;
        for (const ItemRow& row : list()->itemModel()->rows()) {
            offers.insert(row.numIid);
        }
        return offers;
    }

    // Toggles a row's check mark the way the keyboard does: the row's first cell made current,
    // then the space bar.
    void toggleCheck(const std::string& offer) {
        const QModelIndex cell = list()->itemModel()->index(rowOf(offer), 0);
        QVERIFY(cell.isValid());
        list()->setCurrentIndex(cell);
        QTest::keyClick(list(), Qt::Key_Space);
    }

    // Waits until a prompt call beyond the first `before` has been made.
    bool waitForPrompt(std::size_t before, int ms = 60000) {
        return QTest::qWaitFor([&] { return m_prompts.calls().size() > before; }, ms);
    }

    void screenshot(QWidget* widget, const char* name) {
        const QString folder = qEnvironmentVariable("QUORLIN2_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QTest::qWait(800);
            QVERIFY(widget->grab().save(folder + u'/' + QLatin1String(name)));
        }
    }

    struct StoredRow {
        int isDownload = -1;
        std::string remark;
        int bcheck = -1;
    };
    StoredRow stored(const std::string& offer) const {
        Statement st = m_program->database.prepare(
            "select coalesce(IsDownload,0),coalesce(remark,''),coalesce(bcheck,0) from TB_URL where "
            "num_iid=?");
        st.bind(1, offer);
        if (!st.step()) {
            return {};
        }
        return {static_cast<int>(st.int64(0)), st.text(1), static_cast<int>(st.int64(2))};
    }

  private slots:
    void initTestCase() {
        m_dir = std::make_unique<test::TempDir>();
        for (const char* sub : {"home", "data", "program", "out"}) {
            std::filesystem::create_directories(m_dir->path() / sub);
        }
        qputenv("HOME", QByteArray::fromStdString((m_dir->path() / "home").string()));
        qputenv("QUORLIN2_HOME", QByteArray::fromStdString((m_dir->path() / "data").string()));
        qputenv("QUORLIN2_INI", QByteArray::fromStdString(test::shippedIniPath().string()));

        test::ServiceOptions options;
        options.log = true;
        // A copy of the demo set: the watch step changes offers at the source.
        std::filesystem::copy(test::demoDataDir(), m_dir->path() / "set",
                              std::filesystem::copy_options::recursive);
        options.dataDir = m_dir->path() / "set";
        m_service = std::make_unique<test::ServiceProcess>(options);
        m_service->start();
        // The shop pages, pictures and tips are answered by the service as a proxy.
        qputenv("http_proxy", QByteArray::fromStdString(m_service->proxyUrl()));
        qputenv("no_proxy", "");

        // As the program starts: the settings file, the data folder, the database.
        m_program.emplace(openDatabaseForProgram(m_dir->path() / "program"));
        QCOMPARE(m_program->dataFolder, m_dir->path() / "data");
        m_override = std::make_unique<PromptsOverride>(m_prompts);

        ProgramContext context;
        context.database = &m_program->database;
        context.programDir = m_dir->path() / "program";
        context.dataFolder = m_program->dataFolder;
        context.tipsBaseAddress = m_program->hidden.tipsBaseAddress;
        context.watchClock = [this] { return m_watchNow; };
        m_window = std::make_unique<MainWindow>(std::move(context));
        m_window->resize(1100, 760);
        // The start-up sequence, started when the window was shown, loads the (empty) list.
        QSignalSpy ready(m_window.get(), &MainWindow::ready);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
        QVERIFY(!list()->isLoading());
        QCOMPARE(list()->itemModel()->rowCount(), 0);
    }

    void cleanupTestCase() {
        if (m_window) {
            m_window->close();
        }
        m_window.reset();
        m_override.reset();
        m_program.reset();
        m_service.reset();
        m_dir.reset();
    }

    void serviceSettingsThroughTheDialog() {
        DialogWatchdog watchdog;
        const std::string host = m_service->host();
        whenShown<ServiceSettingsDialog>([host](ServiceSettingsDialog* dialog) {
            dialog->hostEdit()->setText(q(host));
            dialog->userCodeEdit()->setText(QStringLiteral("demo"));
            dialog->appKeyEdit()->setText(QStringLiteral("demo-app-key"));
            dialog->accept();
        });
        control<QAction>("_MenuServiceSettings")->trigger();
        QVERIFY(!watchdog.fired());
        QCOMPARE(m_window->serviceApp().serviceHost, host);
        QCOMPARE(m_window->serviceApp().userCode, std::string("demo"));
        QVERIFY(m_prompts.calls().empty());
    }

    // 工具 → 下载设置: the dialog opens on the stored figure (the default before any), 确定 stores
    // the figure in its settings row, 取消 leaves the row as it was.
    void downloadSettingsThroughTheDialog() {
        struct Step {
            int typed;
            bool confirmed;
            int shown;       // the figure the dialog opens on
            const char* row; // the settings row afterwards
        };
        const Step steps[] = {
            {7, true, kParallelOffersDefault, "7"},
            {2, false, 7, "7"},
            {kParallelOffersMax, true, 7, "16"},
            {kParallelOffersDefault, true, 16, "4"},
        };
        for (const Step& step : steps) {
            DialogWatchdog watchdog;
            int shown = 0;
            whenShown<DownloadSettingsDialog>([&shown, step](DownloadSettingsDialog* dialog) {
                QSpinBox* box = dialog->parallelOffersBox();
                shown = box->value();
                QCOMPARE(box->minimum(), kParallelOffersMin);
                QCOMPARE(box->maximum(), kParallelOffersMax);
                box->setValue(step.typed);
                step.confirmed ? dialog->accept() : dialog->reject();
            });
            control<QAction>("_MenuDownloadSettings")->trigger();
            QVERIFY(!watchdog.fired());
            QCOMPARE(shown, step.shown);
            QCOMPARE(readParameter(m_program->database, ParamKey::ParallelOffers), std::string(step.row));
            QCOMPARE(readParallelOffers(m_program->database), std::stoi(step.row));
        }
        QVERIFY(m_prompts.calls().empty());
    }

    void createAGroupAndCheckIt() {
        m_prompts.clear();
        m_prompts.answerText(QStringLiteral("春季样品"));
        QAction* create = groups()->groupMenu()->actions().at(0);
        QCOMPARE(create->text(), QStringLiteral("新建分组"));
        create->trigger();
        QCOMPARE(m_prompts.calls().size(), std::size_t(2));
        QCOMPARE(m_prompts.calls()[0].kind, PromptKind::Text);
        QCOMPARE(m_prompts.calls()[1].icon, PromptIcon::Information);

        const std::vector<std::string> names = groups()->checks().names();
        const auto at = std::find(names.begin(), names.end(), "春季样品");
        QVERIFY(at != names.end());
        groups()->toggleName(static_cast<int>(at - names.begin()));
        QCOMPARE(groups()->checkedText(), QStringLiteral("春季样品"));
    }

    void addAddressesThroughTheAddDialog() {
        m_prompts.clear();
        DialogWatchdog watchdog;
        whenShown<AddAddressDialog>([this](AddAddressDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("搜索添加宝贝链接(URL)-春季样品"));
            // A line without an offer number is refused with the dialog left open.
            dialog->m_addresses->setPlainText(QStringLiteral("http://detail.1688.com/offer/520381720.html\n"
                                                             "http://detail.1688.com/offer/abc.html"));
            dialog->addAddresses();
            QVERIFY(dialog->isVisible());
            QCOMPARE(m_prompts.calls().size(), std::size_t(1));
            QCOMPARE(m_prompts.calls()[0].icon, PromptIcon::Warning);

            dialog->m_addresses->setPlainText(
                QStringLiteral("http://detail.1688.com/offer/520381720.html\n"
                               "https://detail.1688.com/offer/520381712.html\n"
                               "http://detail.1688.com/offer/610452301.html?spm=a1\n"
                               "http://detail.1688.com/offer/520381720.html"));
            QCOMPARE(dialog->m_statusCount->text(), QStringLiteral("共 4 项"));
            screenshot(dialog, "add-dialog.png");
            m_prompts.answerYes();
            dialog->addAddresses();
        });
        control<QToolButton>("_SearchURL")->click();
        QVERIFY(!watchdog.fired());
        QCOMPARE(m_prompts.calls().size(), std::size_t(2));
        QCOMPARE(m_prompts.calls()[1].text, QStringLiteral("是否确认添加 4 项至下载源?"));

        QTRY_VERIFY(!list()->isLoading());
        // The duplicate line is stored once; every row is in the new group, unchecked.
        QCOMPARE(listedOffers(), (std::set<std::string>{"520381712", "520381720", "610452301"}));
        for (const ItemRow& row : list()->itemModel()->rows()) {
            QCOMPARE(row.state, ItemState::NotDownloaded);
            QVERIFY(!row.checked);
            QCOMPARE(q(row.detailUrl),
                     QStringLiteral("http://detail.1688.com/offer/%1.html").arg(q(row.numIid)));
        }
    }

    void searchAShopAndAddItsOffers() {
        m_prompts.clear();
        DialogWatchdog watchdog;
        whenShown<AddAddressDialog>([this](AddAddressDialog* dialog) {
            QVERIFY(dialog->m_addresses->toPlainText().isEmpty()); // opened afresh
            dialog->m_shopAddress->setText(QStringLiteral("http://shop2.1688.com"));
            dialog->m_keyword->setText(QStringLiteral("衬衫"));
            m_prompts.answerYes(); // add the offers found
            dialog->m_searchButton->click();
        });
        control<QToolButton>("_SearchURL")->click();
        QVERIFY(!watchdog.fired());
        QCOMPARE(m_prompts.calls().size(), std::size_t(1));
        QCOMPARE(m_prompts.calls()[0].text,
                 QStringLiteral("完成搜索,共搜索到 1 个符合条件的产品.是否马上加入下载源?"));
        QVERIFY(m_service->countRequests("shop2.1688.com/page/offerlist.htm") >= 1);

        QTRY_VERIFY(!list()->isLoading());
        QCOMPARE(listedOffers(), (std::set<std::string>{"520381712", "520381720", "610452301", "610452302"}));
        // The search result brings its title and page price along.
        QVERIFY2(rowFor("610452302").title.find("衬衫") != std::string::npos,
                 rowFor("610452302").title.c_str());
        QVERIFY(!rowFor("610452302").salePrice.empty());
    }

    void downloadTheCategoryTree() {
        m_prompts.clear();
        m_prompts.answerYes();
        control<QAction>("_MenuDownloadItemcats")->trigger();
        QVERIFY(m_window->isBusy());
        QVERIFY(waitForPrompt(1));
        QVERIFY(!m_window->isBusy());
        QCOMPARE(m_prompts.calls()[1].icon, PromptIcon::Information);

        Statement st = m_program->database.prepare("select count(*) from TB_Itemcats");
        QVERIFY(st.step());
        QCOMPARE(st.int64(0), 300); // the demo tree's rows
    }

    void addAMappingThroughTheMappingWindow() {
        m_prompts.clear();
        DialogWatchdog watchdog;
        int listedAfterAdd = -1;
        whenShown<MappingListWindow>([&listedAfterAdd](MappingListWindow* window) {
            whenShown<MappingEditDialog>([](MappingEditDialog* edit) {
                // The offer's category "潮流文创周边" for women has no Taobao leaf of that name.
                edit->fromValue01()->setText(QStringLiteral("潮流文创周边"));
                edit->fromValue02()->setCurrentText(QStringLiteral("女"));
                edit->toValue()->setText(QStringLiteral("托特包"));
                edit->confirmClicked();
            });
            window->addClicked();
            listedAfterAdd = window->list()->topLevelItemCount();
            window->close();
        });
        control<QToolButton>("RzToolButton6")->click();
        QVERIFY(!watchdog.fired());
        QCOMPARE(listedAfterAdd, 1);
        QVERIFY(m_prompts.calls().empty());
    }

    void checkRowsAndRunATaobaoPackage() {
        m_prompts.clear();
        // Everything checked by the check-all box, then one row unchecked by hand.
        QTest::mouseClick(control<QCheckBox>("_Select"), Qt::LeftButton);
        QCOMPARE(list()->itemModel()->checkedCount(), 4);
        toggleCheck("520381712");
        QVERIFY(!rowFor("520381712").checked);
        QCOMPARE(list()->itemModel()->checkedCount(), 3);

        m_taobaoPackage = out(QStringLiteral("淘宝.csv"));
        control<QLineEdit>("_SaveFile")->setText(m_taobaoPackage);
        DialogWatchdog watchdog;
        m_prompts.answerYes(); // start
        m_prompts.answerNo();  // do not open the folder
        control<QAction>("_Start")->trigger();
        QVERIFY(m_window->isBusy());
        QVERIFY(QTest::qWaitFor([&] { return m_prompts.calls().size() == 2; }, 120000));
        QVERIFY(!watchdog.fired());
        QVERIFY(!m_window->isBusy());
        QCOMPARE(m_prompts.calls()[0].text,
                 QStringLiteral("是否开始下载勾选的 3 个宝贝?-生成 [淘宝助理] 数据包"));
        QCOMPARE(m_prompts.calls()[1].text, QStringLiteral("完成下载并生成数据包.现在是否要打开文件位置?"));
        screenshot(m_window.get(), "finished-run.png");

        // Row states and remarks, on screen and stored.
        for (const char* offer : {"520381720", "610452301", "610452302"}) {
            const ItemRow& row = rowFor(offer);
            QCOMPARE(row.state, ItemState::Downloaded);
            QVERIFY(!row.checked);
            QVERIFY2(row.remark.starts_with("完成-"), row.remark.c_str());
            const StoredRow kept = stored(offer);
            QCOMPARE(kept.isDownload, 1);
            QCOMPARE(kept.remark, row.remark);
        }
        QCOMPARE(rowFor("520381712").state, ItemState::NotDownloaded);
        QCOMPARE(rowFor("520381712").remark, std::string());
        QCOMPARE(stored("520381712").isDownload, 0);

        // The package: the header lines and one row per checked offer, in list order.
        const QList<QStringList> lines = test::readPackageWithPython(m_taobaoPackage);
        QCOMPARE(lines.size(), 3 + 3);
        QCOMPARE(lines[0].value(0), QStringLiteral("version 1.00"));
        QCOMPARE(lines[1].size(), 50);
        std::map<QString, QStringList> rows;
        for (qsizetype i = 3; i < lines.size(); ++i) {
            QCOMPARE(lines[i].size(), 50);
            rows[lines[i][36]] = lines[i]; // num_id
        }
        QCOMPARE(rows.size(), std::size_t(3));
        QVERIFY(rows.count(QStringLiteral("520381720")) && rows.count(QStringLiteral("610452302")));
        // The mapping put the offer into the Taobao leaf it names.
        QCOMPARE(rows[QStringLiteral("520381720")][1], QStringLiteral("50012107"));

        // Every main picture of every row lies in the folder beside the package.
        const QString pictures = out(QStringLiteral("淘宝"));
        for (const auto& [offer, row] : rows) {
            const QStringList digests = pictureDigests(row[28]);
            QVERIFY2(!digests.isEmpty(), qPrintable(offer));
            for (const QString& digest : digests) {
                QVERIFY2(QFile::exists(pictures + u'/' + digest + QStringLiteral(".tbi")),
                         qPrintable(digest));
            }
            // Description pictures point at the local copies.
            QVERIFY(row[20].contains(QStringLiteral("file://")));
        }
        QVERIFY(!filesIn(out(QStringLiteral("淘宝_DESC")), QStringLiteral("*")).isEmpty());
        QVERIFY(!QFile::exists(m_taobaoPackage + QStringLiteral(".journal")));

        QFile file(m_taobaoPackage);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_taobaoBytes = file.readAll();
    }

    void alibabaPackageIntoANewFileBesideTheFirst() {
        m_prompts.clear();
        toggleCheck("520381712");
        toggleCheck("520381720");
        QCOMPARE(list()->itemModel()->checkedCount(), 2);
        QCOMPARE(control<QLineEdit>("_SaveFile")->text(), m_taobaoPackage);

        DialogWatchdog watchdog;
        QString asked;
        whenShown<FileExistsDialog>([&asked](FileExistsDialog* dialog) {
            asked = dialog->lblCaption()->text();
            dialog->button(2)->click(); // 新文件
        });
        m_prompts.answerYes(); // start
        m_prompts.answerYes(); // the new file's confirmation
        m_prompts.answerNo();  // do not open the folder
        control<QAction>("_StartAL")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return m_prompts.calls().size() == 3; }, 120000));
        QVERIFY(!watchdog.fired());
        QCOMPARE(asked, u'"' + m_taobaoPackage + QStringLiteral("\"文件已存在,请选择要做的操作？"));
        QVERIFY(m_prompts.calls()[1].text.startsWith(QStringLiteral("再次确认,是否建立新文件：\"")));

        // The field shows the new file; the first package is untouched.
        const QString alibaba = control<QLineEdit>("_SaveFile")->text();
        QVERIFY(alibaba != m_taobaoPackage);
        QCOMPARE(QFileInfo(alibaba).absolutePath(), QFileInfo(m_taobaoPackage).absolutePath());
        // Its name says its kind.
        QVERIFY2(QFileInfo(alibaba).fileName().startsWith(QStringLiteral("阿里数据包_")),
                 qPrintable(alibaba));
        QFile first(m_taobaoPackage);
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), m_taobaoBytes);

        const QList<QStringList> lines = test::readPackageWithPython(alibaba);
        QCOMPARE(lines.size(), 3 + 2);
        QCOMPARE(lines[0].value(0),
                 QStringLiteral("appname:alizhuli;version:6.2.20.33894;loginid:b2b-velmont"));
        QCOMPARE(lines[1].size(), 25);
        QCOMPARE((std::set<QString>{lines[3][0], lines[4][0]}),
                 (std::set<QString>{QStringLiteral("520381712"), QStringLiteral("520381720")}));
        const QString pictures =
            QFileInfo(alibaba).absolutePath() + u'/' + QFileInfo(alibaba).completeBaseName();
        for (int i = 3; i < 5; ++i) {
            QCOMPARE(lines[i].size(), 25);
            for (const QString& digest : pictureDigests(lines[i][3])) {
                QVERIFY2(QFile::exists(pictures + u'/' + digest + QStringLiteral(".ali")),
                         qPrintable(digest));
            }
        }
        for (const char* offer : {"520381712", "520381720"}) {
            QCOMPARE(rowFor(offer).state, ItemState::Downloaded);
            QVERIFY(!rowFor(offer).checked);
            QCOMPARE(stored(offer).isDownload, 1);
        }
        QCOMPARE(list()->itemModel()->checkedCount(), 0);
    }

    // One offer's price rises and another is taken down at the source: the watch marks exactly
    // those rows, and the rows that changed are checked for a fresh package.
    void watchTheCopiedOffers() {
        m_prompts.clear();
        const auto offerFile = m_dir->path() / "set" / "offers" / "520381720.json";
        QFile file(QString::fromStdString(offerFile.string()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject offer = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonArray ranges = offer[QStringLiteral("priceRanges")].toArray();
        QJsonObject first = ranges[0].toObject();
        const QString before = first[QStringLiteral("convertPrice")].toString();
        first[QStringLiteral("convertPrice")] = QStringLiteral("99.00");
        ranges[0] = first;
        offer[QStringLiteral("priceRanges")] = ranges;
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(offer).toJson(QJsonDocument::Compact));
        file.close();
        std::filesystem::remove(m_dir->path() / "set" / "offers" / "610452301.json");

        DialogWatchdog watchdog;
        m_prompts.answerYes(); // spend the quota
        m_prompts.answerYes(); // check the changed rows
        control<QAction>("_MenuWatchOffers")->trigger();
        QVERIFY(
            QTest::qWaitFor([&] { return m_prompts.calls().size() == 2 && !list()->isLoading(); }, 60000));
        QVERIFY(!watchdog.fired());
        QVERIFY2(m_prompts.calls()[0].text.startsWith(QStringLiteral("将重新获取 4 个已下载宝贝的数据")),
                 qPrintable(m_prompts.calls()[0].text));
        QVERIFY2(m_prompts.calls()[1].text.startsWith(
                     QStringLiteral("复查完成: 共复查 4 个, 有变动 1 个, 已下架 1 个, 失败 0 个")),
                 qPrintable(m_prompts.calls()[1].text));

        const std::string changed = rowFor("520381720").remark;
        QVERIFY2(changed.starts_with("有变动-") &&
                     changed.ends_with(":价格 " + before.toStdString() + "→99.00"),
                 changed.c_str());
        QVERIFY2(rowFor("610452301").remark.starts_with("已下架-"), rowFor("610452301").remark.c_str());
        for (const char* same : {"520381712", "610452302"}) {
            QVERIFY2(rowFor(same).remark.starts_with("无变动-"), rowFor(same).remark.c_str());
        }
        QCOMPARE(stored("520381720").remark, changed);
        // The state column tells them apart by caption, icon, colour and tooltip; they still count
        // as downloaded, and the status bar counts them.
        ItemListModel* model = list()->itemModel();
        const auto stateCell = [&](const char* number) { return model->index(rowOf(number), 0); };
        QCOMPARE(stateCell("520381720").data().toString(), QStringLiteral("有变动"));
        QCOMPARE(stateCell("520381720").data(Qt::ToolTipRole).toString(),
                 QStringLiteral("有变动\n价格 ") + before + QStringLiteral("→99.00"));
        QCOMPARE(stateCell("610452301").data().toString(), QStringLiteral("已下架"));
        QCOMPARE(stateCell("610452301").data(Qt::ToolTipRole).toString(),
                 QStringLiteral("已下架\n宝贝不存在或已下架"));
        QCOMPARE(stateCell("520381712").data().toString(), QStringLiteral("已下载"));
        QVERIFY(rowFor("520381720").state == ItemState::Downloaded);
        QVERIFY(rowFor("610452301").state == ItemState::Downloaded);
        const auto iconKey = [&](const char* number) {
            return stateCell(number).data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        };
        QVERIFY(iconKey("520381720") != iconKey("520381712"));
        QVERIFY(iconKey("610452301") != iconKey("520381712"));
        QVERIFY(iconKey("610452301") != iconKey("520381720"));
        QVERIFY(stateCell("520381720").data(Qt::ForegroundRole) !=
                stateCell("520381712").data(Qt::ForegroundRole));
        QCOMPARE(control<QLabel>("_StatusWatch")->text(), QStringLiteral("有变动 1 项  ,  已下架 1 项"));
        // Exactly the changed row is checked now, ready for a run.
        QCOMPARE(list()->itemModel()->checkedCount(), 1);
        QVERIFY(rowFor("520381720").checked);
        screenshot(m_window.get(), "watched-list.png");
    }

    // Set to every 6 hours through 复查设置, the window watches on its own when due and asks nothing;
    // never while a watch runs; the day's units cut the next watch short and hold the one after
    // back; the message counts what was found and its click lists those rows.
    void scheduledWatchRunsByItself() {
        using namespace std::chrono;
        m_prompts.clear();
        DialogWatchdog watchdog;
        whenShown<QDialog>([](QDialog* dialog) {
            dialog->findChild<QRadioButton*>(QStringLiteral("_WatchEveryHours"))->setChecked(true);
            dialog->findChild<QSpinBox*>(QStringLiteral("_WatchHours"))->setValue(6);
            dialog->findChild<QSpinBox*>(QStringLiteral("_WatchDailyCap"))->setValue(10);
            dialog->accept();
        });
        control<QAction>("_MenuWatchSchedule")->trigger();
        QVERIFY(!watchdog.fired());
        QCOMPARE(readWatchSchedule(m_program->database).mode, WatchScheduleMode::EveryHours);
        QCOMPARE(readWatchSchedule(m_program->database).everyHours, 6);

        ScheduledWatch* watch = m_window->scheduledWatch();
        QSignalSpy watched(watch, &ScheduledWatch::watched);
        const auto lastResult = [&] { return watched.takeLast().at(0).value<WatchResult>(); };
        QCOMPARE(watch->check(), WatchDecision::Start);
        // Another watch due while this one runs does not start.
        m_watchNow += hours(6);
        QCOMPARE(watch->check(), WatchDecision::Busy);
        m_watchNow -= hours(6);
        QTRY_COMPARE_WITH_TIMEOUT(watched.count(), 1, 60000);
        QCOMPARE(watched.last().at(1).toString(), QStringLiteral("1 个宝贝有变动, 1 个已下架"));
        QCOMPARE(lastResult().checked, 4);
        QVERIFY(m_prompts.calls().empty());

        m_watchNow += hours(5) + minutes(59);
        QCOMPARE(watch->check(), WatchDecision::NotDue);
        // 5 units today: 4 are spent, so the watch due at 14:00 asks for one offer only.
        WatchSchedule schedule = readWatchSchedule(m_program->database);
        schedule.dailyCap = 5;
        storeWatchSchedule(m_program->database, schedule);
        m_watchNow += minutes(1);
        QCOMPARE(watch->check(), WatchDecision::Start);
        QTRY_COMPARE_WITH_TIMEOUT(watched.count(), 1, 60000);
        QCOMPARE(lastResult().checked, 1);
        m_watchNow += hours(6);
        QCOMPARE(watch->check(), WatchDecision::CapReached);
        QVERIFY(m_prompts.calls().empty());

        m_window->showWatchFindings();
        QTRY_VERIFY_WITH_TIMEOUT(!list()->isLoading(), 10000);
        QCOMPARE(list()->itemModel()->rowCount(), 1);
        QCOMPARE(list()->itemModel()->item(0).numIid, std::string("520381720"));

        schedule.mode = WatchScheduleMode::Off;
        storeWatchSchedule(m_program->database, schedule);
        control<QComboBox>("cmbStatus")->setCurrentText(QStringLiteral("全部"));
        list()->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!list()->isLoading(), 10000);
        QCOMPARE(list()->itemModel()->rowCount(), 4);
    }

    // F1 opens the help page shipped inside the program, pictures and all; of its links only
    // http and https reach the browser, and a browser that does not open is said so.
    void helpPageOnTheMachine() {
        m_prompts.clear();
        m_window->activateWindow();
        QTest::keyClick(m_window.get(), Qt::Key_F1);
        HelpWindow* help = m_window->findChild<HelpWindow*>();
        QVERIFY(help != nullptr);
        QTRY_VERIFY(help->isVisible());
        QTextBrowser* page = help->browser();
        QCOMPARE(page->documentTitle(), QStringLiteral("宝贝数据包助手 使用帮助"));
        for (const char* part : {"分组", "添加宝贝", "类目与映射", "价格与标题规则", "下载数据包", "复查",
                                 "在线升级", "数据存放位置"}) {
            QVERIFY2(page->toPlainText().contains(QString::fromUtf8(part)), part);
        }
        for (const char* picture : {"main-window", "add-dialog", "category-picker", "watched-list"}) {
            const QString name =
                QStringLiteral(":/help/") + QString::fromLatin1(picture) + QStringLiteral(".png");
            QVERIFY2(!QImage(name).isNull(), picture);
            QVERIFY2(page->toHtml().contains(QStringLiteral("qrc") + name), picture);
        }
        screenshot(help, "help-page.png");
        QList<QUrl> opened;
        bool opens = true;
        help->setOpener([&](const QUrl& url) {
            opened << url;
            return opens;
        });
        emit page->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
        emit page->anchorClicked(QUrl(QStringLiteral("https://www.quorlin2.example/help/")));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://www.quorlin2.example/help/"))});
        QVERIFY(m_prompts.calls().empty());
        opens = false;
        emit page->anchorClicked(QUrl(QStringLiteral("http://www.quorlin2.example/help/")));
        QCOMPARE(m_prompts.calls().size(), std::size_t{1});
        QCOMPARE(m_prompts.calls()[0].text,
                 QStringLiteral("无法打开浏览器, 请手动访问: http://www.quorlin2.example/help/"));
        help->close();
    }

    void closingKeepsTheSessionForTheNextStart() {
        const QString shown = control<QLineEdit>("_SaveFile")->text();
        QVERIFY(m_window->close());
        // The marks are stored: only the row the watch checked.
        Statement st = m_program->database.prepare("select num_iid from TB_URL where bcheck=1");
        QVERIFY(st.step());
        QCOMPARE(st.text(0), std::string("520381720"));
        QVERIFY(!st.step());
        // Each kind keeps its own package: the Alibaba run's new file did not move the Taobao one.
        QCOMPARE(q(readParameter(m_program->database, ParamKey::SaveLocation)), m_taobaoPackage);
        QCOMPARE(q(readParameter(m_program->database, ParamKey::AlibabaSaveLocation)), shown);
        QVERIFY(shown != m_taobaoPackage);
        QCOMPARE(m_prompts.unanswered(), 0);
        QCOMPARE(m_prompts.pendingAnswers(), 0);
    }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_qtest.moc"
