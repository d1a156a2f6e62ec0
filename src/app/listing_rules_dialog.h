#pragma once

// "价格与标题规则": the reseller's price, title and stock rules, with a live preview of what they
// make of one offer. The offer is the selected list row's, or one whose address is pasted in; its
// data is fetched through the data service only when the user asks (each request uses one unit of
// the quota), off the UI thread, and kept while the dialog is open. Every edit re-runs the preview on the
// fetched data, as the chosen kind of package holds it; every value that does not read is named
// under the fields, the preview is emptied and the dialog cannot be confirmed until it is put
// right. A result the rules could not give as they say (a price raised from 0, a title kept) is
// shown in orange with its note.

#include "base/ui/widget_job.h"
#include "convert/listing_rules.h"
#include "items/offer_overrides.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace quorlin::app {

class ListingRulesDialog : public QDialog {
    Q_OBJECT
  public:
    // Fetches the offer reply of an offer number: runs on a worker thread; returns the reply text,
    // or throws with the reason. The flag asks it to give up (the dialog closed).
    using FetchOffer =
        std::function<std::string(const std::string& offerNumber, const std::atomic<bool>& cancel)>;

    // selectedOffer: the offer number of the selected list row (empty: none); pagePrice: that row's
    // page price when 采用页面价格 is checked, else empty.
    ListingRulesDialog(const ListingRules& rules, FetchOffer fetch, std::string selectedOffer,
                       std::string pagePrice, QWidget* parent = nullptr);
    ~ListingRulesDialog() override;

    // Stores confirmed rules; throws when it cannot (a database that refuses the write). Run by
    // 确定 while the dialog is still open, so that a failed save leaves what was typed on screen.
    using SaveRules = std::function<void(const ListingRules& rules)>;
    void setSave(SaveRules save) { m_save = std::move(save); }
    // The own title, price and stock of an offer, which its preview shows in place of the rules'.
    using OwnValues = std::function<std::optional<OfferOverride>(const std::string& offerNumber)>;
    void setOwnValues(OwnValues own) { m_ownValues = std::move(own); }

    // The rules as the fields say (valid once accepted).
    ListingRules rules() const;

    QLineEdit* field(const std::string& ruleName) const;
    QPlainTextEdit* listField(const std::string& ruleName) const;
    QComboBox* roundingBox() const;
    QComboBox* kindBox() const { return m_kind; }
    QLabel* noteLabel() const { return m_note; }
    QLineEdit* addressEdit() const { return m_address; }
    QPushButton* fetchButton() const { return m_fetchButton; }
    QTableWidget* previewTable() const { return m_preview; }
    QLabel* problemLabel() const { return m_problem; }
    QLabel* sourceLabel() const { return m_source; }
    QPushButton* okButton() const { return m_ok; }

    void accept() override;

  signals:
    // The preview table was filled again (tests wait for it).
    void previewUpdated();
    // A fetch was answered or failed: it may have used a unit of the quota.
    void fetchEnded();

  private:
    void fetchOffer(const std::string& offerNumber, const std::string& pagePrice);
    // The preview button: the pasted address's offer, or else the selected row's.
    void fetchPasted();
    void refresh();
    // Reads every field; one line per field that does not read ("倍数(price.factor): ..."), empty
    // when all read.
    std::string readFields(ListingRules& rules) const;

    FetchOffer m_fetchOffer;
    SaveRules m_save;
    OwnValues m_ownValues;
    struct FetchOutcome {
        std::string reply;
        std::string error;
    };
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::map<std::string, std::string> m_replies; // offer number -> reply, fetched once
    std::string m_selectedOffer;
    std::string m_selectedPagePrice;
    std::string m_shownOffer;
    std::string m_pagePrice;
    std::string m_fetchError;
    std::map<std::string, QLineEdit*> m_lines;
    std::map<std::string, QPlainTextEdit*> m_lists;
    std::map<std::string, QComboBox*> m_choices;
    QComboBox* m_kind;
    QLineEdit* m_address;
    QPushButton* m_fetchButton;
    QLabel* m_source;
    QLabel* m_problem;
    QLabel* m_note;
    QTableWidget* m_preview;
    QPushButton* m_ok = nullptr;
    WidgetJob<FetchOutcome> m_fetches{this}; // last: joined before the members above go
};

} // namespace quorlin::app
