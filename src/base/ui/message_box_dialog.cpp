#include "base/ui/message_box_dialog.h"

#include "base/ui/qt_program_setup.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>

namespace quorlin {

namespace {

// A message longer than this keeps only its first paragraph in the box itself.
constexpr int kMaxLeadLines = 12;
constexpr int kMaxLeadChars = 800;
constexpr int kMinTextWidth = 200;
constexpr int kMaxTextWidth = 520;
constexpr int kDetailWidth = 520;
constexpr QChar kWordJoiner(0x2060);

QStyle::StandardPixmap iconPixmap(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Information:
        return QStyle::SP_MessageBoxInformation;
    case PromptIcon::Warning:
        return QStyle::SP_MessageBoxWarning;
    case PromptIcon::Error:
        return QStyle::SP_MessageBoxCritical;
    case PromptIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case PromptIcon::None:
        break;
    }
    // Stands for no icon; the constructor tests for None first and does not look up a pixmap then.
    return QStyle::SP_CustomBase;
}

// Counts line breaks, not lines: 11 breaks make 12 lines, which still fit, and a 12th break is too
// many.
bool fitsInBox(const QString& text) {
    return text.size() <= kMaxLeadChars && text.count(QLatin1Char('\n')) < kMaxLeadLines;
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\t');
}

// The ASCII test comes first because isLetterOrNumber also accepts Chinese characters, and text
// written directly before an address would be joined to it.
bool isSchemeChar(QChar c) {
    return c.unicode() < 0x80 &&
           (c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('.') || c == QLatin1Char('-'));
}

// Falls back from the widget's screen to the primary one, then to a fixed 800 x 600, so a null
// parent is fine.
QRect availableScreen(const QWidget* widget) {
    const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

} // namespace

// A text that fits is all lead. Otherwise the part before the first blank line becomes the lead if
// it fits by itself; with no blank line, or too long a first paragraph, the lead stays empty and
// the whole text is scrolled. Line ends are unified first so that a blank line can be found as two
// consecutive breaks.
MessageBoxDialog::Parts MessageBoxDialog::split(const QString& text) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (fitsInBox(plain)) {
        return {plain, {}};
    }
    // The first paragraph says what the list is about; the list itself scrolls.
    const qsizetype gap = plain.indexOf(QStringLiteral("\n\n"));
    const QString first = gap < 0 ? plain : plain.left(gap);
    if (gap < 0 || !fitsInBox(first)) {
        return {{}, plain.trimmed()};
    }
    qsizetype rest = gap;
    while (rest < plain.size() && plain.at(rest) == QLatin1Char('\n')) {
        ++rest;
    }
    // Blank lines that part the entries of a list in a box only thin out a scrolled list.
    QString detail;
    // For an overlong text of the form A, blank line, B, blank line, C, the lead is A and the
    // detail is B and C on adjacent lines.
    for (const QString& line : plain.mid(rest).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!detail.isEmpty()) {
            detail += QLatin1Char('\n');
        }
        detail += line;
    }
    return {first, detail};
}

// Copies the text and puts a word joiner between neighbouring characters of an address. The result
// is for display: it holds extra invisible characters and no longer equals the input.
QString MessageBoxDialog::keepAddressesWhole(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype mark = text.indexOf(QStringLiteral("://"), i);
        if (mark < 0) {
            out += text.mid(i);
            break;
        }
        qsizetype start = mark;
        while (start > i && isSchemeChar(text.at(start - 1))) {
            --start;
        }
        qsizetype end = mark + 3;
        while (end < text.size() && !isBlank(text.at(end))) {
            ++end;
        }
        out += text.mid(i, start - i);
        for (qsizetype k = start; k < end; ++k) {
            if (k > start) {
                out += kWordJoiner;
            }
            out += text.at(k);
        }
        i = end;
    }
    return out;
}

MessageBoxDialog::MessageBoxDialog(QWidget* parent, const QString& caption, const QString& text,
                                   PromptIcon icon, Buttons buttons)
    : QDialog(parent) {
    setObjectName(QStringLiteral("MessageBoxDialog"));
    setWindowTitle(caption);
    setWindowFlags(kDialogWindowFlags);
    const Parts parts = split(text);
    const QRect screen = availableScreen(parent);

    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    grid->setContentsMargins(14, 14, 14, 10);

    if (icon != PromptIcon::None) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("_PromptIcon"));
        iconLabel->setPixmap(style()->standardIcon(iconPixmap(icon), nullptr, this).pixmap(32, 32));
        iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        grid->addWidget(iconLabel, 0, 0, 2, 1, Qt::AlignTop);
    }

    // Outside text (server replies, error messages) reaches these boxes; as plain text it can
    // never be taken for HTML.
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("_PromptText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setText(keepAddressesWhole(parts.lead));
    const QFontMetrics metrics(m_text->font());
    int widest = 0;
    for (const QString& line : parts.lead.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    int textWidth = std::clamp(widest + 4, kMinTextWidth, kMaxTextWidth);
    if (!parts.detail.isEmpty()) {
        textWidth = kDetailWidth;
    }
    m_text->setFixedWidth(textWidth);
    m_text->setVisible(!parts.lead.isEmpty());
    grid->addWidget(m_text, 0, 1);

    if (!parts.detail.isEmpty()) {
        m_detail = new QPlainTextEdit(this);
        m_detail->setObjectName(QStringLiteral("_PromptDetail"));
        m_detail->setReadOnly(true);
        m_detail->setLineWrapMode(QPlainTextEdit::NoWrap); // a listed address stays on its line
        m_detail->setPlainText(parts.detail);
        const int lines = static_cast<int>(parts.detail.count(QLatin1Char('\n'))) + 1;
        const QFontMetrics detailMetrics(m_detail->font());
        const int frame = 2 * m_detail->frameWidth() +
                          2 * static_cast<int>(m_detail->document()->documentMargin()) +
                          style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
        // At most half the screen: the message, the buttons and the frame always fit beside it.
        const int cap = std::max(120, screen.height() / 2);
        m_detail->setFixedSize(kDetailWidth, std::min(lines * detailMetrics.lineSpacing() + frame, cap));
        grid->addWidget(m_detail, 1, 1);
    }

    auto* box = new QDialogButtonBox(this);
    m_box = box;
    if (buttons == Buttons::YesNo) {
        m_accept = box->addButton(QStringLiteral("是(&Y)"), QDialogButtonBox::YesRole);
        m_reject = box->addButton(QStringLiteral("否(&N)"), QDialogButtonBox::NoRole);
        connect(m_reject, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        m_accept = box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    }
    m_accept->setDefault(true);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    box->setCenterButtons(buttons == Buttons::Ok);
    grid->addWidget(box, 2, 0, 1, 2);
}

void MessageBoxDialog::keyPressEvent(QKeyEvent* event) {
    // Enter (the default button) and Esc (reject) are the dialog's own; the letters are ours.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (held == Qt::NoModifier) {
        for (QPushButton* button : {m_accept, m_reject, m_extra}) {
            if (button && button->isEnabled() && !button->shortcut().isEmpty() &&
                button->shortcut()[0].key() == event->key()) {
                button->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

void MessageBoxDialog::makeNoDefault() {
    if (m_reject == nullptr) {
        return;
    }
    m_accept->setDefault(false);
    m_reject->setDefault(true);
    // The focus has to move too: in a QDialog a focused auto-default button is the one Enter
    // presses.
    m_reject->setFocus();
}

QPushButton* MessageBoxDialog::addExtraButton(const QString& text) {
    if (m_reject == nullptr || m_extra != nullptr) {
        return m_extra;
    }
    m_extra = m_box->addButton(text, QDialogButtonBox::ActionRole);
    connect(m_extra, &QPushButton::clicked, this, [this] { done(ExtraResult); });
    return m_extra;
}

bool MessageBoxDialog::ask() {
    // Closing by Esc or the window's close button ends in reject and so gives false.
    return exec() == QDialog::Accepted;
}

} // namespace quorlin
