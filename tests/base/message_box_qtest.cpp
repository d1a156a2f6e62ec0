// The program's message box as shown on screen: long texts scroll inside a bounded area, addresses
// are never broken across lines, and the buttons answer as they say. Plus what both programs set
// up first: Qt's Chinese texts and the application icon.

#include "base/ui/message_box_dialog.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_program_setup.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>

using namespace quorlin;

namespace {

// Runs `show` (which opens a modal box) and, once the box is up, `inspect` on it; `inspect` must
// close the box.
void whileModal(const std::function<void()>& show, const std::function<void(MessageBoxDialog*)>& inspect) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<MessageBoxDialog*>(QApplication::activeModalWidget());
        QVERIFY2(box, "no message box is open");
        seen = true;
        inspect(box);
        if (box->isVisible()) {
            box->reject(); // a failed check must not leave the test waiting on the box
        }
    });
    show();
    QVERIFY(seen);
}

const QString kAddress = QStringLiteral("http://detail.1688.com/offer/数字.html");

} // namespace

class MessageBoxQTest : public QObject {
    Q_OBJECT

  private slots:
    void longTextScrollsInsideTheScreen() {
        QString text = QStringLiteral("以下阿里巴巴宝贝链接地址格式不正确,请重新输入.格式如: ") + kAddress +
                       QStringLiteral("\r\n\r\n");
        for (int i = 1; i <= 3000; ++i) {
            text += QStringLiteral("第 %1 行:www.1688.com/offer/%1.html\r\n\r\n").arg(i);
        }
        QtPrompts real;
        whileModal(
            [&] { real.warn(nullptr, QStringLiteral("提示"), text); },
            [&](MessageBoxDialog* box) {
                const QRect screen = box->screen()->availableGeometry();
                QVERIFY2(box->frameGeometry().height() <= screen.height(),
                         qPrintable(QStringLiteral("box %1 px high").arg(box->frameGeometry().height())));
                const QRect ok(box->acceptButton()->mapToGlobal(QPoint(0, 0)), box->acceptButton()->size());
                QVERIFY(screen.contains(ok));
                QCOMPARE(box->acceptButton()->text(), QStringLiteral("确定"));
                QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
                QCOMPARE(box->textLabel()->text().remove(QChar(0x2060)),
                         QStringLiteral("以下阿里巴巴宝贝链接地址格式不正确,请重新输入.格式如: ") + kAddress);
                QVERIFY(box->detail());
                QVERIFY(box->detail()->height() <= screen.height() / 2);
                QCOMPARE(box->detail()->blockCount(), 3000); // one entry a line, all there
                QCOMPARE(box->detail()->document()->lastBlock().text(),
                         QStringLiteral("第 3000 行:www.1688.com/offer/3000.html"));
                box->acceptButton()->click();
            });
    }

    void splitKeepsShortTextsWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lead");
        QTest::addColumn<int>("detailLines");
        QTest::newRow("short") << QStringLiteral("新建组完成,请确认.") << QStringLiteral("新建组完成,请确认.")
                               << 0;
        QTest::newRow("two paragraphs that fit")
            << QStringLiteral("是否要删除所选组:\"A\"\r\n\r\n注意:删除组将会删除该组下所有人员,是否继续?")
            << QStringLiteral("是否要删除所选组:\"A\"\n\n注意:删除组将会删除该组下所有人员,是否继续?") << 0;
        QTest::newRow("many lines") << QStringLiteral("标题\n\n") + QStringLiteral("x\n").repeated(40)
                                    << QStringLiteral("标题") << 40;
        QTest::newRow("one huge paragraph") << QStringLiteral("错").repeated(2000) << QString() << 1;
    }

    void splitKeepsShortTextsWhole() {
        QFETCH(QString, text);
        QFETCH(QString, lead);
        QFETCH(int, detailLines);
        const MessageBoxDialog::Parts parts = MessageBoxDialog::split(text);
        QCOMPARE(parts.lead, lead);
        QCOMPARE(parts.detail.isEmpty() ? 0 : static_cast<int>(parts.detail.count(QLatin1Char('\n'))) + 1,
                 detailLines);
    }

    // Between Chinese characters a line may break anywhere, and inside an address after "/";
    // the box must not cut an address in two.
    void addressesAreNeverBroken() {
        const QString text = QStringLiteral("请输入阿里巴巴的宝贝链接地址.格式如:") + kAddress +
                             QStringLiteral("(提示:可添加多个宝贝链接地址,一行一个宝贝链接地址)");
        const QString shown = MessageBoxDialog::keepAddressesWhole(text);
        QCOMPARE(QString(shown).remove(QChar(0x2060)), text);
        QFont font;
        font.setPixelSize(12);
        // Line starts of `laidOut` at `width`, and whether one falls inside the address.
        const auto breaksInsideAddress = [&font](const QString& laidOut, int width) {
            // The address runs from its "h" to its last "l", joiners or not.
            const qsizetype start = laidOut.indexOf(QLatin1Char('h'));
            const qsizetype end = laidOut.lastIndexOf(QLatin1Char('l')) + 1;
            QTextLayout layout(laidOut, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            bool inside = false;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                inside |= line.textStart() > start && line.textStart() < end;
            }
            layout.endLayout();
            return inside;
        };
        // Every width that holds the address and the characters glued to it ("如:" before, "(提"
        // after) on one line, as the box's text width does.
        const int addressWidth = QFontMetrics(font).horizontalAdvance(kAddress);
        bool plainBreaks = false;
        for (int extra = 60; extra < 300; extra += 7) {
            QVERIFY2(!breaksInsideAddress(shown, addressWidth + extra),
                     qPrintable(QStringLiteral("%1 + %2").arg(addressWidth).arg(extra)));
            plainBreaks |= breaksInsideAddress(text, addressWidth + extra);
        }
        QVERIFY(plainBreaks); // without the joiners the same layouts do cut it: the test sees the fault
    }

    void questionAnswersYesOnlyForYes() {
        QtPrompts qt;
        Prompts& real = qt;
        bool answer = true;
        whileModal(
            [&] { answer = real.question(nullptr, QStringLiteral("提示"), QStringLiteral("是否继续?")); },
            [](MessageBoxDialog* box) {
                QCOMPARE(box->acceptButton()->text(), QStringLiteral("是(&Y)"));
                QCOMPARE(box->rejectButton()->text(), QStringLiteral("否(&N)"));
                QVERIFY(!box->detail());
                QTest::keyClick(box, Qt::Key_Escape);
            });
        QVERIFY(!answer);
        whileModal(
            [&] { answer = real.question(nullptr, QStringLiteral("提示"), QStringLiteral("是否继续?")); },
            [](MessageBoxDialog* box) { box->acceptButton()->click(); });
        QVERIFY(answer);
    }

    // The keys of a standard message box: a button's letter without Alt, Enter for the default
    // button (or the focused one) and Esc for the cancel one.
    void keysAnswerAsInStandardBoxes_data() {
        QTest::addColumn<bool>("yesNo");
        QTest::addColumn<bool>("focusNo");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("result"); // -1: the box stays open
        const int none = Qt::NoModifier;
        const int open = -1;
        QTest::newRow("Y") << true << false << int(Qt::Key_Y) << none << int(QDialog::Accepted);
        QTest::newRow("shift+Y") << true << false << int(Qt::Key_Y) << int(Qt::ShiftModifier)
                                 << int(QDialog::Accepted);
        QTest::newRow("N") << true << false << int(Qt::Key_N) << none << int(QDialog::Rejected);
        QTest::newRow("Y with 否 focused")
            << true << true << int(Qt::Key_Y) << none << int(QDialog::Accepted);
        QTest::newRow("Enter") << true << false << int(Qt::Key_Return) << none << int(QDialog::Accepted);
        QTest::newRow("keypad Enter")
            << true << false << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << int(QDialog::Accepted);
        QTest::newRow("Enter on 否") << true << true << int(Qt::Key_Return) << none << int(QDialog::Rejected);
        QTest::newRow("Esc") << true << false << int(Qt::Key_Escape) << none << int(QDialog::Rejected);
        QTest::newRow("ctrl+Y") << true << false << int(Qt::Key_Y) << int(Qt::ControlModifier) << open;
        QTest::newRow("another letter") << true << false << int(Qt::Key_X) << none << open;
        QTest::newRow("OK: Enter") << false << false << int(Qt::Key_Return) << none << int(QDialog::Accepted);
        QTest::newRow("OK: Esc") << false << false << int(Qt::Key_Escape) << none << int(QDialog::Rejected);
        QTest::newRow("OK: Y") << false << false << int(Qt::Key_Y) << none << open;
    }

    void keysAnswerAsInStandardBoxes() {
        QFETCH(bool, yesNo);
        QFETCH(bool, focusNo);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, result);
        MessageBoxDialog box(nullptr, QStringLiteral("提示"), QStringLiteral("是否继续?"),
                             PromptIcon::Question,
                             yesNo ? MessageBoxDialog::Buttons::YesNo : MessageBoxDialog::Buttons::Ok);
        QSignalSpy finished(&box, &QDialog::finished);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QPushButton* focused = focusNo ? box.rejectButton() : box.acceptButton();
        focused->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        QTest::keyClick(focused, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
        if (result == -1) {
            QVERIFY(box.isVisible());
            QCOMPARE(finished.count(), 0);
        } else {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.at(0).at(0).toInt(), result);
        }
    }

    // A question with a third button: each button and key gives its own answer, the third one
    // after No, Yes still the default.
    void questionWithExtraAnswersByItsButton_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<PromptAnswer>("expected");
        QTest::newRow("click the third") << QStringLiteral("click-extra") << PromptAnswer::Extra;
        QTest::newRow("its letter V") << QStringLiteral("V") << PromptAnswer::Extra;
        QTest::newRow("Y") << QStringLiteral("Y") << PromptAnswer::Yes;
        QTest::newRow("Enter") << QStringLiteral("Enter") << PromptAnswer::Yes;
        QTest::newRow("N") << QStringLiteral("N") << PromptAnswer::No;
        QTest::newRow("Esc") << QStringLiteral("Esc") << PromptAnswer::No;
    }
    void questionWithExtraAnswersByItsButton() {
        QFETCH(QString, way);
        QFETCH(PromptAnswer, expected);
        QtPrompts qt;
        Prompts& real = qt;
        std::optional<PromptAnswer> answer;
        whileModal(
            [&] {
                answer = real.questionWithExtra(nullptr, QStringLiteral("提示"), QStringLiteral("完成."),
                                                QStringLiteral("查看数据包(&V)"), PromptIcon::Information);
            },
            [&](MessageBoxDialog* box) {
                QPushButton* extra = box->extraButton();
                QVERIFY(extra);
                QCOMPARE(extra->text(), QStringLiteral("查看数据包(&V)"));
                QVERIFY(box->acceptButton()->isDefault());
                QVERIFY(!extra->isDefault());
                QWidget* target = box->focusWidget() ? box->focusWidget() : box;
                if (way == QStringLiteral("click-extra")) {
                    extra->click();
                } else if (way == QStringLiteral("Enter")) {
                    QTest::keyClick(target, Qt::Key_Return);
                } else if (way == QStringLiteral("Esc")) {
                    QTest::keyClick(target, Qt::Key_Escape);
                } else {
                    QTest::keyClick(target, static_cast<Qt::Key>(way.at(0).unicode()));
                }
            });
        QCOMPARE(answer, std::optional<PromptAnswer>(expected));
    }

    // Enter presses the default button: Yes unless the question asks for No (deleting groups).
    void enterAnswersTheDefaultButton_data() {
        QTest::addColumn<PromptDefault>("defaultAnswer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << PromptDefault::Yes << true;
        QTest::newRow("no") << PromptDefault::No << false;
    }
    void enterAnswersTheDefaultButton() {
        QFETCH(PromptDefault, defaultAnswer);
        QFETCH(bool, expected);
        QtPrompts qt;
        Prompts& real = qt;
        bool answer = !expected;
        whileModal(
            [&] {
                answer = real.question(nullptr, QStringLiteral("提示"), QStringLiteral("是否继续?"),
                                       PromptIcon::Warning, defaultAnswer);
            },
            [&](MessageBoxDialog* box) {
                QPushButton* chosen = expected ? box->acceptButton() : box->rejectButton();
                QPushButton* other = expected ? box->rejectButton() : box->acceptButton();
                QVERIFY(chosen->isDefault());
                QVERIFY(!other->isDefault());
                // A focused Yes would take Enter itself, whatever the default.
                QVERIFY(box->focusWidget() != other);
                QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
            });
        QCOMPARE(answer, expected);
    }

    // Qt's own dialogs speak Chinese once the translation is installed.
    void qtStandardTextsAreChinese() {
        QDialogButtonBox before(QDialogButtonBox::Cancel);
        QVERIFY(!before.button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("取消")));
        QVERIFY(installQtChineseTranslation());
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QMessageBox box(QMessageBox::Question, QStringLiteral("在线升级"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No);
        QVERIFY(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
        QVERIFY(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));
    }

    void programIconIsTheBundledSvg() {
        const QIcon icon = programIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(32, 32).toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        // The orange tile of the icon, drawn from the SVG (or, on Windows, from its PNG renderings).
        const QColor centre = image.pixelColor(4, 16);
        QVERIFY2(centre.red() > 200 && centre.blue() < 100, qPrintable(centre.name()));
    }
};

QTEST_MAIN(MessageBoxQTest)
#include "message_box_qtest.moc"
