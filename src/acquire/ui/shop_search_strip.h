#pragma once

// The search strip of the add-addresses dialog: the shop address and keyword fields, the search
// button, the busy panel and its cancel button. The dialog owns the controls and hands them over;
// this class drives the search through them. Pages are fetched on a worker thread, one at a time
// and 200 ms apart, and parsed on the UI thread when they arrive, so the dialog never freezes.

#include "acquire/shop_search.h"
#include "base/ui/widget_job.h"
#include "store/database.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace quorlin {

struct ShopSearchControls {
    QWidget* dialog = nullptr;         // parent of the message boxes
    QLineEdit* shopUrl = nullptr;      // the shop's address
    QLineEdit* keyword = nullptr;      // words the offers' titles must hold (may be empty)
    QAbstractButton* search = nullptr; // starts the search
    QWidget* processPanel = nullptr;   // shown while the search runs
    QLabel* caption = nullptr;         // the search's progress text
    QAbstractButton* cancel = nullptr; // ends the search
    QPlainTextEdit* urls = nullptr;    // receives the offer addresses found
    QPlainTextEdit* debug = nullptr;   // diagnostics, hidden until Ctrl+Alt+I
};

class ShopSearchStrip : public QObject {
    Q_OBJECT
  public:
    // targetGroup is asked at insertion time: the opener sets it before each showing.
    ShopSearchStrip(const ShopSearchControls& controls, const Database& db,
                    std::function<std::int64_t()> targetGroup, QObject* parent = nullptr);
    ~ShopSearchStrip() override;

    // The dialog's clearForShow: creates the missing settings rows, loads the address and keyword.
    void formShow();
    // The dialog's cancel button: no further page is fetched.
    void stop();

    bool searching() const { return m_timer.isActive() || m_fetching; }

  signals:
    // Yes to the final question inserted the lines: the dialog closes with OK.
    void accepted();
    // The page loop ended, whichever way (tests wait for it); outcome is a SearchOutcome.
    void finished(int outcome);

  private:
    void searchClicked();
    void cancelClicked();
    void fetchNextPage();
    void pageArrived(int generation, const std::string& page);
    void finish(SearchOutcome outcome);
    void insertLines();
    void appendDebug(const QString& text);
    void appendLine(const QString& line);

    ShopSearchControls m_controls;
    const Database& m_db;
    std::function<std::int64_t()> m_targetGroup;
    QTimer m_timer; // paces the pages
    std::unique_ptr<ShopSearch> m_search;
    int m_generation = 0; // a page from an earlier search is dropped
    bool m_fetching = false;
    std::set<std::string> m_boxLines; // the box's lines, trimmed: a line found twice goes in once
    // Page fetches: cancelled with their search, so a closing dialog waits for none of them
    // longer than a transfer takes to notice; a page that arrives after the strip is gone is
    // dropped.
    WidgetJob<std::string> m_fetches{this};
};

} // namespace quorlin
