/*
 * Drives a shop search page by page for a dialog: a click checks and saves the address and
 * keyword, then a single-shot timer starts each fetch on a worker. The reply comes back to
 * pageArrived on the UI thread, which adds new lines to the box and either sets the timer again or
 * ends the search. A generation number ties a reply to the search that asked for it, and the
 * search object's cancel flag stops the loop. When the last page is in, the user is asked whether
 * the box's lines go into the database.
 */
#include "acquire/ui/shop_search_strip.h"

#include "acquire/address_entry.h"
#include "base/text_utils.h"
#include "base/ui/prompt_dialog.h"
#include "store/db_messages.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>

namespace quorlin {

namespace {

const QString kCaption = QStringLiteral("提示");

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

ShopSearchStrip::ShopSearchStrip(const ShopSearchControls& controls, const Database& db,
                                 std::function<std::int64_t()> targetGroup, QObject* parent)
    : QObject(parent), m_controls(controls), m_db(db), m_targetGroup(std::move(targetGroup)) {
    // The timer is set again only after a page has been read, so the 200 ms are a pause between
    // pages and two fetches of one search never overlap.
    m_timer.setInterval(200);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ShopSearchStrip::fetchNextPage);
    connect(m_controls.search, &QAbstractButton::clicked, this, &ShopSearchStrip::searchClicked);
    connect(m_controls.cancel, &QAbstractButton::clicked, this, &ShopSearchStrip::cancelClicked);
}

ShopSearchStrip::~ShopSearchStrip() {
    if (m_search) {
        m_search->cancel();
    }
}

void ShopSearchStrip::formShow() {
    ensureShopSearchSettings(m_db);
    const ShopSearchSettings settings = loadShopSearchSettings(m_db);
    m_controls.shopUrl->setText(qs(settings.shopAddress));
    m_controls.keyword->setText(qs(settings.keyword));
}

// The timer covers a page not yet asked for, the cancel flag one already on its way. The search
// object stays, so a late page finds it cancelled and is ignored; until that page arrives
// searching() still answers true.
void ShopSearchStrip::stop() {
    m_timer.stop();
    if (m_search) {
        m_search->cancel();
    }
}

void ShopSearchStrip::searchClicked() {
    const auto address = normalisedShopAddress(m_controls.shopUrl->text().toStdString());
    if (!address) {
        prompts().warn(m_controls.dialog, kCaption, qs(shopAddressWarning()));
        m_controls.shopUrl->setFocus();
        m_controls.shopUrl->selectAll();
        return;
    }
    // The field shows the normalised form, which is also what is saved and searched.
    m_controls.shopUrl->setText(qs(*address));
    const std::string keyword = m_controls.keyword->text().trimmed().toStdString();
    try {
        saveShopSearchSettings(m_db, {*address, keyword});
    } catch (const DbError& error) {
        prompts().error(m_controls.dialog, QStringLiteral("错误"), qs(databaseErrorMessage(error) + "\r\n"));
        return;
    }

    // Reached only with a valid address and saved settings: after either early return above, a
    // search already running goes on undisturbed.
    stop();
    // Raised before the new search exists, so a page still under way for the old one no longer
    // matches in pageArrived.
    ++m_generation;
    m_search = std::make_unique<ShopSearch>(*address, keyword);
    m_controls.caption->setText(QString::fromUtf8(SearchingCaption));
    m_controls.processPanel->show();
    m_controls.processPanel->raise();
    // What was typed or pasted before stays: the offers found go under it, each line once.
    m_boxLines.clear();
    // The set holds trimmed text: a typed line with a trailing blank still counts as the same line
    // when the search finds it without one.
    for (const std::string& line : splitLines(m_controls.urls->toPlainText().toStdString())) {
        m_boxLines.insert(trimBlanks(line));
    }
    // The first page goes through the timer too, so all pages take the same path.
    m_timer.start();
}

void ShopSearchStrip::cancelClicked() {
    stop();
    m_controls.processPanel->hide();
}

void ShopSearchStrip::fetchNextPage() {
    if (!m_search || m_search->cancelled()) {
        return;
    }
    // Copied out here because the worker must not touch m_search, which a new click may replace
    // during the fetch.
    const std::string address = m_search->pageAddress();
    const std::string query = m_search->pageQuery();
    if (m_controls.debug->isVisible()) {
        appendDebug(qs(address + "?" + query));
    }
    m_fetching = true;
    const int generation = m_generation;
    m_fetches.start(
        [address, query](const CancelFlag& cancel) {
            // Nothing may leave a thread: a failure here reads as a failed fetch.
            try {
                return fetchShopPage(address, query, &cancel);
            } catch (const std::exception& error) {
                return std::string("网络错误:") + error.what();
            } catch (...) {
                return std::string("网络错误:未知错误");
            }
        },
        [this, generation](const std::string& page) { pageArrived(generation, page); },
        m_search->cancelFlag());
}

void ShopSearchStrip::pageArrived(int generation, const std::string& page) {
    // m_fetching is left alone on this path, since by now it speaks for the newer search.
    if (generation != m_generation || !m_search) {
        return; // a newer search has started meanwhile
    }
    m_fetching = false;
    if (m_search->cancelled()) {
        return;
    }
    appendDebug(qs(page));
    const SearchStep step = m_search->takePage(page);
    for (const std::string& line : step.newLines) {
        // insert() reports true only for text the set did not hold; the box gets the line as
        // found, not the trimmed key.
        if (m_boxLines.insert(trimBlanks(line)).second) {
            appendLine(qs(line));
        }
    }
    m_controls.caption->setText(qs(m_search->caption()));
    // The search goes on without a prompt or a finished signal, so the NextPage case further down
    // only completes the switch.
    if (step.outcome == SearchOutcome::NextPage) {
        m_timer.start();
        return;
    }
    switch (step.outcome) {
    case SearchOutcome::NoResult:
    case SearchOutcome::NoOfferArea:
        prompts().inform(m_controls.dialog, kCaption, qs(step.message));
        m_controls.processPanel->hide();
        break;
    case SearchOutcome::Failed:
        // Nothing runs any more: a spinner left turning would say otherwise.
        m_controls.processPanel->hide();
        prompts().error(m_controls.dialog, QString::fromUtf8(SearchErrorCaption), qs(step.message));
        break;
    case SearchOutcome::Complete:
        // The number in the question counts the search's own lines, while insertLines takes the
        // whole box, typed lines included. After a no the found lines stay in the box.
        if (!prompts().question(m_controls.dialog, kCaption,
                                qs(searchCompleteQuestion(m_search->lines().size())))) {
            m_controls.processPanel->hide();
            break;
        }
        insertLines();
        break;
    case SearchOutcome::Stopped:
    case SearchOutcome::Cancelled:
    case SearchOutcome::NextPage:
        break;
    }
    // Comes after the prompts and the insertion, so a listener hears accepted before finished.
    finish(step.outcome);
}

// Under the last line; into the last line when it is empty, so a box that ends with a line break
// gets no blank line in between.
void ShopSearchStrip::appendLine(const QString& line) {
    // A separate cursor on the document, so text the user has selected in the box is not replaced.
    QTextCursor cursor(m_controls.urls->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(cursor.block().text().isEmpty() ? line : QLatin1Char('\n') + line);
}

void ShopSearchStrip::insertLines() {
    const std::vector<std::string> lines = splitLines(m_controls.urls->toPlainText().toStdString());
    // Lines typed before the search are checked as the add command checks them: a bad one is
    // named and nothing is added, the box kept as it is to be mended.
    const std::string errors = addressErrors(lines);
    if (!errors.empty()) {
        m_controls.processPanel->hide();
        prompts().warn(m_controls.dialog, kCaption, qs(malformedAddressMessage(errors)));
        m_controls.urls->setFocus();
        return;
    }
    try {
        // Without a targetGroup function the group is 0. The callback's index starts at 0, hence i
        // + 1: the first of three lines is shown as 1 of 3.
        insertSearchResults(m_db, m_targetGroup ? m_targetGroup() : 0, lines,
                            [this](std::size_t i, std::size_t total) {
                                m_controls.caption->setText(qs(addProgressCaption(i + 1, total)));
                            });
    } catch (const DbError& error) {
        prompts().error(m_controls.dialog, QString::fromUtf8(SearchErrorCaption),
                        qs(databaseErrorMessage(error) + "\r\n"));
        return;
    } catch (const std::exception& error) {
        prompts().error(m_controls.dialog, QString::fromUtf8(SearchErrorCaption),
                        qs(std::string(error.what()) + "\r\n"));
        return;
    }
    m_controls.processPanel->hide();
    emit accepted();
}

void ShopSearchStrip::finish(SearchOutcome outcome) {
    emit finished(static_cast<int>(outcome));
}

void ShopSearchStrip::appendDebug(const QString& text) {
    m_controls.debug->appendPlainText(text);
}

} // namespace quorlin
