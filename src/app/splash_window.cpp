/*
 * Builds the start-up splash as nested widgets: the frameless window holds a bordered panel, the
 * panel holds a painted picture, and the loading text lies on the picture. The constructor also
 * places the window on the primary screen, but showing and closing it are left to the owner.
 */
#include "app/splash_window.h"

#include "app/app_info.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace quorlin::app {

namespace {

// The client size is the picture plus the panel layout's one-pixel margins: 467 + 2 = 469 and 307
// + 2 = 309. Change them together.
constexpr int kClientWidth = 469;
constexpr int kClientHeight = 309;

// The picture: the title on a soft blue band, drawn rather than shipped as an image file.
class SplashPicture : public QWidget {
  public:
    // The size is fixed because the painting below uses absolute positions and a plain QWidget
    // offers the layout no size hint.
    explicit SplashPicture(QWidget* parent) : QWidget(parent) { setFixedSize(467, 307); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // The gradient ends at 150, the height of the filled band, so the band reaches its last
        // colour exactly at its lower edge.
        QLinearGradient band(0, 0, 0, 150);
        band.setColorAt(0, QColor(185, 200, 229));
        band.setColorAt(1, QColor(246, 246, 246));
        painter.fillRect(QRect(0, 0, width(), 150), band);
        QFont title = programFont();
        // Pixel sizes, unlike point sizes, do not grow with the font DPI, so the text keeps
        // fitting its fixed rectangles.
        title.setPixelSize(40);
        title.setBold(true);
        painter.setFont(title);
        painter.setPen(QColor(48, 93, 184));
        painter.drawText(QRect(0, 60, width(), 60), Qt::AlignCenter, appTitle());
        QFont sub = programFont();
        sub.setPixelSize(14);
        painter.setFont(sub);
        painter.setPen(QColor(60, 60, 60));
        painter.drawText(QRect(0, 150, width(), 40), Qt::AlignCenter,
                         QStringLiteral("淘宝助理数据包下载工具"));
    }
};

} // namespace

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TfrmLoginShow"));
    resize(kClientWidth, kClientHeight);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::Box);
    panel->setLineWidth(1);
    panel->setStyleSheet(QStringLiteral("QFrame { background: white; border: 1px solid black; }"));
    auto* picture = new SplashPicture(panel);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(picture);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);

    // The label is a child of the picture, outside any layout, so it is placed by hand, 30 pixels
    // above the picture's lower edge.
    auto* loading = new QLabel(QStringLiteral("正在加载..."), picture);
    loading->move(21, 277);

    // Centred across, and somewhat above the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // For a screen 1080 high and a window 309 high: 540 - 221 = 319, against about 385 for
        // exact centring. The screen's own origin is added in the move, as it need not be 0,0.
        const int top = qRound(area.height() / 2.0) - qRound(height() / 1.4);
        move(area.x() + (area.width() - width()) / 2, area.y() + top);
    }
}

} // namespace quorlin::app
