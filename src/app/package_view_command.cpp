/*
 * Opens a package file in a viewer and carries removals made there back to the main list.
 * choosePackage gets a path from the file prompt and hands it to showPackage, which also takes a
 * path directly. While the viewer runs, its callback updates the database first and then the list
 * rows whose ids the update returned.
 */
#include "app/package_view_command.h"

#include "app/main_window.h"
#include "app/main_window_ui.h"
#include "base/text_files.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/screen_fit.h"
#include "convert/ui/package_view_dialog.h"
#include "items/run_item_store.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"
#include "store/db_messages.h"

#include <QAction>
#include <QLineEdit>

namespace quorlin::app {

PackageViewCommand::PackageViewCommand(MainWindow& window, const MainWindowUi& ui)
    : QObject(&window), m_window(window), m_ui(ui) {
    connect(ui.menuPackageView, &QAction::triggered, this, &PackageViewCommand::choosePackage);
}

void PackageViewCommand::choosePackage() {
    FileDialogRequest request;
    request.title = QStringLiteral("查看数据包");
    request.initialPath = m_ui.packageFile ? m_ui.packageFile->text() : QString();
    request.defaultSuffix = QStringLiteral("csv");
    request.filter = QStringLiteral("数据包 (*.csv);;所有文件 (*)");
    const std::optional<QString> file = prompts().openFileName(&m_window, request);
    // No value and an empty path both end the command without a viewer.
    if (file && !file->isEmpty()) {
        showPackage(*file);
    }
}

void PackageViewCommand::showPackage(const QString& file) {
    PackageViewDialog dialog(pathFromUtf8(file.toStdString()), &m_window);
    // Set before exec, which blocks until the viewer closes. Errors are caught inside the callback
    // because Qt does not support exceptions that pass through its event loop.
    dialog.setRowsRemoved([this](const std::vector<std::string>& offers) {
        try {
            for (std::int64_t uniqid : setOffersNotDownloaded(m_window.database(), offers)) {
                m_ui.itemTable->itemModel()->setItemState(uniqid, ItemState::NotDownloaded);
            }
        } catch (const std::exception& e) {
            prompts().error(&m_window, QStringLiteral("错误"),
                            QString::fromStdString(commandErrorMessage(e)));
        }
    });
    fitIntoScreen(dialog);
    dialog.exec();
}

} // namespace quorlin::app
