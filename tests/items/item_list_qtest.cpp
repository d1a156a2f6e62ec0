// The item list, the group filter and their commands on a real database, with scripted prompts.

#include "base/codepage.h"
#include "base/ui/busy_panel.h"
#include "base/ui/prompt_dialog.h"
#include "items/group_store.h"
#include "items/offer_overrides.h"
#include "items/ui/group_filter_widget.h"
#include "items/ui/item_list_view.h"
#include "items/ui/sort_arrow_header.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOption>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

using namespace quorlin;

// Each test works on a database, window and list of its own, made by init and taken down by
// cleanup. Rows are loaded either with refreshRows, which returns while a reading thread still
// works and needs QTRY_ checks, or with refreshRowsNow, which returns with the rows in place. The
// list's columns are 0 state and check box, 1 address, 2 title, 3 sales, 4 price, 5 offer number,
// 6 remark.
class ItemListQTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<QWidget> window;
    // view and busy are children of window and are deleted with it; they are set again by init and
    // must not be used after window is reset.
    ItemListView* view = nullptr;
    BusyPanel* busy = nullptr;
    // Lives as long as the test object, so init has to clear what the test before left in it.
    ScriptedPrompts scripted;
    std::unique_ptr<PromptsOverride> override_;

    std::int64_t addRow(std::int64_t group, const std::string& number, const std::string& title,
                        const std::string& sales = "0", int downloaded = 0) {
        Statement st =
            db->prepare("insert into TB_URL(tag,uGroup,num_iid,detail_url,title,SaleNum,IsDownload) "
                        "values(0,?,?,?,?,?,?)");
        st.bind(1, group)
            .bind(2, number)
            .bind(3, "http://detail.1688.com/offer/" + number + ".html")
            .bind(4, title)
            .bind(5, sales)
            .bind(6, downloaded)
            .run();
        return db->lastInsertId();
    }

    // Replaces the selection by these rows. The current row is not moved, since select() leaves it
    // alone; tests that depend on it set it themselves.
    void selectRows(std::initializer_list<int> rows) {
        view->clearSelection();
        for (int row : rows) {
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The texts of one column from top to bottom as displayed, so after a sort they come in the
    // sorted order.
    QStringList column(int c) const {
        QStringList values;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            values << view->model()->index(r, c).data().toString();
        }
        return values;
    }

  private slots:
    // Qt Test runs this before each test function, and before each data row of a test that has
    // them. Groups A and B get two rows each, and the fifth row belongs to group 999, which does
    // not exist: it is counted in the total but not listed, so a full load shows 4 of 5.
    void init() {
        dir = std::make_unique<test::TempDir>();
        db = std::make_unique<Database>(openProgramDatabase(dir->path(), "qtest"));
        QVERIFY(createGroup(*db, "A").changed);
        QVERIFY(createGroup(*db, "B").changed);
        const auto a = *findGroupId(*db, "A");
        const auto b = *findGroupId(*db, "B");
        addRow(a, "1", "Cup, red", "9");
        addRow(a, "2", "plate", "100", 1);
        addRow(b, "3", "Bowl", "10");
        addRow(b, "4", "fork", "2.5");
        addRow(999, "5", "orphan", "1");
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        view = new ItemListView(window.get());
        view->resize(880, 500);
        busy = new BusyPanel(std::make_shared<CancelFlag>(), window.get());
        // Hidden to begin with, so that a test which finds it visible knows the load showed it.
        busy->hide();
        view->setDatabase(db.get());
        view->setBusyPanel(busy, nullptr);
        scripted.clear();
        override_ = std::make_unique<PromptsOverride>(scripted);
    }

    // Runs after each test, a failed one too. The order follows who uses what: the prompts go back
    // first, then the window with the list, then the database the list points to, and last the
    // folder that holds the database file.
    void cleanup() {
        override_.reset();
        window.reset();
        db.reset();
        dir.reset();
    }

    void loadsColumnsTotalsAndColours() {
        // Set up before the load starts, so the signal at its end cannot be missed.
        QSignalSpy totals(view, &ItemListView::totalsChanged);
        view->refreshRows({});
        // refreshRows has returned but the rows are still to come; the next line runs the event
        // loop until they are there.
        QVERIFY(view->isLoading());
        QTRY_VERIFY(!view->isLoading());
        QCOMPARE(totals.count(), 1);
        QCOMPARE(totals.at(0).at(0).toString(), QStringLiteral(" 共 5 项  ,  当前显示4 项"));
        QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("宝贝链接地址(URL)"));
        // The number column is one pixel wide rather than hidden; its text can still be read from
        // the model, as the check of row 1 below does.
        QCOMPARE(view->columnWidth(5), 1);
        const QModelIndex first = view->model()->index(1, 0);
        QCOMPARE(first.data().toString(), QStringLiteral("已下载"));
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(view->model()->index(1, 5).data().toString(), QStringLiteral("2"));
        // Two background colours take turns: row 0 has the first and row 3 the second.
        QCOMPARE(view->model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(240, 255, 240));
        QCOMPARE(view->model()->index(3, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(240, 255, 255));
        QVERIFY(!view->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(busy->isHidden());
    }

    // A keyword load reads the table once: no count of the matching rows beside the list
    // statement (it cost as much as the load). The totals take the rows listed from the list and
    // the rows of the partition from a count without the filter.
    void aKeywordLoadScansWithTheFilterOnce() {
        // Collects the SQL text of the statements that start on this connection while the load
        // runs. sqlite3_trace_v2 takes a plain C function, so the lambda captures nothing and gets
        // the vector through the context pointer.
        std::vector<std::string> statements;
        sqlite3_trace_v2(
            db->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* context, void*, void* sql) {
                static_cast<std::vector<std::string>*>(context)->push_back(static_cast<const char*>(sql));
                return 0;
            },
            &statements);
        QSignalSpy totals(view, &ItemListView::totalsChanged);
        ItemFilter filter;
        // Found inside "plate" and in no other title.
        filter.keyword = "ate";
        view->refreshRows(filter);
        QTRY_VERIFY(!view->isLoading());
        // A mask of 0 switches the trace off. This has to happen before statements goes out of
        // scope, or later SQL would be written into a dead vector.
        sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
        QCOMPARE(column(2), QStringList{QStringLiteral("plate")});
        QCOMPARE(totals.count(), 1);
        QCOMPARE(totals.at(0).at(0).toString(), QStringLiteral(" 共 5 项  ,  当前显示1 项"));
        // The keyword reaches the SQL as a like condition, so each scan with the filter shows up
        // as one statement with that word. The search is case-sensitive and depends on the
        // lower-case spelling.
        const auto withFilter =
            std::count_if(statements.begin(), statements.end(),
                          [](const std::string& sql) { return sql.find("like") != std::string::npos; });
        QCOMPARE(withFilter, 1);
    }

    void cancelKeepsThePartialList() {
        // One transaction for the 5000 inserts; without it each insert would be committed on its
        // own, which is far slower. It is committed before the load begins.
        Transaction tx(*db);
        for (int i = 0; i < 5000; ++i) {
            addRow(*findGroupId(*db, "A"), std::to_string(100 + i), "x");
        }
        tx.commit();
        view->refreshRows({});
        QVERIFY(!busy->isHidden());
        // Clicked at once: the reading thread can read the 5000 rows before the event loop's next
        // turn, and a cancel then would find nothing left to cancel.
        busy->cancelButton()->click();
        QTRY_VERIFY(!view->isLoading());
        // 5000 new rows and the 4 listed from init make 5004; a cancelled load has to end with
        // fewer.
        QVERIFY(view->model()->rowCount() < 5004);
        // The total must name the rows that did arrive, however many that is in a given run, so
        // the expected text is built from the row count.
        QVERIFY(view->totalsText().endsWith(
            QStringLiteral("当前显示") + QString::number(view->model()->rowCount()) + QStringLiteral(" 项")));
        // After a cancel the next reload reads everything again.
        view->refreshRowsNow({});
        QCOMPARE(view->model()->rowCount(), 5004);
    }

    // A load writes its rows over the rows of the load before: every field must come from the
    // table again, in larger and smaller loads than the one before, across the reading's chunks.
    void loadsWriteEveryFieldOverTheRowsTheyReuse() {
        // Joins the fields of a row into one text, so that a single comparison covers them. Both
        // the mark and its stored copy are included: a stale stored copy would not be visible in
        // the list but would mislead the next save of the marks.
        const auto fields = [](const ItemRow& r) {
            return std::to_string(r.uniqid) + '|' + r.detailUrl + '|' + r.title + '|' + r.saleNum + '|' +
                   r.salePrice + '|' + r.numIid + '|' + r.remark + '|' + itemStateCaption(r.state) + '|' +
                   std::to_string(r.checked) + std::to_string(r.storedChecked);
        };
        const auto listed = [&] {
            std::vector<std::string> rows;
            for (const ItemRow& row : view->itemModel()->rows()) {
                rows.push_back(fields(row));
            }
            return rows;
        };
        // The reference: loadItemRows fills a fresh vector, so nothing from an earlier load can be
        // left in it.
        const auto stored = [&](const ItemFilter& filter) {
            std::vector<std::string> rows;
            for (const ItemRow& row : loadItemRows(*db, filter)) {
                rows.push_back(fields(row));
            }
            return rows;
        };
        view->refreshRowsNow({});
        // Gives one row that is already loaded new values in many fields at once, so that a field
        // which is not read again shows up as a difference.
        db->exec("update TB_URL set title='changed', remark='完成-x', IsDownload=1, bcheck=1, SaleNum=7, "
                 "SalePrice=1.5 where num_iid='2'");
        {
            Transaction tx(*db);
            for (int i = 0; i < 1500; ++i) {
                // Odd numbers go to A and even ones to B, 750 each; every third row counts as
                // downloaded, so neighbouring rows differ in state as well.
                addRow(*findGroupId(*db, i % 2 ? "A" : "B"), std::to_string(100 + i),
                       "more " + std::to_string(i), std::to_string(i), i % 3 == 0);
            }
            tx.commit();
        }
        ItemFilter tenth;
        // Matches the numbers that begin with 1: 1, 10 to 19, 100 to 199 and 1000 to 1499, which
        // is 611 rows.
        tenth.keyword = "more 1";
        ItemFilter groupB;
        groupB.groups = {"B"};
        // The loads hold 1504, 611, 1504, 752 and 1504 rows, so the list shrinks and grows by
        // turns and a value left over from a longer load would be seen.
        for (const ItemFilter& filter : {ItemFilter{}, tenth, ItemFilter{}, groupB, ItemFilter{}}) {
            view->refreshRowsNow(filter);
            QVERIFY(listed() == stored(filter));
        }
    }

    void sortDirectionFlipsOnEveryClick() {
        view->refreshRowsNow({});
        // The first sort of a fresh list is descending. Sales compare as numbers: as text, "9"
        // would come before "100".
        view->itemModel()->sortColumn(3);
        QCOMPARE(column(3), (QStringList{QStringLiteral("100"), QStringLiteral("10"), QStringLiteral("9"),
                                         QStringLiteral("2.5")}));
        view->itemModel()->sortColumn(2); // the next click sorts ascending, whatever the column
        QCOMPARE(column(2), (QStringList{QStringLiteral("Bowl"), QStringLiteral("Cup, red"),
                                         QStringLiteral("fork"), QStringLiteral("plate")}));
        QCOMPARE(view->model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(240, 255, 240));
    }

    // The sort reorders the list, not the rows: the current row and the selection stay on their
    // rows, and a change by key (a run's, a watch's) reaches the row wherever the sort put it.
    void sortKeepsTheSelectionAndChangesByKeyOnTheirRows() {
        view->refreshRowsNow({});
        const auto titleAt = [this](int row) { return view->model()->index(row, 2).data().toString(); };
        // Returns -1 when no row has the title. The row number is good until the next sort, so it
        // is looked up again after each one.
        const auto rowOfTitle = [this](const QString& title) {
            return static_cast<int>(column(2).indexOf(title));
        };
        selectRows({rowOfTitle(QStringLiteral("plate")), rowOfTitle(QStringLiteral("fork"))});
        // NoUpdate moves the current row to Bowl without touching the two selected rows, so the
        // test can follow both separately.
        view->selectionModel()->setCurrentIndex(view->model()->index(rowOfTitle(QStringLiteral("Bowl")), 2),
                                                QItemSelectionModel::NoUpdate);
        // The direction flips with each call, so the three sorts run descending, ascending,
        // descending.
        for (const int column : {3, 2, 4}) {
            view->itemModel()->sortColumn(column);
            QStringList selected;
            for (const int row : view->selectedRowNumbers()) {
                selected << titleAt(row);
            }
            // The rows are collected by their place in the list, which changes with the sort;
            // putting the titles in order leaves only the question of which rows are selected.
            selected.sort();
            QCOMPARE(selected, (QStringList{QStringLiteral("fork"), QStringLiteral("plate")}));
            QCOMPARE(titleAt(view->currentIndex().row()), QStringLiteral("Bowl"));
        }
        const int cup = rowOfTitle(QStringLiteral("Cup, red"));
        // The id is taken before the next sort, because the row number in cup may belong to
        // another row after it.
        const std::int64_t cupId = view->itemModel()->item(cup).uniqid;
        view->itemModel()->sortColumn(1);
        QVERIFY(view->itemModel()->setItemRemark(cupId, "完成-now"));
        QCOMPARE(view->model()->index(rowOfTitle(QStringLiteral("Cup, red")), 6).data().toString(),
                 QStringLiteral("完成-now"));
        // The look-up from id to row has to be brought up to date by the sort, or a run's change
        // would land on the wrong row.
        QCOMPARE(view->itemModel()->rowOfId(cupId), rowOfTitle(QStringLiteral("Cup, red")));
    }

    // A sort restored before the first load applies to it; a header click sorts the other way
    // round and its arrow tells the direction the rows took; a reload keeps the sort.
    // Whether the section's sort arrow, as the style paints it, has its tip at the top: the
    // painted rows of the arrow widen from the tip.
    static bool arrowPointsUp(QHeaderView* header, int section) {
        auto* arrows = qobject_cast<SortArrowHeader*>(header);
        if (arrows == nullptr) {
            // The function returns a bool, so QVERIFY, which returns without a value, cannot be
            // used here; qFatal ends the program instead.
            qFatal("the list's header paints Qt's own arrows");
        }
        QStyleOptionHeader option;
        option.rect = QRect(0, 0, 32, 32);
        // Asks the header for the arrow it would paint in this section, and the style then draws
        // it into the image below, so the check covers what the user sees and not just the stored
        // order.
        option.sortIndicator = arrows->sortArrow(section);
        option.palette = header->palette();
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        header->style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, &painter, header);
        painter.end();
        QList<int> widths;
        for (int y = 0; y < image.height(); ++y) {
            int painted = 0;
            for (int x = 0; x < image.width(); ++x) {
                // Pixels the style painted only in part count as well, since the image starts out
                // fully transparent.
                painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
            if (painted > 0) {
                widths << painted;
            }
        }
        // Fewer than two painted lines, or a first and last line of equal width, would not tell
        // which end is the tip.
        if (widths.size() < 2 || widths.front() == widths.back()) {
            qFatal("no arrow painted");
        }
        // Line widths of 1, 3, 5 from the top mean the tip is up; 5, 3, 1 mean it is down.
        return widths.front() < widths.back();
    }

    void headerSortShowsItsArrowAndOutlivesReloads() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QHeaderView* header = view->horizontalHeader();
        // -1 is Qt's value for no section: a list that was never sorted shows no arrow.
        QCOMPARE(header->sortIndicatorSection(), -1);
        // The remarks take the free width: the rows' colours reach the right edge.
        window->resize(1400, 600);
        view->resize(1380, 500);
        // The last column has to end exactly at the right edge of the visible area.
        QCOMPARE(view->columnViewportPosition(6) + view->columnWidth(6), view->viewport()->width());
        // The text is the column number and the direction. There are no rows yet, so the sort has
        // to be remembered and applied by the load on the next line.
        QVERIFY(view->restoreSort(QStringLiteral("2,asc")));
        view->refreshRowsNow({});
        QCOMPARE(column(2), (QStringList{QStringLiteral("Bowl"), QStringLiteral("Cup, red"),
                                         QStringLiteral("fork"), QStringLiteral("plate")}));
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

        // Clicks the middle of a section. The event goes to the header's viewport, where Qt
        // handles the mouse for a scrolling view.
        const auto clickHeader = [header](int section) {
            const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                            header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            QTest::qWait(QApplication::doubleClickInterval() + 20); // two clicks, not a double-click
        };
        // The restored sort was ascending, so this click sorts descending although it is on
        // another column.
        clickHeader(3);
        const QStringList descending{QStringLiteral("100"), QStringLiteral("10"), QStringLiteral("9"),
                                     QStringLiteral("2.5")};
        QCOMPARE(column(3), descending);
        QCOMPARE(header->sortIndicatorSection(), 3);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(view->sortText(), QStringLiteral("3,desc"));
        QCOMPARE(arrowPointsUp(header, 3), false);
        clickHeader(3);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(arrowPointsUp(header, 3), true);
        // The third click on this column brings it back to descending, the order the reload below
        // has to keep.
        clickHeader(3);

        // 50 belongs between 100 and 10: the new row has to be sorted in, not put at the end.
        addRow(*findGroupId(*db, "A"), "6", "spoon", "50");
        view->refreshRowsNow({});
        QCOMPARE(column(3), (QStringList{QStringLiteral("100"), QStringLiteral("50"), QStringLiteral("10"),
                                         QStringLiteral("9"), QStringLiteral("2.5")}));
        QCOMPARE(header->sortIndicatorSection(), 3);
    }

    // A widths text needs seven numbers, one for each column, and a sort text a column from 0 to 6
    // with asc or desc. The refused rows each break one of these rules or give a width out of
    // range.
    void layoutTextsReadBackOrChangeNothing_data() {
        QTest::addColumn<bool>("widths");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("widths") << true << QStringLiteral("90,250,300,70,80,1,150") << true;
        QTest::newRow("too few widths") << true << QStringLiteral("90,250,300") << false;
        QTest::newRow("a zero width") << true << QStringLiteral("90,250,300,70,80,0,150") << false;
        QTest::newRow("a huge width") << true << QStringLiteral("90,250,300,70,80,99999,150") << false;
        QTest::newRow("not numbers") << true << QStringLiteral("a,b,c,d,e,f,g") << false;
        QTest::newRow("sort") << false << QStringLiteral("4,asc") << true;
        QTest::newRow("last column") << false << QStringLiteral("6,desc") << true;
        QTest::newRow("no such column") << false << QStringLiteral("7,asc") << false;
        QTest::newRow("unknown order") << false << QStringLiteral("3,up") << false;
        QTest::newRow("empty") << false << QString() << false;
    }

    void layoutTextsReadBackOrChangeNothing() {
        QFETCH(bool, widths);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        // The last column takes the free width whatever was stored for it.
        const auto fixedWidths = [this] { return view->columnWidthsText().section(QLatin1Char(','), 0, 5); };
        const QString widthsBefore = fixedWidths();
        if (widths) {
            QCOMPARE(view->restoreColumnWidths(text), accepted);
            // A refused text must leave the widths as they were, even when its first numbers are
            // good: "90,250,300" changes none of the three.
            QCOMPARE(fixedWidths(), accepted ? text.section(QLatin1Char(','), 0, 5) : widthsBefore);
        } else {
            QCOMPARE(view->restoreSort(text), accepted);
            // Each data row starts with a new list, so after a refused text there is still no
            // sort: an empty text and section -1.
            QCOMPARE(view->sortText(), accepted ? text : QString());
            QCOMPARE(view->horizontalHeader()->sortIndicatorSection(),
                     accepted ? text.section(QLatin1Char(','), 0, 0).toInt() : -1);
        }
    }

    // Display only: the row keeps the price as stored, and a price that is no number reads as it is.
    void pricesReadWithTwoDecimals_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one decimal") << QStringLiteral("12.5") << QStringLiteral("12.50");
        QTest::newRow("whole") << QStringLiteral("3") << QStringLiteral("3.00");
        // Rounded, not cut off: 7.999 is shown as 8.00.
        QTest::newRow("many decimals") << QStringLiteral("7.999") << QStringLiteral("8.00");
        QTest::newRow("words") << QStringLiteral("面议") << QStringLiteral("面议");
        QTest::newRow("empty") << QString() << QString();
    }

    void pricesReadWithTwoDecimals() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // Changes the first row of init, which is row 0 of the unsorted list read below.
        Statement st = db->prepare("update TB_URL set SalePrice=? where num_iid='1'");
        st.bind(1, stored.toStdString()).run();
        view->refreshRowsNow({});
        const QModelIndex price = view->model()->index(0, 4);
        QCOMPARE(view->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("页面价格"));
        QCOMPARE(price.data().toString(), shown);
        QCOMPARE(price.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
        // The row has to keep "7.999" although the cell shows "8.00"; otherwise the rounded price
        // could be taken for the stored one.
        QCOMPARE(QString::fromStdString(view->itemModel()->item(0).salePrice), stored);
    }

    // What a drop or a paste offers: local .txt files read whole in their encoding, web addresses,
    // plain text; other files, missing or oversized ones are passed over.
    void offeredLines_data() {
        QTest::addColumn<QStringList>("urls"); // file names in the test folder, or web addresses
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("offered");
        QTest::newRow("text") << QStringList() << QStringLiteral("offer/7\noffer/8")
                              << QStringLiteral("offer/7\noffer/8");
        QTest::newRow("a GB18030 file")
            << QStringList{QStringLiteral("a.txt")} << QString() << QStringLiteral("offer/1\r\n货号");
        // The texts of the files are joined by a line break, so the last line of a.txt and the
        // first of b.TXT stay apart. The suffix counts in either case.
        QTest::newRow("two files") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.TXT")}
                                   << QString() << QStringLiteral("offer/1\r\n货号\noffer/2\n");
        // c.csv has the wrong suffix and big.txt is too large, so only the web address is left.
        // The text sent along is ignored, because the data carries links.
        QTest::newRow("a web link among others")
            << QStringList{QStringLiteral("c.csv"), QStringLiteral("big.txt"),
                           QStringLiteral("https://detail.1688.com/offer/9.html")}
            << QStringLiteral("file names") << QStringLiteral("https://detail.1688.com/offer/9.html");
        // Links of which none can be used give an empty offer; the accompanying text does not step
        // in for them. gone.txt is never written.
        QTest::newRow("files only of other kinds")
            << QStringList{QStringLiteral("c.csv"), QStringLiteral("gone.txt")}
            << QStringLiteral("file names") << QString();
    }

    void offeredLines() {
        QFETCH(QStringList, urls);
        QFETCH(QString, text);
        QFETCH(QString, offered);
        const auto write = [this](const char* name, const std::string& bytes) {
            QFile file(QString::fromStdString((dir->path() / name).string()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        };
        // Written in GB18030, so the Chinese characters come back right only if the encoding is
        // recognised.
        write("a.txt", utf8ToGb18030("offer/1\r\n货号"));
        write("b.TXT", "offer/2\n");
        write("c.csv", "offer/3\n");
        write("big.txt", "offer/4\n");
        // One byte over the limit, the smallest size that has to be passed over. resize lengthens
        // the file without the test writing that much data.
        QVERIFY(QFile::resize(QString::fromStdString((dir->path() / "big.txt").string()),
                              ItemListView::kMaxDroppedFileBytes + 1));
        QList<QUrl> links;
        for (const QString& url : urls) {
            // A name that starts with http is taken as a web address, and any other as a file in
            // the test folder.
            links << (url.startsWith(QLatin1String("http"))
                          ? QUrl(url)
                          : QUrl::fromLocalFile(
                                QString::fromStdString((dir->path() / url.toStdString()).string())));
        }
        QMimeData mime;
        // The links are set only when there are some, so the plain text case carries no link list
        // at all.
        if (!links.isEmpty()) {
            mime.setUrls(links);
        }
        if (!text.isEmpty()) {
            mime.setText(text);
        }
        QCOMPARE(ItemListView::offeredLines(&mime), offered);
    }

    // Text dropped onto the rows, and Ctrl+V on the list, are offered to the add dialog; a drag
    // that holds nothing usable is refused at once.
    void dropAndPasteOfferTheirLines() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        view->refreshRowsNow({});
        QSignalSpy offered(view, &ItemListView::addressesOffered);
        // Drops arrive at the viewport of a scrolling view, so the events below are sent there and
        // not to the list itself.
        const QPointF at = view->viewport()->rect().center();
        QMimeData mime;
        mime.setText(QStringLiteral("offer/1\noffer/2"));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        // The signal after a drop is waited for, so the list may send it once the drop event is
        // over; the paste further down is checked directly after the key.
        QTRY_COMPARE(offered.count(), 1);
        QCOMPARE(offered.at(0).at(0).toString(), QStringLiteral("offer/1\noffer/2"));

        view->setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("offer/3"));
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(offered.count(), 2);
        QCOMPARE(offered.at(1).at(0).toString(), QStringLiteral("offer/3"));
        // Blanks and line breaks alone are nothing to offer, so the count stays at 2.
        QGuiApplication::clipboard()->setText(QStringLiteral(" \n "));
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(offered.count(), 2);

        QMimeData other;
        // The refusal has to come at the drag's entry, so that the user sees it before letting go.
        other.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir->path() / "c.csv").string()))});
        QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, &other, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &refused);
        QVERIFY(!refused.isAccepted());
    }

    // The status pane follows ticks and selection, whichever command changed them.
    void marksTextFollowsTicksAndSelection() {
        QSignalSpy marks(view, &ItemListView::marksChanged);
        view->refreshRowsNow({});
        // QTRY_COMPARE evaluates this again and again while it waits, and last() must not be
        // called on an empty list; until the first signal the expression gives an empty text.
        QTRY_COMPARE(marks.size() > 0 ? marks.last().at(0).toString() : QString(),
                     QStringLiteral("已勾选 0 项  ,  已选中 0 项"));
        selectRows({0, 2});
        QTRY_COMPARE(marks.last().at(0).toString(), QStringLiteral("已勾选 0 项  ,  已选中 2 项"));
        view->checkAllRows(true);
        QTRY_COMPARE(marks.last().at(0).toString(), QStringLiteral("已勾选 4 项  ,  已选中 2 项"));
        // Takes the ticks off the selected rows 0 and 2, which leaves two of the four; the
        // selection itself stays.
        view->checkSelectedRows(false);
        QTRY_COMPARE(marks.last().at(0).toString(), QStringLiteral("已勾选 2 项  ,  已选中 2 项"));
        // Forgets the signals so far, so that the count below is of this one command.
        marks.clear();
        view->checkAllRows(false); // a burst of changes is told once
        // Four ticks change but one signal comes, and it comes later from the event loop, hence
        // the waiting check.
        QTRY_COMPARE(marks.size(), 1);
        QCOMPARE(marks.last().at(0).toString(), QStringLiteral("已勾选 0 项  ,  已选中 2 项"));
        QCOMPARE(view->marksText(), marks.last().at(0).toString());
    }

    void checkMarksAreStoredBeforeEveryReload() {
        view->refreshRowsNow({});
        selectRows({0, 2});
        view->checkSelectedRows(true);
        // These two marks are in the list only; the test has not saved them. The reload after the
        // deletion reads the marks from the table, so they survive only if the list stores them
        // first.
        QCOMPARE(view->itemModel()->checkedCount(), 2);
        // Deleting a row reloads: the marks of the other rows must survive it.
        selectRows({1});
        scripted.answerYes();
        view->deleteSelectedRows();
        QTRY_VERIFY(!view->isLoading());
        QCOMPARE(scripted.calls().at(0).text,
                 QStringLiteral("是否要删除: http://detail.1688.com/offer/2.html"));
        QCOMPARE(view->model()->rowCount(), 3);
        QCOMPARE(view->itemModel()->checkedCount(), 2);

        // The run's single-row changes, keyed by uniqid.
        const std::int64_t id = view->itemModel()->item(0).uniqid;
        QVERIFY(view->itemModel()->setItemState(id, ItemState::Downloading));
        QVERIFY(view->itemModel()->setItemRemark(id, "正在下载中..."));
        QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("下载中"));
        QCOMPARE(view->model()->index(0, 6).data().toString(), QStringLiteral("正在下载中..."));
        QCOMPARE(view->itemModel()->firstCheckedRow(), 0);
    }

    // Only changed marks are stored; a mark the run already stored counts as stored, so that the
    // user's later change of it is not taken for "unchanged".
    void marksTheRunStoredAreStoredAgainWhenChanged() {
        view->refreshRowsNow({});
        const std::int64_t id = view->itemModel()->item(0).uniqid;
        // Reads the mark from the table, past the list. -1 stands for a row that is gone, so it
        // cannot be mistaken for an unchecked one.
        const auto stored = [this, id] {
            Statement st = db->prepare("select bcheck from TB_URL where uniqid=?");
            st.bind(1, id);
            return st.step() ? st.int64(0) : -1;
        };
        selectRows({0});
        view->checkSelectedRows(true);
        view->saveCheckMarks();
        QCOMPARE(stored(), 1);

        // The run unchecks the row in the table and then in the list.
        Statement run = db->prepare("update TB_URL set bcheck=0 where uniqid=?");
        run.bind(1, id).run();
        // Changes the mark and the list's idea of what is stored together. With the mark alone
        // changed, the list would still believe that 1 is in the table.
        QVERIFY(view->itemModel()->setItemCheckedStored(id, false));
        view->saveCheckMarks();
        QCOMPARE(stored(), 0);

        selectRows({0});
        view->checkSelectedRows(true);
        // The case this test is for: if the list still took 1 for the stored mark, checking the
        // row again would look like no change, nothing would be written, and the table would keep
        // 0.
        view->saveCheckMarks();
        QCOMPARE(stored(), 1);
    }

    void deleteAndMoveTexts() {
        view->refreshRowsNow({});
        // With nothing selected both commands show one message each and ask nothing, so an answer
        // is queued only for the third call.
        view->clearSelection();
        view->deleteSelectedRows();
        view->moveSelectedRows();
        selectRows({0, 1, 2, 3});
        scripted.answerNo();
        view->deleteSelectedRows();
        QCOMPARE(scripted.calls().size(), size_t(3));
        QCOMPARE(scripted.calls()[0].text, QStringLiteral("请选择要删除的项"));
        QCOMPARE(scripted.calls()[0].icon, PromptIcon::Warning);
        QCOMPARE(scripted.calls()[1].text, QStringLiteral("请选择要移动到组的项"));
        QCOMPARE(scripted.calls()[2].text, QStringLiteral("是否要删除选中的 4 个项?"));
        QCOMPARE(view->model()->rowCount(), 4);
    }

    // Space gives the selected rows the opposite of the current row's mark; Home, End and
    // Shift+End reach the first and last row; Del asks as the delete command does.
    void keysOnTheList() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        view->refreshRowsNow({});
        // One character for each row from top to bottom: x for checked, a dot for unchecked.
        const auto marks = [this] {
            QString out;
            for (const ItemRow& row : view->itemModel()->rows()) {
                out += row.checked ? QLatin1Char('x') : QLatin1Char('.');
            }
            return out;
        };
        view->itemModel()->setRowChecked(2, true);
        view->setCurrentIndex(view->model()->index(1, 1));
        // The current row stays on row 1, which is unchecked, while row 2 of the selection is
        // checked. Space looks at the current row alone, so both become checked instead of each
        // being flipped; the second Space clears both.
        selectRows({1, 2});
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(marks(), QStringLiteral(".xx."));
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(marks(), QStringLiteral("...."));

        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentIndex().row(), 3);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->currentIndex().row(), 0);
        // Home changes the row but stays in column 1, where the current cell was.
        QCOMPARE(view->currentIndex().column(), 1);
        // Starts from row 0, where Home left the current row, so the selection reaches over all
        // four rows.
        QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(view->selectedRowNumbers(), (std::vector<int>{0, 1, 2, 3}));

        selectRows({0, 1});
        scripted.answerNo();
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(scripted.calls().size(), size_t(1));
        QCOMPARE(scripted.calls()[0].text, QStringLiteral("是否要删除选中的 2 个项?"));
        QCOMPARE(view->model()->rowCount(), 4);
        scripted.answerYes();
        // The answer No left rows 0 and 1 selected, so the second Del asks about the same two.
        QTest::keyClick(view, Qt::Key_Delete);
        QTRY_COMPARE(view->model()->rowCount(), 2);
    }

    void copyAndExportTheSelection() {
        view->refreshRowsNow({});
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view->clearSelection();
        // With no row selected the clipboard keeps what it had.
        view->copySelectedText(1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        selectRows({0, 2, 3});
        // The argument is not a column number of the list: 1 copies the titles, which stand in
        // column 2. Lines are joined by CR LF, with none after the last.
        view->copySelectedText(1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Cup, red\r\nBowl\r\nfork"));

        const QString file = QString::fromStdString((dir->path() / "export.csv").string());
        selectRows({0, 1});
        // Answers the question for the file name; the list then writes the file and reports it in
        // a second prompt.
        scripted.answerText(file);
        view->saveSelection();
        QCOMPARE(scripted.calls().at(0).kind, PromptKind::SaveFile);
        QCOMPARE(scripted.calls().at(0).caption, QStringLiteral("另存为"));
        QVERIFY(scripted.calls().at(0).text.startsWith(QStringLiteral("urlExport")));
        QCOMPARE(scripted.calls().at(1).text, QStringLiteral("完成另存，请确认."));
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        // The fields are state, address, title, sales, price, number and remark. The remark is
        // empty here, so each line ends in a comma before its CR LF.
        QCOMPARE(QString::fromStdString(gb18030ToUtf8(bytes.toStdString())),
                 QStringLiteral("未下载,http://detail.1688.com/offer/1.html,Cup, red,9,0,1,\r\n"
                                "已下载,http://detail.1688.com/offer/2.html,plate,100,0,2,\r\n"));
        // Looks at the raw bytes as well, to make sure the file really is in GB18030.
        QVERIFY(bytes.contains(QByteArray::fromStdString(utf8ToGb18030("未下载"))));
    }

    void openPageOnlyForWebAddresses() {
        std::vector<QUrl> opened;
        // Takes the place of the real opener, so the test records the addresses and no browser is
        // started.
        view->setUrlOpener([&](const QUrl& url) { opened.push_back(url); });
        addRow(*findGroupId(*db, "A"), "x", "local");
        // addRow can only make web addresses, so the local one is put in afterwards.
        db->exec("update TB_URL set detail_url='file:///etc/passwd' where num_iid='x'");
        view->refreshRowsNow({});
        view->openSelectedPage();
        selectRows({0});
        view->openSelectedPage();
        // Rows come in the database's order: find the local address by its title.
        const QModelIndexList local =
            view->model()->match(view->model()->index(0, 2), Qt::DisplayRole, QStringLiteral("local"));
        QCOMPARE(local.size(), 1);
        selectRows({local.front().row()});
        view->openSelectedPage();
        // Three calls, one address: nothing was selected for the first, the second opened a web
        // page, and the third was refused because the address is a local file.
        QCOMPARE(opened.size(), size_t(1));
        QCOMPARE(opened[0].toString(), view->model()->index(0, 1).data().toString());
        QCOMPARE(view->popupMenu()->actions().size(), 15); // with four separators and 编辑宝贝...
    }

    // 编辑宝贝..., Enter and a double click outside the check box ask for the current row's own
    // values; a row with own values shows a mark and the values in its title's tooltip.
    void editRequestsAndOwnValuesMark() {
        addRow(*findGroupId(*db, "A"), "555", "own");
        view->refreshRowsNow({});
        const QModelIndexList own =
            view->model()->match(view->model()->index(0, 2), Qt::DisplayRole, QStringLiteral("own"));
        QCOMPARE(own.size(), 1);
        const int row = own.front().row();
        QSignalSpy asked(view, &ItemListView::ownValuesRequested);
        // Sets both the selection and the current row, since the request is about the current one.
        selectRows({row});
        view->setCurrentIndex(view->model()->index(row, 2));
        // The entry is found by its object name, so the name has to stay as it is even if the
        // caption changes.
        QAction* edit = view->popupMenu()->findChild<QAction*>(QStringLiteral("_EditOwnValues"));
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("编辑宝贝..."));
        edit->trigger();
        QTest::keyClick(view, Qt::Key_Return);
        emit view->doubleClicked(view->model()->index(row, 2));
        emit view->doubleClicked(view->model()->index(row, 0)); // the check box: no edit
        // The menu entry, Enter and the double click on the title make three; the one on column 0
        // must add none, because double clicks there belong to the check box.
        QCOMPARE(asked.size(), 3);
        for (const QList<QVariant>& call : asked) {
            QCOMPARE(call.at(0).toInt(), row);
        }

        QVERIFY(view->model()->index(row, 2).data(Qt::DecorationRole).isNull());
        // Own values belong to an offer number, here 555, not to a row. The title is left unset,
        // so the tooltip names just the price and the stock under the row's title.
        storeOfferOverride(*db, OfferOverride{"555", std::nullopt, "39.00", 5});
        view->refreshRowsNow({});
        QVERIFY(!view->model()->index(row, 2).data(Qt::DecorationRole).isNull());
        QCOMPARE(view->model()->index(row, 2).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("own\n自定价格: 39.00\n自定库存: 5"));
        // The mark and the tooltip must not change the title text itself, which the copy and
        // search commands rely on.
        QCOMPARE(view->model()->index(row, 2).data(Qt::DisplayRole).toString(), QStringLiteral("own"));
    }

    void groupFilterAndCommands() {
        GroupFilterWidget groups(window.get());
        groups.setDatabase(db.get());
        // Three things at once: "b" is matched to group B without regard to case, "gone" is
        // dropped because there is no such group, and the order of the marks is kept. The cleaned
        // text is written back.
        writeParameter(*db, ParamKey::CheckedGroups, "b,gone,A");
        groups.loadGroups();
        QCOMPARE(groups.checkedText(), QStringLiteral("B,A"));
        QCOMPARE(QString::fromStdString(readParameter(*db, ParamKey::CheckedGroups)), QStringLiteral("B,A"));
        // Counts the groups from 0, so 1 is B. The change is stored at once.
        groups.toggleName(1);
        QCOMPARE(QString::fromStdString(readParameter(*db, ParamKey::CheckedGroups)), QStringLiteral("A"));

        // Each newGroup makes two calls, the question for the name and the message after it: calls
        // 0 and 1 belong to "A", which exists, and 2 and 3 to "C".
        scripted.answerText(QStringLiteral("A"));
        groups.newGroup();
        scripted.answerText(QStringLiteral("C"));
        groups.newGroup();
        QCOMPARE(scripted.calls()[0].caption, QStringLiteral("新建组"));
        QCOMPARE(scripted.calls()[0].text, QStringLiteral("请输入新组名:"));
        QCOMPARE(scripted.calls()[1].text, QStringLiteral("\"A\"该组已存在,请重新输入组名."));
        QCOMPARE(scripted.calls()[3].text, QStringLiteral("新建组完成,请确认."));
        QCOMPARE(groups.checkedText(), QString()); // the new item list comes unchecked
        // Creating a group clears the marks on the screen but does not write the parameter, which
        // still holds A.
        QCOMPARE(QString::fromStdString(readParameter(*db, ParamKey::CheckedGroups)), QStringLiteral("A"));

        scripted.clear();
        groups.renameGroup();
        QCOMPARE(scripted.calls()[0].text, QStringLiteral("请选择组.(如果选择多组,将以第一个组为准)"));
        // C is marked before A, and the first mark decides which group is renamed, so the order of
        // these two calls matters.
        groups.toggleName(2);
        groups.toggleName(0);
        scripted.answerText(QStringLiteral("C2"));
        groups.renameGroup();
        QCOMPARE(scripted.calls()[1].caption, QStringLiteral("修改组名:\"C\""));
        QCOMPARE(scripted.calls()[1].initial, QStringLiteral("C"));
        QCOMPARE(scripted.calls()[2].text, QStringLiteral("修改组名完成,请确认."));
        // The renamed group keeps its check mark and its place among the marks.
        QCOMPARE(groups.checkedText(), QStringLiteral("C2,A"));
        QCOMPARE(QString::fromStdString(readParameter(*db, ParamKey::CheckedGroups)), QStringLiteral("C2,A"));

        scripted.clear();
        groups.uncheckAll();
        groups.toggleName(0);
        groups.toggleName(1);
        QCOMPARE(groups.checkedText(), QStringLiteral("A,B"));
        QSignalSpy deleted(&groups, &GroupFilterWidget::rowsDeleted);
        scripted.answerYes();
        groups.deleteGroup();
        // Both groups go with one question, which names the 4 rows that init put into them and has
        // No as its default.
        QCOMPARE(scripted.calls()[0].text,
                 QStringLiteral(
                     "是否要删除所选组:\"A,B\"\r\n\r\n注意:删除组将会删除该组下所有 4 个宝贝,是否继续?"));
        QCOMPARE(scripted.calls()[0].icon, PromptIcon::Warning);
        QCOMPARE(scripted.calls()[0].defaultAnswer, PromptDefault::No);
        QCOMPARE(scripted.calls()[1].text, QStringLiteral("删除组完成,请确认."));
        QCOMPARE(deleted.count(), 1);
        // C2 is the group that is left.
        QCOMPARE(groups.checks().names().size(), size_t(1));
        // The remaining row is the one in group 999, which belongs to neither deleted group.
        QCOMPARE(countRows(*db), 1);
    }

    // The pop-up may open over the combo box, so the release of the opening click can land on
    // "全选": only a click that starts and ends on one entry changes a check mark.
    void groupDropDownCountsWholeClicksOnly() {
        auto* groups = new GroupFilterWidget(window.get());
        groups->setDatabase(db.get());
        groups->setGeometry(10, 10, 200, 24);
        groups->setEnabled(true);
        groups->loadGroups();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSignalSpy changes(groups, &GroupFilterWidget::checkedChanged);

        // The press opens the list and its release is sent to the list below, as happens when the
        // pop-up opens under the mouse.
        QTest::mousePress(groups, Qt::LeftButton, {}, QPoint(100, 12)); // opens the list
        QTRY_VERIFY(groups->view()->isVisible());
        QWidget* list = groups->view()->viewport();
        // The middle of an entry in viewport coordinates. Entry 0 is "全选", entry 1 clears the
        // marks, and the groups follow from 2, so A is 2 and B is 3.
        const auto centre = [&](int row) {
            return groups->view()->visualRect(groups->model()->index(row, 0)).center();
        };
        QTest::mouseRelease(list, Qt::LeftButton, {}, centre(0)); // the opening click ends on "全选"
        QCOMPARE(groups->checkedText(), QString());
        QCOMPARE(changes.count(), 0);
        QVERIFY(groups->view()->isVisible());

        // A press on one entry and a release on another is no click on either, so neither group is
        // marked.
        QTest::mousePress(list, Qt::LeftButton, {}, centre(2)); // starts on A, ends on B
        QTest::mouseRelease(list, Qt::LeftButton, {}, centre(3));
        QCOMPARE(groups->checkedText(), QString());

        QTest::mouseClick(list, Qt::LeftButton, {}, centre(3));
        QCOMPARE(groups->checkedText(), QStringLiteral("B"));
        QVERIFY(groups->view()->isVisible()); // a check mark keeps the list open
        QTest::mouseClick(list, Qt::LeftButton, {}, centre(0));
        // Marking everything keeps the mark that was there in front and adds the others after it.
        QCOMPARE(groups->checkedText(), QStringLiteral("B,A"));
        QTest::mouseClick(list, Qt::LeftButton, {}, centre(1));
        QCOMPARE(groups->checkedText(), QString());
        // One signal for each whole click; the stray release and the drag from A to B sent none.
        QCOMPARE(changes.count(), 3);
        QCOMPARE(QString::fromStdString(readParameter(*db, ParamKey::CheckedGroups)), QString());
        QCoreApplication::processEvents();
        groups->hidePopup();
        QTRY_VERIFY(!groups->view()->isVisible());
    }

    // Group names compare without ASCII letter case, in the window's commands as in the store.
    void groupNamesIgnoreAsciiCase() {
        GroupFilterWidget groups(window.get());
        groups.setDatabase(db.get());
        groups.loadGroups();
        const QString exists = QStringLiteral("该组已存在,请重新输入组名.");
        // In turn: a new name, the same name in another case, a clash with group A, and a new name
        // again because the full-width letter is not ASCII. Each takes two calls, so the messages
        // are at 1, 3, 5 and 7.
        for (const char* name : {"B店", "b店", "a", "Ｂ店"}) {
            scripted.answerText(QString::fromUtf8(name));
            groups.newGroup();
        }
        QCOMPARE(scripted.calls()[1].text, QStringLiteral("新建组完成,请确认."));
        QCOMPARE(scripted.calls()[3].text, QStringLiteral("\"b店\"") + exists);
        QCOMPARE(scripted.calls()[3].icon, PromptIcon::Warning);
        QCOMPARE(scripted.calls()[5].text, QStringLiteral("\"a\"") + exists);
        // Only ASCII letters fold: the full-width letter is another name.
        QCOMPARE(scripted.calls()[7].text, QStringLiteral("新建组完成,请确认."));

        scripted.clear();
        groups.loadGroups();
        // The groups are now A, B, B店 and Ｂ店, counted from 0.
        groups.toggleName(2); // B店
        QCOMPARE(groups.checkedText(), QStringLiteral("B店"));
        // Refused because of group A: a rename is checked against the other groups just as a new
        // name is.
        scripted.answerText(QStringLiteral("a"));
        groups.renameGroup();
        QCOMPARE(scripted.calls()[1].text, QStringLiteral("\"a\"") + exists);
        // Another spelling of its own name is no clash.
        scripted.answerText(QStringLiteral("b店"));
        groups.renameGroup();
        QCOMPARE(scripted.calls()[3].text, QStringLiteral("修改组名完成,请确认."));
        QStringList names;
        // Read from the database, not from the widget: the new spelling has to be stored, and the
        // group has to keep its place.
        for (const Group& group : allGroups(*db)) {
            names << QString::fromStdString(group.name);
        }
        QCOMPARE(names, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("b店"),
                                     QStringLiteral("Ｂ店")}));
    }
};

QTEST_MAIN(ItemListQTest)
#include "item_list_qtest.moc"
