#include "convert/ui/offer_override_dialog.h"

#include "base/ui/qt_text.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorlin {

namespace {

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

} // namespace

OfferOverrideDialog::OfferOverrideDialog(const std::string& offerId, const std::string& rowTitle,
                                         const std::optional<OfferOverride>& current,
                                         const ListingRules& rules, QWidget* parent)
    : QDialog(parent), m_offerId(offerId), m_rules(rules), m_title(new QLineEdit(this)),
      m_price(new QLineEdit(this)), m_stock(new QLineEdit(this)), m_note(new QLabel(this)),
      m_problem(new QLabel(this)), m_ok(nullptr), m_clear(nullptr) {
    setObjectName(QStringLiteral("OfferOverrideDialog"));
    setWindowTitle(QStringLiteral("编辑宝贝"));
    auto* column = new QVBoxLayout(this);
    auto* source = new QLabel(fromUtf8("宝贝 " + offerId + (rowTitle.empty() ? "" : ": " + rowTitle)), this);
    source->setTextFormat(Qt::PlainText);
    source->setWordWrap(true);
    column->addWidget(source);

    auto* form = new QFormLayout();
    m_title->setObjectName(QStringLiteral("_OwnTitle"));
    m_title->setPlaceholderText(QStringLiteral("留空: 按标题规则"));
    m_price->setObjectName(QStringLiteral("_OwnPrice"));
    m_price->setPlaceholderText(QStringLiteral("留空: 按价格规则 (例 39.00)"));
    m_stock->setObjectName(QStringLiteral("_OwnStock"));
    m_stock->setPlaceholderText(QStringLiteral("留空: 按库存规则"));
    form->addRow(QStringLiteral("标题:"), m_title);
    form->addRow(QString(), m_note);
    form->addRow(QStringLiteral("价格:"), m_price);
    form->addRow(QStringLiteral("库存:"), m_stock);
    column->addLayout(form);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: red;"));
    m_problem->hide();
    column->addWidget(m_problem);
    auto* hint = new QLabel(
        QStringLiteral("价格用于宝贝和每个 SKU (阿里: 每个价格区间和 SKU); 库存同固定库存规则."), this);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    m_clear = buttons->addButton(QStringLiteral("清除自定值"), QDialogButtonBox::ResetRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &OfferOverrideDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_title->clear();
        m_price->clear();
        m_stock->clear();
    });
    column->addWidget(buttons);

    if (current) {
        m_title->setText(fromUtf8(current->title.value_or("")));
        m_price->setText(fromUtf8(current->price.value_or("")));
        m_stock->setText(current->stock ? QString::number(*current->stock) : QString());
    }
    connect(m_title, &QLineEdit::textChanged, this, &OfferOverrideDialog::updateNote);
    updateNote();
    resize(520, sizeHint().height());
}

void OfferOverrideDialog::updateNote() {
    const std::string typed = utf8(m_title->text());
    if (typed.empty()) {
        m_note->clear();
        return;
    }
    ListingRules own = m_rules;
    own.ownTitle = typed;
    const TitleAdjustment written = adjustTitleFully(own, typed);
    const int limit = m_rules.titleLimit.value_or(kDefaultTitleLimit);
    std::string note = "长度 " + std::to_string(titleLength(typed)) +
                       (limit > 0 ? " (限 " + std::to_string(limit) + ")" : std::string());
    if (!written.bannedRemoved.empty()) {
        note += "; 含违禁词, 写入时去除: ";
        for (std::size_t i = 0; i < written.bannedRemoved.size(); ++i) {
            note += (i == 0 ? "" : "、") + written.bannedRemoved[i];
        }
    }
    if (written.ownTitleUsed && written.text != typed) {
        note += "\n写入为: " + written.text;
    }
    m_note->setText(fromUtf8(note));
}

void OfferOverrideDialog::accept() {
    const Result<OfferOverride> read =
        readOfferOverride(m_offerId, utf8(m_title->text()), utf8(m_price->text()), utf8(m_stock->text()));
    if (!read.ok()) {
        m_problem->setText(fromUtf8(read.error()));
        m_problem->show();
        return;
    }
    m_values = read.value();
    QDialog::accept();
}

} // namespace quorlin
