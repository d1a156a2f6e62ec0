/*
 * Turns a failed command's exception into an error prompt for the user.
 */
#include "store/command_guard_widget.h"

#include "base/prompt_dialog.h"
#include "store/db_messages.h"

#include <QString>
#include <QWidget>

namespace quorlin {

void showCommandError(QWidget* parent, const std::exception& error) {
    // fromStdString decodes UTF-8, so the message must be in that encoding.
    prompts().error(parent, QStringLiteral("错误"), QString::fromStdString(commandErrorMessage(error)));
}

} // namespace quorlin
