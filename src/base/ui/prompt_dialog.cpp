#include "base/ui/prompt_dialog.h"

#include "base/ui/message_box_dialog.h"

#include <QFileDialog>
#include <QInputDialog>

namespace quorlin {

namespace {

// Not owned: a replacement has to stay alive while it is installed, and passing null to setPrompts
// brings the real dialogs back.
Prompts* g_replacement = nullptr;

std::optional<QString> runFileDialog(QWidget* parent, const FileDialogRequest& request,
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(mode);
    // Saving may name a file that does not exist yet; opening requires an existing one.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.filter.isEmpty()) {
        dialog.setNameFilter(request.filter);
    }
    if (!request.defaultSuffix.isEmpty()) {
        dialog.setDefaultSuffix(request.defaultSuffix);
    }
    if (!request.initialPath.isEmpty()) {
        dialog.selectFile(request.initialPath);
    }
    // The dialog runs first, and its selection is read just when it was accepted. The emptiness
    // test guards constFirst, which needs at least one element.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace

Prompts& prompts() {
    static QtPrompts real;
    return g_replacement ? *g_replacement : real;
}

void setPrompts(Prompts* replacement) {
    g_replacement = replacement;
}

void QtPrompts::message(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon) {
    // The temporary box lives until ask returns, so the call blocks until the user closes it. With
    // a single button the result carries nothing and is dropped.
    MessageBoxDialog(parent, caption, text, icon, MessageBoxDialog::Buttons::Ok).ask();
}

bool QtPrompts::question(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon,
                         PromptDefault defaultAnswer) {
    // Escape and the window's close button answer No.
    MessageBoxDialog box(parent, caption, text, icon, MessageBoxDialog::Buttons::YesNo);
    if (defaultAnswer == PromptDefault::No) {
        box.makeNoDefault();
    }
    return box.ask();
}

PromptAnswer QtPrompts::questionWithExtra(QWidget* parent, const QString& caption, const QString& text,
                                          const QString& extraButton, PromptIcon icon) {
    MessageBoxDialog box(parent, caption, text, icon, MessageBoxDialog::Buttons::YesNo);
    box.addExtraButton(extraButton);
    switch (box.exec()) {
    case QDialog::Accepted:
        return PromptAnswer::Yes;
    case MessageBoxDialog::ExtraResult:
        return PromptAnswer::Extra;
    default:
        return PromptAnswer::No;
    }
}

std::optional<QString> QtPrompts::askText(QWidget* parent, const QString& caption, const QString& label,
                                          const QString& initial) {
    // The flag tells a cancelled dialog from an empty text that was confirmed: the first gives
    // nullopt, the second an empty string.
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, label, QLineEdit::Normal, initial, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> QtPrompts::saveFileName(QWidget* parent, const FileDialogRequest& request) {
    return runFileDialog(parent, request, QFileDialog::AcceptSave);
}

std::optional<QString> QtPrompts::openFileName(QWidget* parent, const FileDialogRequest& request) {
    return runFileDialog(parent, request, QFileDialog::AcceptOpen);
}

void ScriptedPrompts::clear() {
    m_calls.clear();
    m_answers.clear();
    m_unanswered = 0;
}

// When the queue is empty, a default-built answer is returned and the miss is counted, so a
// question beyond the script does not block.
ScriptedPrompts::Answer ScriptedPrompts::next() {
    if (m_answers.empty()) {
        ++m_unanswered;
        return {};
    }
    Answer answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

// An answer with yes unset means cancelled, and its text is then ignored. With yes set, even an
// empty text is returned as a value.
std::optional<QString> ScriptedPrompts::textAnswer() {
    const Answer answer = next();
    if (!answer.yes) {
        return std::nullopt;
    }
    return answer.text;
}

void ScriptedPrompts::message(QWidget*, const QString& caption, const QString& text, PromptIcon icon) {
    m_calls.push_back({PromptKind::Message, caption, text, icon, PromptButtons::Ok, {}, {}, {}});
}

bool ScriptedPrompts::question(QWidget*, const QString& caption, const QString& text, PromptIcon icon,
                               PromptDefault defaultAnswer) {
    // The default answer is recorded but does not influence the result, which comes from the queue
    // alone.
    m_calls.push_back(
        {PromptKind::Question, caption, text, icon, PromptButtons::YesNo, {}, {}, {}, defaultAnswer});
    return next().yes;
}

PromptAnswer ScriptedPrompts::questionWithExtra(QWidget*, const QString& caption, const QString& text,
                                                const QString& extraButton, PromptIcon icon) {
    PromptCall call{PromptKind::Question, caption, text, icon, PromptButtons::YesNoExtra};
    call.extraButton = extraButton;
    m_calls.push_back(call);
    const Answer answer = next();
    return answer.extra ? PromptAnswer::Extra : answer.yes ? PromptAnswer::Yes : PromptAnswer::No;
}

std::optional<QString> ScriptedPrompts::askText(QWidget*, const QString& caption, const QString& label,
                                                const QString& initial) {
    m_calls.push_back(
        {PromptKind::Text, caption, label, PromptIcon::None, PromptButtons::Ok, initial, {}, {}});
    return textAnswer();
}

// Shared by both file prompts, which differ in the recorded kind. The initial path is stored
// twice: in the place where other calls keep their text or label, and where askText keeps its
// initial text.
std::optional<QString> ScriptedPrompts::fileAnswer(PromptKind kind, const FileDialogRequest& request) {
    m_calls.push_back({kind, request.title, request.initialPath, PromptIcon::None, PromptButtons::Ok,
                       request.initialPath, request.defaultSuffix, request.filter});
    return textAnswer();
}

std::optional<QString> ScriptedPrompts::saveFileName(QWidget*, const FileDialogRequest& request) {
    return fileAnswer(PromptKind::SaveFile, request);
}

std::optional<QString> ScriptedPrompts::openFileName(QWidget*, const FileDialogRequest& request) {
    return fileAnswer(PromptKind::OpenFile, request);
}

} // namespace quorlin
