#pragma once

// 编辑宝贝: one offer's own title, price and stock, each written by a run instead of what the
// conversion and the rules give; an empty field leaves that part to them. The note under the
// title counts it as the seller tool does and names the banned words a run will take out.

#include "convert/listing_rules.h"
#include "items/offer_overrides.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorlin {

class OfferOverrideDialog : public QDialog {
    Q_OBJECT
  public:
    OfferOverrideDialog(const std::string& offerId, const std::string& rowTitle,
                        const std::optional<OfferOverride>& current, const ListingRules& rules,
                        QWidget* parent = nullptr);

    // The values as confirmed (valid once accepted; empty: every own value taken off).
    const OfferOverride& values() const { return m_values; }

    QLineEdit* titleEdit() const { return m_title; }
    QLineEdit* priceEdit() const { return m_price; }
    QLineEdit* stockEdit() const { return m_stock; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* problemLabel() const { return m_problem; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* clearButton() const { return m_clear; }

    void accept() override;

  private:
    void updateNote();

    std::string m_offerId;
    ListingRules m_rules;
    OfferOverride m_values;
    QLineEdit* m_title;
    QLineEdit* m_price;
    QLineEdit* m_stock;
    QLabel* m_note;
    QLabel* m_problem;
    QPushButton* m_ok;
    QPushButton* m_clear;
};

} // namespace quorlin
