// What the main window keeps between starts: its size, place and maximised state, and the item
// list's column widths and sort. Values that do not read back (another version's, or damaged)
// are passed over and the defaults stay.

#include "app/main_window.h"
#include "convert/window_settings.h"
#include "items/ui/item_list_view.h"

#include <QByteArray>

namespace quorlin::app {

void MainWindow::restoreDesktopLayout() {
    const WindowLayoutTexts layout = loadWindowLayout(database());
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(layout.geometry),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    m_geometryRestored = decoded && !decoded.decoded.isEmpty() && restoreGeometry(decoded.decoded);
    m_ui.itemTable->restoreColumnWidths(QString::fromStdString(layout.columnWidths));
    m_ui.itemTable->restoreSort(QString::fromStdString(layout.sortOrder));
}

void MainWindow::showAsLeft() {
    if (m_geometryRestored) {
        show(); // maximised too when it was: the restore set the state
    } else {
        showMaximized();
    }
}

void MainWindow::storeDesktopLayout() {
    WindowLayoutTexts layout;
    layout.geometry = saveGeometry().toBase64().toStdString();
    layout.columnWidths = m_ui.itemTable->columnWidthsText().toStdString();
    layout.sortOrder = m_ui.itemTable->sortText().toStdString();
    storeWindowLayout(database(), layout);
}

} // namespace quorlin::app
