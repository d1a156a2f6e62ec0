#pragma once

// Window commands run through guardCommand: whatever a command lets escape (a database that is
// locked or damaged, say) is shown in the "错误" box, with a Chinese lead and the technical
// reason, and the window goes on. What the command had not done yet stays undone; what the user
// had (check marks, settings) stays in the window.

#include <exception>
#include <stdexcept>
#include <utility>

class QWidget;

namespace quorlin {

void showCommandError(QWidget* parent, const std::exception& error);

template <class Command> bool guardCommand(QWidget* parent, Command&& command) {
    try {
        std::forward<Command>(command)();
        return true;
    } catch (const std::exception& error) {
        showCommandError(parent, error);
    } catch (...) {
        showCommandError(parent, std::runtime_error("未知错误"));
    }
    return false;
}

// A slot for connect(): the command, guarded.
template <class Command> auto guarded(QWidget* parent, Command command) {
    return [parent, command = std::move(command)](auto&&...) { guardCommand(parent, command); };
}

} // namespace quorlin
