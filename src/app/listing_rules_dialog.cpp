/*
 * Edits the price, title and stock rules and previews what they do to one offer. The constructor
 * makes one input per entry of listingRuleFields and files it by rule name in one of three maps;
 * readFields walks the same list to turn the inputs back into rules. A change to a rule runs
 * refresh, which re-reads the rules, switches the confirm button and rebuilds the preview from
 * replies held in memory. Offer data is requested in fetchOffer alone, on a worker whose result
 * also ends in refresh.
 */
#include "app/listing_rules_dialog.h"

#include "acquire/address_entry.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_program_setup.h"
#include "convert/listing_preview.h"
#include "convert/listing_rules.h"
#include "convert/offer_override_rules.h"
#include "store/db_messages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <vector>

namespace quorlin::app {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

const QColor kChangedColour(0, 110, 0);
// The same orange as in the style sheet given to m_note in the constructor, so that a marked cell
// and the note under the table match; change both together.
const QColor kNoteColour(205, 110, 0);

QPlainTextEdit* listEdit(const QString& placeholder, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setTabChangesFocus(true);
    edit->setFixedHeight(64);
    return edit;
}

// The built-in banned words, under the rule that switches them on.
QLabel* builtInWordsLabel(QWidget* parent) {
    std::string words;
    for (const std::string& word : builtInBannedWords()) {
        words += (words.empty() ? "" : " ") + word;
    }
    auto* label = new QLabel(qs("内置词表: " + words), parent);
    label->setObjectName(QStringLiteral("_BuiltInBannedWords"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: gray;"));
    return label;
}

// The text with each struck word crossed out in red; everything else shown as the plain text it is.
QLabel* struckLabel(const std::string& text, const std::vector<std::string>& words) {
    QString html;
    // Counts UTF-8 bytes. A pass consumes one whole word or one whole character, so at stays on a
    // character boundary. With the word "包邮" and the text "新款包邮", 新 and 款 are copied one by one
    // and the last six bytes become one struck run.
    std::size_t at = 0;
    while (at < text.size()) {
        // The longest word starting here (words come longest first).
        const auto word = std::find_if(words.begin(), words.end(), [&](const std::string& w) {
            return text.compare(at, w.size(), w) == 0;
        });
        if (word != words.end()) {
            html += QStringLiteral("<s style=\"color: red;\">") + qs(*word).toHtmlEscaped() +
                    QStringLiteral("</s>");
            // Precondition: words holds no empty string, which would match anywhere and leave at
            // where it is.
            at += word->size();
            continue;
        }
        std::size_t next = at + 1;
        // Bytes of the form 10xxxxxx continue a character: 新 is E6 96 B0, so next goes from at + 1
        // to at + 3.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next; // a whole UTF-8 character
        }
        // Each piece is escaped before it joins the rich text, so a title containing < or & is
        // shown as written.
        html += qs(text.substr(at, next - at)).toHtmlEscaped();
        at = next;
    }
    auto* label = new QLabel(html);
    label->setObjectName(QStringLiteral("_StruckWords"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setMargin(2);
    return label;
}

} // namespace

// An empty selectedOffer means that no list row is selected; an empty pagePrice leaves the page
// price out of the preview.
ListingRulesDialog::ListingRulesDialog(const ListingRules& rules, FetchOffer fetch, std::string selectedOffer,
                                       std::string pagePrice, QWidget* parent)
    : QDialog(parent), m_fetchOffer(std::move(fetch)), m_kind(new QComboBox(this)),
      m_address(new QLineEdit(this)), m_fetchButton(new QPushButton(QStringLiteral("预览(消耗 1 次)"), this)),
      m_source(new QLabel(this)), m_problem(new QLabel(this)), m_note(new QLabel(this)),
      m_preview(new QTableWidget(0, 3, this)) {
    setWindowTitle(QStringLiteral("价格与标题规则"));
    setWindowFlags(kDialogWindowFlags);
    setObjectName(QStringLiteral("TfrmListingRules"));

    auto* price = new QGroupBox(QStringLiteral("价格: 新价格 = 原价格 × 倍数 + 加价, 再取整"), this);
    auto* title = new QGroupBox(QStringLiteral("标题"), this);
    auto* stock = new QGroupBox(QStringLiteral("库存"), this);
    // A new RuleGroup needs its form here: forms.at below throws for a group that is not in the
    // map.
    const std::map<RuleGroup, QFormLayout*> forms = {{RuleGroup::Price, new QFormLayout(price)},
                                                     {RuleGroup::Title, new QFormLayout(title)},
                                                     {RuleGroup::Stock, new QFormLayout(stock)}};
    // One field per rule, in the rules' order, each in its group's form.
    for (const ListingRuleField& rule : listingRuleFields()) {
        const std::string name(rule.name);
        const QString text = qs(rule.format(rules));
        const QString placeholder = qs(std::string(rule.placeholder));
        QWidget* widget = nullptr;
        // An input gets its first value before its change signal is connected. Otherwise that
        // value would run refresh here, and refresh uses m_ok, which is not created until further
        // down.
        switch (rule.input) {
        case RuleInput::Number:
        case RuleInput::Text: {
            auto* edit = new QLineEdit(text, this);
            edit->setPlaceholderText(placeholder);
            m_lines[name] = edit;
            connect(edit, &QLineEdit::textChanged, this, &ListingRulesDialog::refresh);
            widget = edit;
            break;
        }
        case RuleInput::Lines: {
            auto* edit = listEdit(placeholder, this);
            edit->setPlainText(text);
            m_lists[name] = edit;
            connect(edit, &QPlainTextEdit::textChanged, this, &ListingRulesDialog::refresh);
            widget = edit;
            break;
        }
        case RuleInput::Choice: {
            auto* box = new QComboBox(this);
            // Some platforms leave drop-downs out of the Tab chain; every rule is reached by Tab.
            box->setFocusPolicy(Qt::StrongFocus);
            for (const RuleChoice& choice : rule.choices) {
                box->addItem(qs(std::string(choice.caption)), qs(std::string(choice.value)));
                // The box shows the caption and keeps the value as item data, which readFields
                // reads back. When no choice equals the stored text, the box stays on its first
                // entry.
                if (text == qs(std::string(choice.value))) {
                    box->setCurrentIndex(box->count() - 1);
                }
            }
            m_choices[name] = box;
            connect(box, &QComboBox::currentIndexChanged, this, &ListingRulesDialog::refresh);
            widget = box;
            break;
        }
        }
        widget->setObjectName(qs(name));
        forms.at(rule.group)->addRow(qs(std::string(rule.label)), widget);
        if (name == "title.banned") {
            forms.at(rule.group)->addRow(QString(), builtInWordsLabel(this));
        }
    }

    m_problem->setObjectName(QStringLiteral("_RulesProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: red;"));

    auto* preview = new QGroupBox(QStringLiteral("预览"), this);
    auto* previewLayout = new QVBoxLayout(preview);
    auto* addressRow = new QHBoxLayout;
    m_address->setObjectName(QStringLiteral("_PreviewAddress"));
    m_address->setPlaceholderText(
        QStringLiteral("粘贴宝贝地址, 例如 http://detail.1688.com/offer/520381707.html"));
    m_fetchButton->setObjectName(QStringLiteral("_PreviewFetch"));
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_fetchButton);
    connect(m_fetchButton, &QPushButton::clicked, this, &ListingRulesDialog::fetchPasted);
    connect(m_address, &QLineEdit::returnPressed, this, &ListingRulesDialog::fetchPasted);
    m_kind->setObjectName(QStringLiteral("_PreviewKind"));
    m_kind->addItem(QStringLiteral("淘宝助理数据包"), static_cast<int>(PackageKind::Taobao));
    m_kind->addItem(QStringLiteral("阿里巴巴商机助理数据包"), static_cast<int>(PackageKind::Alibaba));
    connect(m_kind, &QComboBox::currentIndexChanged, this, &ListingRulesDialog::refresh);
    m_source->setObjectName(QStringLiteral("_PreviewSource"));
    m_source->setTextFormat(Qt::PlainText);
    m_preview->setObjectName(QStringLiteral("_PreviewTable"));
    m_preview->setHorizontalHeaderLabels(
        {QStringLiteral("项目"), QStringLiteral("原来"), QStringLiteral("规则后")});
    m_preview->verticalHeader()->hide();
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_preview->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_preview->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_preview->setWordWrap(true);
    m_preview->setMinimumHeight(220);
    m_note->setObjectName(QStringLiteral("_PreviewNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setStyleSheet(QStringLiteral("color: rgb(205, 110, 0);"));
    m_note->hide();
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(QStringLiteral("按此数据包显示:"), this));
    kindRow->addWidget(m_kind, 1);
    previewLayout->addLayout(addressRow);
    previewLayout->addLayout(kindRow);
    previewLayout->addWidget(m_source);
    previewLayout->addWidget(m_preview, 1);
    previewLayout->addWidget(m_note);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // accept is virtual, so this reaches ListingRulesDialog::accept, which saves before it closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(price);
    left->addWidget(title);
    left->addWidget(stock);
    left->addWidget(m_problem);
    left->addStretch(1);
    // On a small screen the fields scroll and 确定/取消 stay in sight below them.
    auto* body = new QScrollArea(this);
    body->setObjectName(QStringLiteral("_RulesBody"));
    body->setWidgetResizable(true);
    body->setFrameShape(QFrame::NoFrame);
    body->setFocusPolicy(Qt::NoFocus); // Tab goes through the fields, not the frame around them
    auto* page = new QWidget(body);
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addLayout(left, 2);
    columns->addWidget(preview, 3);
    body->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(body, 1);
    layout->addWidget(buttons);
    resize(980, 560);

    // Nothing is fetched on opening: each fetch uses a unit of the user's quota.
    m_selectedOffer = std::move(selectedOffer);
    m_selectedPagePrice = std::move(pagePrice);
    // No offer is shown yet and setOwnValues cannot have been called, so this run checks the rules
    // and sets the confirm button but leaves m_source alone. The opening hint is written below.
    refresh();
    if (m_selectedOffer.empty()) {
        m_source->setText(QStringLiteral("没有选中的宝贝: 请在列表中选中一行, 或在上面粘贴宝贝地址."));
    } else {
        m_source->setText(qs("宝贝 " + m_selectedOffer + ": 单击\"预览(消耗 1 次)\"取它的数据."));
    }
}

ListingRulesDialog::~ListingRulesDialog() {
    // A fetch still running gives up at once; its result finds no dialog to go to.
    m_cancel->store(true);
}

// Null for an unknown name, and also for a rule shown as a list or a drop-down, because each kind
// of input has its own map.
QLineEdit* ListingRulesDialog::field(const std::string& ruleName) const {
    const auto it = m_lines.find(ruleName);
    return it == m_lines.end() ? nullptr : it->second;
}

QComboBox* ListingRulesDialog::roundingBox() const {
    const auto it = m_choices.find("price.round");
    return it == m_choices.end() ? nullptr : it->second;
}

QPlainTextEdit* ListingRulesDialog::listField(const std::string& ruleName) const {
    const auto it = m_lists.find(ruleName);
    return it == m_lists.end() ? nullptr : it->second;
}

// Applies the inputs to rules and returns one line per refused field, or an empty text when all
// were taken. It goes on after a refusal so that the user sees all problems together; accept and
// refresh do not use the rules unless the result is empty.
std::string ListingRulesDialog::readFields(ListingRules& rules) const {
    std::string problems;
    for (const ListingRuleField& field : listingRuleFields()) {
        const std::string name(field.name);
        std::string value;
        if (const auto box = m_choices.find(name); box != m_choices.end()) {
            value = box->second->currentData().toString().toStdString();
        } else if (const auto it = m_lines.find(name); it != m_lines.end()) {
            // Blanks around a number are a typing slip; a text keeps its own.
            const QString text = it->second->text();
            value = (field.input == RuleInput::Text ? text : text.trimmed()).toStdString();
        } else if (const auto list = m_lists.find(name); list != m_lists.end()) {
            value = list->second->toPlainText().toStdString();
        }
        if (const Status set = setListingRule(rules, name, value); !set.ok()) {
            // The core names the rule first; the line names the field as the dialog shows it.
            std::string reason = set.error();
            // For the rule "price.round" the error "price.round: bad value" loses 11 + 2
            // characters and leaves "bad value", since the line built below names the field
            // itself.
            if (reason.starts_with(name + ": ")) {
                reason.erase(0, name.size() + 2);
            }
            problems +=
                (problems.empty() ? "" : "\n") + std::string(field.caption) + "(" + name + "): " + reason;
        }
    }
    return problems;
}

// Problems are dropped here, so the result matches the dialog only while all fields read.
ListingRules ListingRulesDialog::rules() const {
    ListingRules rules;
    readFields(rules);
    return rules;
}

// Closes after a successful save, or at once when no save callback is set. Refused fields or an
// exception from m_save leave the dialog open with the user's entries in place.
void ListingRulesDialog::accept() {
    ListingRules rules;
    // Checked again although refresh disables m_ok for such rules: accept is a slot and can be
    // reached without that button.
    if (!readFields(rules).empty()) {
        return;
    }
    if (m_save) {
        try {
            m_save(rules);
        } catch (const std::exception& error) {
            prompts().error(this, QStringLiteral("错误"), QString::fromStdString(commandErrorMessage(error)));
            return;
        }
    }
    QDialog::accept();
}

void ListingRulesDialog::fetchPasted() {
    // A pasted address wins over the selected row; the row is used when the address field is
    // blank.
    if (m_address->text().trimmed().isEmpty() && !m_selectedOffer.empty()) {
        fetchOffer(m_selectedOffer, m_selectedPagePrice);
        return;
    }
    const auto number = offerNumberOf(m_address->text().trimmed().toStdString());
    if (!number) {
        m_source->setText(QStringLiteral("这不是宝贝地址: ") + m_address->text().trimmed());
        return;
    }
    // The page price belongs to the selected list row, so a pasted offer is previewed without one.
    fetchOffer(*number, {});
}

void ListingRulesDialog::fetchOffer(const std::string& offerNumber, const std::string& pagePrice) {
    m_shownOffer = offerNumber;
    m_pagePrice = pagePrice;
    m_fetchError.clear();
    // Replies are kept as long as the dialog lives, so returning to an offer or changing the rules
    // uses no more quota. A failed fetch stores nothing, and asking again sends a new request.
    if (m_replies.count(offerNumber) != 0) {
        refresh();
        return;
    }
    m_source->setText(qs("正在取宝贝 " + offerNumber + " 的数据..."));
    m_fetchButton->setEnabled(false);
    // The worker gets copies and not this, because it may still be running when the dialog is
    // gone. The destructor reaches it through the cancel flag both hold.
    m_fetches.start(
        [fetch = m_fetchOffer, cancel = m_cancel, offerNumber] {
            FetchOutcome outcome;
            // A failure travels back as text in the outcome, so that it is shown on the dialog's
            // side and not thrown on the worker.
            try {
                outcome.reply = fetch(offerNumber, *cancel);
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            return outcome;
        },
        [this, offerNumber](const FetchOutcome& outcome) {
            m_fetchButton->setEnabled(true);
            if (outcome.error.empty()) {
                m_replies[offerNumber] = outcome.reply;
            } else if (offerNumber == m_shownOffer) {
                m_fetchError = "宝贝 " + offerNumber + " 的数据没有取到: " + outcome.error;
            }
            refresh();
            // Sent after success and failure alike, but not when fetchOffer answers from a stored
            // reply.
            emit fetchEnded();
        });
}

void ListingRulesDialog::refresh() {
    ListingRules rules;
    const std::string error = readFields(rules);
    m_problem->setText(qs(error));
    m_ok->setEnabled(error.empty());
    m_preview->setRowCount(0);
    m_note->clear();
    m_note->hide();
    if (!error.empty()) {
        // Nothing is shown for rules that do not read: a preview of older rules would pass for
        // theirs.
        emit previewUpdated();
        return;
    }
    const auto reply = m_replies.find(m_shownOffer);
    // fetchOffer clears the error when it starts, so one found here belongs to the shown offer and
    // goes before any preview. With neither an error nor a reply, m_source keeps its text: the
    // opening hint or the fetching message.
    if (!m_fetchError.empty()) {
        m_source->setText(qs(m_fetchError));
    } else if (reply != m_replies.end()) {
        const auto kind = static_cast<PackageKind>(m_kind->currentData().toInt());
        // The offer's own values are looked up again on each preview and combined with the rules
        // as typed, not as stored, so unsaved changes show at once.
        const std::optional<OfferOverride> own = m_ownValues ? m_ownValues(m_shownOffer) : std::nullopt;
        const ListingPreview preview =
            previewListing(reply->second, rulesForOffer(rules, own), m_pagePrice, kind);
        // The table was emptied and the note hidden above, so a failed preview leaves just its
        // error on the source line.
        if (!preview.ok) {
            m_source->setText(qs("宝贝 " + m_shownOffer + ": " + preview.error));
        } else {
            m_source->setText(qs("宝贝 " + m_shownOffer + (m_pagePrice.empty() ? "" : " (采用页面价格)") +
                                 (own ? " (含自定值: " + overrideLines(*own) + ")" : "")));
            std::vector<std::string> notes;
            for (const PreviewLine& l : preview.lines) {
                const int row = m_preview->rowCount();
                m_preview->insertRow(row);
                m_preview->setItem(row, 0, new QTableWidgetItem(qs(l.label)));
                m_preview->setItem(row, 1, new QTableWidgetItem(qs(l.before)));
                if (!l.struck.empty()) {
                    // The table takes ownership of the label, which is why struckLabel creates it
                    // without a parent.
                    m_preview->setCellWidget(row, 1, struckLabel(l.before, l.struck));
                }
                auto* after = new QTableWidgetItem(qs(l.after));
                // A note goes before a change: a line with a note is orange even when its text
                // also differs, and green marks a change without one.
                if (!l.note.empty()) {
                    after->setForeground(kNoteColour);
                    after->setToolTip(qs(l.note));
                    // Several lines can carry the same note. It is listed once under the table, in
                    // order of first appearance, while each cell keeps it as its tool tip.
                    if (std::find(notes.begin(), notes.end(), l.note) == notes.end()) {
                        notes.push_back(l.note);
                    }
                } else if (l.after != l.before) {
                    after->setForeground(kChangedColour);
                }
                m_preview->setItem(row, 2, after);
            }
            // Runs after the rows are filled, because their heights depend on the wrapped text.
            m_preview->resizeRowsToContents();
            if (preview.skuPairsUnchecked) {
                notes.push_back("SKU 按宝贝的颜色和尺码列出; 类目属性表中没有的颜色或尺码不写入数据包");
            }
            std::string noteText;
            for (const std::string& note : notes) {
                noteText += (noteText.empty() ? "" : "\n") + note;
            }
            m_note->setText(qs(noteText));
            m_note->setVisible(!noteText.empty());
        }
    }
    // Emitted on this path and on the early return above, so a listener hears once per refresh
    // even when there is nothing to preview.
    emit previewUpdated();
}

} // namespace quorlin::app
