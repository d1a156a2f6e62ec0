// The add-addresses dialog's texts and its add command, with scripted prompts.

#include "acquire/ui/add_address_dialog.h"
#include "base/ui/prompt_dialog.h"
#include "items/group_store.h"
#include "items/item_store.h"
#include "store/program_database.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QtTest>

#include <memory>
#include <utility>

using namespace quorlin;

class AddAddressDialogQTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<AddAddressDialog> dialog;
    ScriptedPrompts scripted;
    std::unique_ptr<PromptsOverride> override_;

  private slots:
    void init() {
        dir = std::make_unique<test::TempDir>();
        db = std::make_unique<Database>(openProgramDatabase(dir->path(), "qtest"));
        // A failed QVERIFY leaves init here, so the optional group id below is not dereferenced
        // when the group could not be made.
        QVERIFY(createGroup(*db, "A").changed);
        dialog = std::make_unique<AddAddressDialog>(*db);
        dialog->setTargetGroup(*findGroupId(*db, "A"));
        // Unlike the other members, this one is not rebuilt for each test, so the calls recorded
        // by the previous test have to be dropped.
        scripted.clear();
        override_ = std::make_unique<PromptsOverride>(scripted);
    }

    // Takes things down in the reverse order of init: the dialog was built on the database, and
    // the database's files lie in the temporary folder.
    void cleanup() {
        override_.reset();
        dialog.reset();
        db.reset();
        dir.reset();
    }

    void layoutAndLineCount() {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("添加单个宝贝链接(URL)"));
        QCOMPARE(dialog->size(), QSize(848, 475));
        QVERIFY(dialog->m_check->isChecked());
        QVERIFY(dialog->m_searchButton->isEnabled()); // the shop search drives it
        QCOMPARE(dialog->m_statusCount->text(), QStringLiteral("共 0 项"));
        // Blank lines do not count: the add skips them, and its question names the same count.
        const std::pair<QString, QString> counts[] = {
            {QStringLiteral("a\n\nb"), QStringLiteral("共 2 项")},
            {QStringLiteral("a\nb\n"), QStringLiteral("共 2 项")},
            {QStringLiteral("a\r\nb\r\n\r\n"), QStringLiteral("共 2 项")},
            {QStringLiteral("a\n \t \n\nb\n"), QStringLiteral("共 2 项")},
            {QStringLiteral("\n"), QStringLiteral("共 0 项")},
        };
        for (const auto& [text, expected] : counts) {
            dialog->m_addresses->setPlainText(text);
            QCOMPARE(dialog->m_statusCount->text(), expected);
        }
        QVERIFY(dialog->m_debug->isHidden());
        dialog->toggleDebug();
        QVERIFY(!dialog->m_debug->isHidden());
    }

    // Tab leaves the address box for the buttons, 添加至下载源 before 取消, and inserts nothing;
    // Ctrl+Tab is the way to type a tab there, at the cursor, the focus staying in the box.
    void tabLeavesTheAddressBox() {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        dialog->m_addresses->setFocus();
        dialog->m_addresses->setPlainText(QStringLiteral("ab"));
        QTextCursor cursor = dialog->m_addresses->textCursor();
        cursor.setPosition(1);
        dialog->m_addresses->setTextCursor(cursor);
        QTest::keyClick(dialog->m_addresses, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(dialog->m_addresses->toPlainText(), QStringLiteral("a\tb"));
        QCOMPARE(QApplication::focusWidget(), dialog->m_addresses);

        dialog->m_addresses->setPlainText(QStringLiteral("http://detail.1688.com/offer/1.html"));
        QTest::keyClick(dialog->m_addresses, Qt::Key_Tab);
        QCOMPARE(dialog->m_addresses->toPlainText(), QStringLiteral("http://detail.1688.com/offer/1.html"));
        QCOMPARE(QApplication::focusWidget(), dialog->m_check);
        QTest::keyClick(dialog->m_check, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->m_addButton);
        QTest::keyClick(dialog->m_addButton, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog->m_closeButton);
    }

    void emptyAndMalformedInput() {
        dialog->m_addresses->setPlainText(QStringLiteral("  \n "));
        dialog->addAddresses();
        // Both lines are then judged as typed. correctsConfirmsAndAdds keeps the default, checked,
        // and sees its first line rewritten.
        dialog->m_check->setChecked(false);
        dialog->m_addresses->setPlainText(
            QStringLiteral("www.1688.com/offer/1.html\nhttp://detail.1688.com/offer/2.html"));
        dialog->addAddresses();
        // Two calls for two attempts: each stopped at its warning and did not go on to the
        // confirmation, for which no answer is queued.
        QCOMPARE(scripted.calls().size(), size_t(2));
        QCOMPARE(scripted.calls()[0].caption, QStringLiteral("提示"));
        QCOMPARE(scripted.calls()[0].icon, PromptIcon::Warning);
        QCOMPARE(
            scripted.calls()[0].text,
            QStringLiteral("请输入阿里巴巴的宝贝链接地址.格式如:http://detail.1688.com/offer/数字.html\r\n"
                           "(提示:可添加多个宝贝链接地址,一行一个宝贝链接地址)"));
        QCOMPARE(scripted.calls()[1].text,
                 QStringLiteral("以下阿里巴巴宝贝链接地址格式不正确,请重新输入.格式如: "
                                "http://detail.1688.com/offer/数字.html\r\n\r\n"
                                "第 1 行:www.1688.com/offer/1.html\r\n\r\n"));
        // One malformed line holds back the whole batch; the well-formed second address is not
        // stored either.
        QCOMPARE(countRows(*db), 0);
    }

    void correctsConfirmsAndAdds() {
        dialog->m_addresses->setPlainText(QStringLiteral("https://detail.1688.com/offer/1.html?spm=1\n\n"
                                                         "http://detail.1688.com/offer/2.html,Cup,many,3.5"));
        scripted.answerNo();
        dialog->addAddresses();
        // Three lines but 2 items, as the blank line is no address.
        QCOMPARE(scripted.calls()[0].text, QStringLiteral("是否确认添加 2 项至下载源?"));
        QCOMPARE(scripted.calls()[0].icon, PromptIcon::Question);
        // The corrected text is put back into the box before the question and stays there after a
        // No. The blank line keeps its place, and the line with commas is unchanged.
        QCOMPARE(dialog->m_addresses->toPlainText(),
                 QStringLiteral("http://detail.1688.com/offer/1.html\n\n"
                                "http://detail.1688.com/offer/2.html,Cup,many,3.5"));
        QCOMPARE(countRows(*db), 0);

        scripted.answerYes();
        dialog->addAddresses();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // Progress counts lines, blank ones included, so it ends at 3/3 although the question
        // spoke of 2 items.
        QCOMPARE(dialog->m_processCaption->text(), QStringLiteral("正在添加至下载源...(3/3)"));
        const auto rows = loadItemRows(*db, {{"A"}, "", ItemStatusFilter::All});
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(QString::fromStdString(rows[1].title), QStringLiteral("Cup"));
        // "many" is not a number, so the sale count falls back to 0 and the row is still added.
        QCOMPARE(QString::fromStdString(rows[1].saleNum), QStringLiteral("0"));
    }

    // Adding addresses that are all stored already says so rather than closing silently.
    void onlyDuplicatesAreReported() {
        const QString twice =
            QStringLiteral("http://detail.1688.com/offer/7.html\nhttp://detail.1688.com/offer/8.html\n");
        scripted.answerYes();
        dialog->m_addresses->setPlainText(twice);
        dialog->addAddresses();
        QCOMPARE(scripted.calls().size(), size_t(1)); // new rows: no word after the question
        // Makes the indexes and the call count below refer to the second attempt alone.
        scripted.clear();
        scripted.answerYes();
        dialog->m_addresses->setPlainText(twice);
        dialog->addAddresses();
        QCOMPARE(scripted.calls().size(), size_t(2));
        // The question counts the addresses typed, whether or not they are stored already;
        // duplicates come out only in the message after the adding.
        QCOMPARE(scripted.calls()[0].text, QStringLiteral("是否确认添加 2 项至下载源?"));
        QCOMPARE(scripted.calls()[1].icon, PromptIcon::Information);
        QCOMPARE(scripted.calls()[1].text, QStringLiteral("0 项已添加, 2 项已存在"));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(countRows(*db), 2);
    }

    void openerNeedsACheckedGroup() {
        // -1 differs from both QDialog results, Rejected (0) and Accepted (1), so a caller can
        // tell that the dialog was not run.
        QCOMPARE(dialog->openForGroups({}), -1);
        QCOMPARE(
            scripted.calls().at(0).text,
            QStringLiteral("使用搜索添加宝贝链接地址(URL)前,请先选择组.(如果选择多组,将以第一个组为准)"));
        // openForGroups blocks until the dialog closes, so the rejection is queued beforehand and
        // fires once the event loop runs. Without it the test would hang.
        QTimer::singleShot(0, dialog.get(), [this] { dialog->reject(); });
        // Group "B" does not exist in this database; only the first name decides the title and the
        // target.
        QCOMPARE(dialog->openForGroups({"A", "B"}), int(QDialog::Rejected));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("搜索添加宝贝链接(URL)-A"));
        QVERIFY(!dialog->m_searchPanel->isHidden());
        QCOMPARE(dialog->targetGroup(), *findGroupId(*db, "A"));
    }
};

// Supplies a main with the QApplication that widgets need. The moc include has to follow because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AddAddressDialogQTest)
#include "add_address_dialog_qtest.moc"
