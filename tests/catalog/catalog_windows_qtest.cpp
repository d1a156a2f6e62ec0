/*
 * Drives the category mapping dialog, the mapping list window and the main window's category
 * commands as a user would, then checks both what they show and what the database holds. Every
 * test starts from a new program database in a temporary folder and from scripted prompts
 * installed in place of real message boxes. A test queues its answers before the action that asks
 * for them, and afterwards reads the recorded calls in order. Work that ends later, the import and
 * the service requests, is awaited through a signal spy created before the action starts.
 */
#include "base/codepage.h"
#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "catalog/category_mapping.h"
#include "catalog/service_settings.h"
#include "catalog/ui/catalog_commands.h"
#include "catalog/ui/mapping_edit_dialog.h"
#include "catalog/ui/mapping_list_window.h"
#include "category_tree_fixture.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/demo_connection.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <memory>

using namespace quorlin;

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row,
// with init and cleanup around each row, so rows share no stored mappings.
class CatalogWindowsTest : public QObject {
    Q_OBJECT

    // QUORLIN2_SCREENSHOT_DIR=folder: the dialog with the completion list open under its Taobao
    // field, as category-picker.png (the README shows it).
    static void screenshotWithPopup(MappingEditDialog& dialog, const QString& typed, const char* name) {
        // Without the variable the helper returns before touching the dialog, so an ordinary run
        // goes on with the fields as they were.
        const QString folder = qEnvironmentVariable("QUORLIN2_SCREENSHOT_DIR");
        if (folder.isEmpty()) {
            return;
        }
        // Only the Taobao name is put back at the end. The category is cleared and the gender
        // stays at 女, so a caller has to set those two again.
        const QString kept = dialog.toValue()->text();
        dialog.fromValue01()->setText(u"T恤"_qs);
        dialog.fromValue02()->setCurrentText(u"女"_qs);
        dialog.toValue()->clear();
        dialog.toValue()->setFocus();
        // The name is typed as key events because a completer opens its list for edits by the
        // user, not for setText.
        QTest::keyClicks(dialog.toValue(), typed);
        QWidget* popup = dialog.targetCompleter()->popup();
        QTRY_VERIFY(popup->isVisible());
        // The completion list is a window of its own and is missing from dialog.grab(). Its corner
        // is mapped into dialog coordinates so that it can be painted where it appears on screen.
        const QPoint at = dialog.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        // Large enough for both parts: with a dialog 300 wide and a list 320 wide starting at x =
        // 20, the picture is max(300, 340) = 340 wide.
        QImage picture(std::max(dialog.width(), at.x() + popup->width()),
                       std::max(dialog.height(), at.y() + popup->height()), QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, dialog.grab());
        painter.drawPixmap(at, popup->grab());
        painter.end();
        QVERIFY(picture.save(folder + u'/' + QLatin1String(name)));
        popup->hide();
        dialog.toValue()->setText(kept);
        dialog.fromValue01()->clear();
    }

  private slots:
    // setPrompts gets a plain pointer, so m_prompts stays the owner and must live until cleanup
    // withdraws it.
    void init() {
        m_dir = std::make_unique<test::TempDir>();
        m_db = openProgramDatabase(m_dir->path(), "test-password");
        m_prompts = std::make_unique<ScriptedPrompts>();
        setPrompts(m_prompts.get());
    }
    // Undoes init in reverse order: the prompts are withdrawn before they are destroyed, and the
    // database is let go before the folder that holds its file.
    void cleanup() {
        setPrompts(nullptr);
        m_prompts.reset();
        m_db = Database();
        m_dir.reset();
    }

    // The test stores category "a" with gender "bc" first. "ab" with "c" joins to the same "abc"
    // and is refused although both fields differ. Two spaces count as an empty category.
    void editDialogRefusesEmptyAndDuplicateCategories_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty category") << u"  "_qs << u"女"_qs << u"请输入阿里巴巴产品类别名."_qs;
        QTest::newRow("same concatenation") << u"ab"_qs << u"c"_qs << u"值:\"abc\" 已存在,请重新输入."_qs;
    }
    void editDialogRefusesEmptyAndDuplicateCategories() {
        QFETCH(QString, category);
        QFETCH(QString, gender);
        QFETCH(QString, warning);
        QVERIFY(saveMapping(m_db, 0, "a", "bc", "T恤").status == MappingSaveResult::Status::Saved);

        MappingEditDialog dialog(m_db);
        dialog.prepare(u"添加项"_qs, 0, category, gender, u"x"_qs);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The focus starts in another field, so the check further down proves that the refusal
        // moved it to the category.
        dialog.toValue()->setFocus();
        dialog.confirmClicked();

        QCOMPARE(m_prompts->calls().size(), size_t(1));
        const PromptCall& call = m_prompts->calls().front();
        QCOMPARE(call.caption, u"提示"_qs);
        QCOMPARE(call.text, warning);
        QVERIFY(call.icon == PromptIcon::Warning);
        // The dialog stays open with the texts as typed, the focus back in the first edit.
        QVERIFY(dialog.isVisible());
        // A dialog that was never closed also reports Rejected, as both are 0. It is the
        // visibility check before this one that shows it is still open.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.fromValue01()->text(), category);
        QVERIFY(dialog.fromValue01()->hasFocus());
        QCOMPARE(listMappings(m_db).size(), size_t(1));
    }

    // Enter in any field confirms; Tab from the last field reaches 确认 before 取消.
    void editDialogEnterConfirmsAndTabReachesConfirmFirst_data() {
        // The number is an index into the fields array of the test.
        QTest::addColumn<int>("field");
        QTest::newRow("category") << 0;
        QTest::newRow("gender") << 1;
        QTest::newRow("taobao name") << 2;
    }
    void editDialogEnterConfirmsAndTabReachesConfirmFirst() {
        QFETCH(int, field);
        QVERIFY(saveMapping(m_db, 0, "a", "bc", "T恤").status == MappingSaveResult::Status::Saved);
        // The id of the stored row makes this an edit, whereas the id 0 used above adds a new row.
        const qint64 id = listMappings(m_db).front().Uniqid;
        MappingEditDialog dialog(m_db);
        dialog.prepare(u"修改项"_qs, id, u"a"_qs, u"女"_qs, u"T恤"_qs);
        dialog.show();
        // Keyboard focus is only dependable in the active window, so being exposed would not be
        // enough for the Tab checks.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(dialog.fromValue01()->hasFocus());
        QTest::keyClick(dialog.fromValue01(), Qt::Key_Tab);
        QVERIFY(dialog.fromValue02()->hasFocus());
        QTest::keyClick(dialog.fromValue02(), Qt::Key_Tab);
        QVERIFY(dialog.toValue()->hasFocus());
        QTest::keyClick(dialog.toValue(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.confirmButton());
        QTest::keyClick(dialog.confirmButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.cancelButton());

        // The spaces around the name are deliberate: the prompt and the stored row must both hold
        // it trimmed.
        dialog.toValue()->setText(u" 衬衫 "_qs);
        QWidget* fields[] = {dialog.fromValue01(), dialog.fromValue02(), dialog.toValue()};
        fields[field]->setFocus();
        // Queued before the key press because the question is asked while Enter is still being
        // handled.
        m_prompts->answerYes(); // no tree yet: the name is kept when the user insists
        QTest::keyClick(fields[field], Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(m_prompts->calls().size(), size_t(1));
        QCOMPARE(m_prompts->calls()[0].text, u"尚未下载淘宝类目, 无法核对 \"衬衫\".\r\n是否仍然保存?"_qs);
        QCOMPARE(listMappings(m_db).front().ToValue, std::string("衬衫"));
        // The row was stored with "bc", so finding 女 shows that the dialog's own gender was
        // written, not just the new Taobao name.
        QCOMPARE(listMappings(m_db).front().FromValue02, std::string("女"));
    }

    // The Taobao name comes from the downloaded tree: the field completes a part of a leaf's
    // name, the leaf's path shows under it, and a name no leaf holds is refused with the dialog
    // left open as typed.
    void editDialogPicksTheCategoryFromTheTree() {
        test::storeSmallTree(m_db);
        MappingEditDialog dialog(m_db);
        dialog.prepare(u"添加项"_qs, 0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(dialog.fromValue02()->count(), 4);
        QCOMPARE(dialog.fromValue02()->itemText(3), u"中性"_qs);
        QVERIFY(!dialog.fromValue02()->isEditable());

        QCompleter* completer = dialog.targetCompleter();
        // Lower case on purpose: "t恤" has to find both leaves named "T恤".
        completer->setCompletionPrefix(u"t恤"_qs);
        QCOMPARE(completer->completionCount(), 2);
        QStringList shown;
        // setCurrentRow returns false past the last match, which ends the loop and leaves the last
        // match current.
        for (int i = 0; completer->setCurrentRow(i); ++i) {
            shown << completer->currentIndex().data().toString();
        }
        QCOMPARE(shown, QStringList({u"女装/女士精品 / T恤"_qs, u"男装 / T恤"_qs}));
        // The list shows the whole path to tell equal names apart, but picking an entry puts only
        // the leaf's name into the field.
        QCOMPARE(completer->currentCompletion(), u"T恤"_qs);
        completer->setCompletionPrefix(u"针织"_qs); // a parent's name: nothing to pick
        QCOMPARE(completer->completionCount(), 0);

        dialog.toValue()->setText(u"毛衣"_qs);
        QCOMPARE(dialog.targetPath()->text(), u"女装/女士精品 / 毛针织衫 / 毛衣"_qs);
        screenshotWithPopup(dialog, u"T"_qs, "category-picker.png");

        // All three fields are set here, so the rest of the test runs the same whether or not the
        // screenshot was taken.
        dialog.fromValue01()->setText(u"T恤"_qs);
        dialog.fromValue02()->setCurrentText(u"女"_qs);
        dialog.toValue()->setText(u"女士T恤"_qs);
        QCOMPARE(dialog.targetPath()->text(), QString());
        // With a tree stored, an unknown name gets a plain warning. The choice to save it anyway,
        // seen in the Enter test, belongs to the case without a tree.
        dialog.confirmClicked();
        QCOMPARE(m_prompts->calls().size(), size_t(1));
        QCOMPARE(m_prompts->calls()[0].text, u"淘宝类目中没有 \"女士T恤\""_qs);
        QVERIFY(m_prompts->calls()[0].icon == PromptIcon::Warning);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.toValue()->hasFocus());
        QCOMPARE(dialog.toValue()->text(), u"女士T恤"_qs);
        QVERIFY(listMappings(m_db).empty());

        // The same dialog is corrected and confirmed again. Two leaves bear this name, and that
        // does not stop it from being saved.
        dialog.toValue()->setText(u"T恤"_qs);
        dialog.confirmClicked();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(listMappings(m_db).size(), size_t(1));
    }

    // Mappings that lead to no category stand out, and the status line counts them.
    void listWindowMarksMappingsOutsideTheTree() {
        // Two of the four are leaves of the small tree. "女士T恤" is not in it, and "男装" is there
        // only as a parent, which counts as missing too.
        for (const char* target : {"T恤", "女士T恤", "毛衣", "男装"}) {
            QVERIFY(saveMapping(m_db, 0, target, "", target).status == MappingSaveResult::Status::Saved);
        }
        MappingListWindow window(m_db);
        window.show();
        auto* pane = window.statusBar()->findChild<QLabel*>();
        QCOMPARE(pane->text(), u" 共 4 项"_qs); // no tree: nothing to check against
        test::storeSmallTree(m_db);
        // The tree was stored directly in the database, so the open window has to read its rows
        // again before it can mark them.
        window.refreshRows();
        QCOMPARE(pane->text(), u" 共 4 项, 其中 2 项的淘宝类目不存在"_qs);
        QStringList marked;
        for (int i = 0; i < window.list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = window.list()->topLevelItem(i);
            // Column 2 is the Taobao category. Its tool tip and icon go together: a marked row has
            // both, any other row neither.
            if (!item->toolTip(2).isEmpty()) {
                marked << item->toolTip(2);
                QVERIFY(!item->icon(2).isNull());
            } else {
                QVERIFY(item->icon(2).isNull());
            }
        }
        QCOMPARE(marked, QStringList({u"淘宝类目中没有 \"女士T恤\""_qs, u"淘宝类目中没有 \"男装\""_qs}));
    }

    void listWindowDeletesSelectedRowsAfterTheQuestion() {
        for (const char* name : {"a", "b", "c"}) {
            QVERIFY(saveMapping(m_db, 0, name, "", "t").status == MappingSaveResult::Status::Saved);
        }
        MappingListWindow window(m_db);
        window.show();
        QCOMPARE(window.list()->topLevelItemCount(), 3);

        // Nothing is selected yet, so these two clicks give one notice each and ask no question.
        // The Yes is queued only after them, for the real deletion.
        window.modifyClicked();
        window.deleteClicked();
        window.list()->selectAll();
        m_prompts->answerYes();
        window.deleteClicked();

        const auto& calls = m_prompts->calls();
        QCOMPARE(calls.size(), size_t(3));
        QCOMPARE(calls[0].text, u"请选择要修改的项."_qs);
        QCOMPARE(calls[1].text, u"请选择要删除的项"_qs);
        QCOMPARE(calls[2].text, u"是否要删除选中的 3 个项?"_qs);
        QVERIFY(calls[2].kind == PromptKind::Question);
        QCOMPARE(window.list()->topLevelItemCount(), 0);
        QCOMPARE(window.statusBar()->findChild<QLabel*>()->text(), u" 共 0 项"_qs);
    }

    // A trailing * in the expected text means that a cause of unfixed wording follows. The title
    // line is added by the test and is not counted as an item.
    void listWindowImportsAGbkFileOffTheUiThread_data() {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstRow");
        QTest::newRow("imported") << u"连衣裙,女,连衣裙\r\nT恤,男,T恤\r\n"_qs
                                  << u"导入成功,请确认. 共 2 项"_qs << int(PromptIcon::Information) << 2
                                  << u"连衣裙"_qs;
        // The failure names its cause in Chinese; the rows before the bad line stay.
        QTest::newRow("two fields")
            << u"T恤,男,T恤\r\n裤子,男\r\n"_qs
            << u"导入失败请检查csv文件内容是否正确.\r\n其中 1 项已被导入.错误原因:*"_qs
            << int(PromptIcon::Warning) << 1 << u"T恤"_qs;
    }
    void listWindowImportsAGbkFileOffTheUiThread() {
        QFETCH(QString, lines);
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(int, rows);
        QFETCH(QString, firstRow);
        const auto file = m_dir->path() / "import.csv";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the import opens it.
        std::ofstream(file, std::ios::binary) << utf8ToGb18030("标题,性别,类目\r\n" + lines.toStdString());

        MappingListWindow window(m_db);
        window.show();
        // Answers are queued in the order of the prompts: first the file name, then the
        // confirmation.
        m_prompts->answerText(QString::fromStdString(file.string()));
        m_prompts->answerYes();
        QSignalSpy finished(&window, &MappingListWindow::importFinished);
        window.importClicked();
        // wait counts only signals that arrive while it runs. An import finished inside
        // importClicked would therefore time out here, which is how the test shows that the work
        // is done later.
        QVERIFY(finished.wait(10000));

        const auto& calls = m_prompts->calls();
        QCOMPARE(calls.size(), size_t(3));
        QVERIFY(calls[0].kind == PromptKind::OpenFile);
        QCOMPARE(calls[0].caption,
                 u"导入格式(带标题):阿里巴巴产品类别名,阿里巴巴适用性别,对应淘宝类目名称"_qs);
        QCOMPARE(calls[1].text, u"请确认是否要从文件导入数据?"_qs);
        // The * is cut off for the prefix check. The full text, * included, is one character
        // longer than the lead, so a longer message means a cause of at least two characters.
        if (text.endsWith(u'*')) { // a cause follows the lead
            QVERIFY2(calls[2].text.startsWith(text.chopped(1)) && calls[2].text.size() > text.size(),
                     qPrintable(calls[2].text));
        } else {
            QCOMPARE(calls[2].text, text);
        }
        QCOMPARE(int(calls[2].icon), icon);
        QCOMPARE(window.list()->topLevelItemCount(), rows);
        QCOMPARE(window.list()->topLevelItem(0)->text(0), firstRow);
    }

    // The main window's category commands against the demo service: the download behind the busy
    // panel, the drop-down filled from the stored tree, and the quota pane.
    void categoryCommandsDownloadAndQuota() {
        test::ServiceProcess service;
        service.start();
        // The commands receive the address of this object, so it is declared before them and
        // outlives them.
        const ServiceConnection app = test::demoConnection(service.host());
        // Stored before the download so that filling the drop-down has a preferred entry to
        // select.
        writeParameter(m_db, ParamKey::PreferredCategory, "女装/女士精品");

        QWidget window;
        auto* busy = new BusyPanel(std::make_shared<CancelFlag>(), &window);
        busy->hide();
        auto* combo = new QComboBox(&window);
        auto* pane = new QLabel(&window);
        // The panel's own cancel flag is handed over, so the panel and the commands share one
        // flag. The widgets belong to window, which is destroyed after commands.
        CatalogCommands commands({&window, &m_db, &app, busy, busy->cancelFlag(), nullptr, combo, pane});

        QSignalSpy done(&commands, &CatalogCommands::downloadFinished);
        m_prompts->answerYes();
        commands.downloadCategoryTree();
        // Busy right after the call returns: the download goes on behind the panel and ends with
        // the signal awaited below.
        QVERIFY(busy->isBusy());
        QCOMPARE(busy->captionLabel()->text(), u"下载所有商品类目中，请耐心等待...(2.20MB)"_qs);
        QVERIFY(done.wait(20000));
        QVERIFY(!busy->isBusy());
        const auto& calls = m_prompts->calls();
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls[0].text, u"是否开始下载淘宝商品类目?"_qs);
        // The end names the count stored, and the drop-down is filled at once.
        QCOMPARE(calls[1].text,
                 u"商品类目下载完成，请确认\r\n记录数:"_qs + QString::number(countCategories(m_db)));
        // Without this check an empty download would pass, since the message would match a count
        // of 0.
        QVERIFY(countCategories(m_db) > 0);
        QVERIFY(combo->count() > 0);
        QCOMPARE(combo->currentText(), u"女装/女士精品"_qs);

        QSignalSpy flow(&commands, &CatalogCommands::flowUpdated);
        commands.readQuota();
        // The placeholder appears at once, before any reply. Only the start of the final text is
        // compared, as the rest comes from the service.
        QCOMPARE(pane->text(), u"正在查询..."_qs);
        QVERIFY(flow.wait(10000));
        QVERIFY(pane->text().startsWith(u"当月淘宝API剩余流量:"_qs));
        QVERIFY(!pane->text().contains(u"script"_qs));
    }

  private:
    // Members are destroyed in reverse order, so the database also goes before its folder if
    // cleanup has not run.
    std::unique_ptr<test::TempDir> m_dir;
    Database m_db;
    std::unique_ptr<ScriptedPrompts> m_prompts;
};

// Supplies main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(CatalogWindowsTest)
#include "catalog_windows_qtest.moc"
