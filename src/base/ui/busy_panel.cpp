/*
 * Draws a ring of fading dots and the panel that carries it beside a caption, a progress bar and a
 * cancel button. The ring's timer runs between its show and hide events, so showing or hiding the
 * panel also starts or stops the animation. Cancelling ends no work here: it sets the shared flag
 * and leaves the reaction to whoever holds it. An operation calls showBusy first, which clears the
 * previous bar, and then setProgress if it has steps to count.
 */
#include "base/ui/busy_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorlin {

namespace {
constexpr int kDots = 8;
constexpr int kFrameMs = 100;
} // namespace

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(32, 32);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % kDots;
        update();
    });
}

void BusyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < kDots; ++i) {
        // The dot at the current frame is darkest; the ones behind it fade out.
        const int age = (m_frame - i + kDots) % kDots;
        QColor color(48, 93, 184);
        // Age runs from 0 to 7, so alpha falls from 255 to 59. At frame 2, dot 2 has age 0, while
        // dot 3, just ahead, has age 7 and is the faintest.
        color.setAlpha(255 - age * 28);
        painter.setBrush(color);
        painter.save();
        painter.rotate(360.0 * i / kDots);
        painter.drawEllipse(QPointF(0, -11), 3.2, 3.2);
        painter.restore();
    }
}

void BusyAnimation::showEvent(QShowEvent*) {
    m_timer->start();
}

void BusyAnimation::hideEvent(QHideEvent*) {
    m_timer->stop();
}

// A null flag is replaced by one of the panel's own, so the cancel handler can use it without a
// check.
BusyPanel::BusyPanel(CancelFlagPtr cancel, QWidget* parent)
    : QFrame(parent), m_cancelFlag(cancel ? std::move(cancel) : std::make_shared<CancelFlag>()),
      m_caption(new QLabel(QStringLiteral("正在处理中..."), this)), m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("取消"), this)) {
    setObjectName(QStringLiteral("ProgressPanel"));
    setFixedSize(kWidth, kHeight);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_caption->setObjectName(QStringLiteral("_lblCaption"));
    m_caption->setWordWrap(true);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_progress->setObjectName(QStringLiteral("_Progress"));
    m_progress->setFixedHeight(14);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_cancel->setObjectName(QStringLiteral("_Cancel"));

    auto* animation = new BusyAnimation(this);
    animation->setObjectName(QStringLiteral("_Animation"));

    auto* top = new QHBoxLayout;
    top->addWidget(animation, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addWidget(m_caption, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_progress, 1);
    bottom->addStretch(0);
    bottom->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    // The panel hides and the flag is set before the signal goes out, so directly connected slots
    // find both already done.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        hide();
        m_cancelFlag->request();
        emit cancelled();
    });
    // An explicit hide keeps the panel from appearing together with its parent window.
    hide();
}

void BusyPanel::setCaption(const QString& text) {
    m_caption->setText(text);
}

void BusyPanel::setProgress(qint64 done, qint64 total) {
    if (total <= 0) {
        m_progress->hide();
        return;
    }
    // QProgressBar counts in int; large counts are scaled to per mille.
    constexpr qint64 kScale = 1000;
    const bool scaled = total > 1000000;
    // The range goes first because QProgressBar ignores a value outside its current range.
    // 1,500,000 of 3,000,000 becomes 500 of 1000, while 5 of 3 is capped at 3 of 3.
    m_progress->setRange(0, static_cast<int>(scaled ? kScale : total));
    m_progress->setValue(static_cast<int>(scaled ? done * kScale / total : std::min(done, total)));
    m_progress->show();
}

void BusyPanel::setProgressText(const QString& text) {
    m_progress->setFormat(text);
    m_progress->setTextVisible(!text.isEmpty());
    // The bar grows to hold its line; without one it stays the thin bar other operations show.
    m_progress->setFixedHeight(text.isEmpty() ? 14 : 18);
}

void BusyPanel::showBusy(const QString& caption) {
    setCaption(caption);
    setProgressText(QString());
    m_progress->hide();
    show();
    raise();
}

} // namespace quorlin
