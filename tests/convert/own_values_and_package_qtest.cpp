// The 编辑宝贝 dialog and the package view: typed values are read as the command line reads them
// (a bad one named under the fields, the dialog kept open), the title note counts the title as the
// seller tool does and names the banned words a run takes out; the package view lists each row
// with its thumbnail or a missing mark and its problems, and 删除所选宝贝 takes the selected rows
// out of the file after a question answered No by Enter.
//
// QUORLIN2_SCREENSHOT_DIR=folder saves pictures of both as offer-override-dialog.png and
// package-view.png.

#include "base/text_files.h"
#include "base/ui/prompt_dialog.h"
#include "convert/package_files.h"
#include "convert/package_record.h"
#include "convert/ui/offer_override_dialog.h"
#include "convert/ui/package_view_dialog.h"
#include "support/temp_dir.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <filesystem>

using namespace quorlin;

namespace {

// Empty when the variable is unset; both tests then skip the block that shows the dialog and saves
// its picture.
QString screenshotFolder() {
    return qEnvironmentVariable("QUORLIN2_SCREENSHOT_DIR");
}

// Builds a record on top of the defaults. picture is a file name without its suffix: "bb" becomes
// the entry "bb:1:0:|;", and the row is reported unless bb.tbi lies in the picture folder.
// skuProps holds two SKUs, one with 20509:28314 and one with 20509:28315, which is why the SKU
// column reads 2 below.
TaobaoRecord rowOf(const std::string& offer, const std::string& title, const std::string& picture) {
    TaobaoRecord r = taobaoDefaults();
    r.title = title;
    r.cid = "162104";
    r.price = "39.90";
    r.num = "8";
    r.num_id = offer;
    r.picture = picture + ":1:0:|;";
    r.skuProps = "39.90:4::20509:28314;1627207:28320;39.90:4::20509:28315;1627207:28320;";
    return r;
}

} // namespace

class OwnValuesAndPackageTest : public QObject {
    Q_OBJECT
  private slots:
    void editDialogReadsTheValues() {
        ListingRules rules;
        QVERIFY(setListingRule(rules, "title.banned", "on").ok());
        const OfferOverride current{"520381707", "2024夏季 最好看的雪纺连衣裙", "39.00", 5};
        // The second argument is another title than the one in current: the title field has to
        // start from the stored value, not from this one.
        OfferOverrideDialog dialog("520381707", "2024夏季新款韩版修身显瘦雪纺连衣裙女中长款碎花裙子", current,
                                   rules);
        QCOMPARE(dialog.titleEdit()->text(), QStringLiteral("2024夏季 最好看的雪纺连衣裙"));
        QCOMPARE(dialog.priceEdit()->text(), QStringLiteral("39.00"));
        QCOMPARE(dialog.stockEdit()->text(), QStringLiteral("5"));
        // A Chinese character counts as two: 2024 gives 4, 夏季 gives 4, the space 1 and the nine
        // characters after it 18, together 27. The note shows the title without 最好, while the
        // field keeps what was typed.
        QCOMPARE(
            dialog.noteLabel()->text(),
            QStringLiteral("长度 27 (限 60); 含违禁词, 写入时去除: 最好\n写入为: 2024夏季 看的雪纺连衣裙"));
        if (!screenshotFolder().isEmpty()) {
            dialog.show();
            QTest::qWait(300);
            QVERIFY(dialog.grab().save(screenshotFolder() + QStringLiteral("/offer-override-dialog.png")));
        }

        struct Case {
            QString price, stock;
            QString problem; // empty: accepted
        };
        // The accepted case has to come last. QDialog keeps its result once it is accepted, so a
        // refused case after it would still read as Accepted.
        const Case cases[] = {
            {QStringLiteral("0"), QString(), QStringLiteral("自定价格: 应为大于 0 的数字, 最多两位小数: 0")},
            {QStringLiteral("12.5"), QStringLiteral("x"),
             QStringLiteral("自定库存: 应为 0 到 999999 的整数: x")},
            {QStringLiteral(" 12.5 "), QStringLiteral("7"), QString()},
        };
        for (const Case& c : cases) {
            dialog.priceEdit()->setText(c.price);
            dialog.stockEdit()->setText(c.stock);
            dialog.okButton()->click();
            QCOMPARE(dialog.result() == QDialog::Accepted, c.problem.isEmpty());
            if (!c.problem.isEmpty()) {
                QCOMPARE(dialog.problemLabel()->text(), c.problem);
            }
        }
        // The blanks around the price are trimmed and the stock is now a number; the title was not
        // touched by the cases.
        QCOMPARE(dialog.values(), (OfferOverride{"520381707", "2024夏季 最好看的雪纺连衣裙", "12.5", 7}));

        // 清除自定值 empties every field; confirmed, nothing is left.
        dialog.clearButton()->click();
        // result() is already Accepted from the loop above, so the emptied values are what shows
        // that this click was taken.
        dialog.okButton()->click();
        QVERIFY(dialog.values().empty());
    }

    void packageViewShowsAndRemovesRows() {
        test::TempDir dir;
        const std::filesystem::path package = dir / "数据包.csv";
        const std::filesystem::path pictures = pictureFolderOf(utf8FromPath(package));
        std::filesystem::create_directories(pictures);
        QImage image(120, 120, QImage::Format_RGB32);
        image.fill(QColor(230, 126, 34));
        // The temporary painter ends with this statement, so nothing is painting on the image when
        // it is saved.
        QPainter(&image).fillRect(30, 30, 60, 60, Qt::white);
        // The format is named because the suffix .tbi tells Qt nothing about it.
        QVERIFY(image.save(QString::fromStdString(utf8FromPath(pictures / "aa.tbi")), "PNG"));
        // The first row is whole, the second lacks its picture and the third has no title: two
        // rows with one problem each, as the summary below counts them.
        const TaobaoRecord rows[] = {rowOf("520381707", "雪纺连衣裙 自定", "aa"),
                                     rowOf("520381708", "纯棉T恤", "bb"), rowOf("520381709", "", "aa")};
        for (const TaobaoRecord& row : rows) {
            // An append to a file that does not exist fails, so the first row creates the package
            // and the other two are added to it.
            const PackageWriteMode mode =
                std::filesystem::exists(package) ? PackageWriteMode::Append : PackageWriteMode::Create;
            QVERIFY(writeTaobaoRow(serialiseTaobao(row), package, mode).ok());
        }

        PackageViewDialog dialog(package);
        std::vector<std::string> told;
        // Receives the offer numbers taken out; it must not be called when the question is
        // answered No, so told stays empty until then.
        dialog.setRowsRemoved([&told](const std::vector<std::string>& offers) { told = offers; });
        QTableWidget* table = dialog.table();
        QCOMPARE(table->rowCount(), 3);
        QVERIFY(!table->item(0, 0)->icon().isNull());
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("缺图"));
        QCOMPARE(table->item(1, 7)->text(), QStringLiteral("缺少图片 bb.tbi"));
        QCOMPARE(table->item(2, 7)->text(), QStringLiteral("标题为空"));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("39.90"));
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("2"));
        QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("共 3 个宝贝, 2 个有问题 (共 2 个问题)"));
        if (!screenshotFolder().isEmpty()) {
            dialog.show();
            QTest::qWait(300);
            QVERIFY(dialog.grab().save(screenshotFolder() + QStringLiteral("/package-view.png")));
        }

        ScriptedPrompts scripted;
        // Sends the dialog's questions to scripted. Declared after it, so it is destroyed first
        // and never outlives the answers it uses.
        PromptsOverride installed(scripted);
        table->selectRow(1);
        // Queued before the click, because the question is asked and answered inside click().
        scripted.answerNo();
        dialog.removeButton()->click();
        QCOMPARE(scripted.calls().back().defaultAnswer, PromptDefault::No);
        QCOMPARE(table->rowCount(), 3);
        QVERIFY(told.empty());

        table->selectRow(1);
        scripted.answerYes();
        dialog.removeButton()->click();
        QCOMPARE(told, std::vector<std::string>{"520381708"});
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("共 2 个宝贝, 1 个有问题 (共 1 个问题)"));
        // Read from the disk again: the row has to be gone from the file, not just from the table.
        QCOMPARE(readPackageView(package).rows.size(), std::size_t(2));
        // Both rows that are left name aa, so its picture has to survive the removal.
        QVERIFY(std::filesystem::exists(pictures / "aa.tbi"));
        QCOMPARE(scripted.unanswered(), 0);
    }
};

QTEST_MAIN(OwnValuesAndPackageTest)
#include "own_values_and_package_qtest.moc"
