/*
 * Turns an escaped exception into text through commandErrorMessage and hands it to the shared
 * prompts for display.
 */
#include "store/ui/command_guard.h"

#include "base/ui/prompt_dialog.h"
#include "store/db_messages.h"

#include <QString>
#include <QWidget>

namespace quorlin {

void showCommandError(QWidget* parent, const std::exception& error) {
    prompts().error(parent, QStringLiteral("错误"), QString::fromStdString(commandErrorMessage(error)));
}

} // namespace quorlin
