#include "convert/ui/file_exists_dialog.h"

#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_program_setup.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quorlin {

namespace {

// One slot for the whole process, so a scripted answer goes to whichever dialog asks next.
std::optional<FileExistsAnswer>& nextAnswer() {
    static std::optional<FileExistsAnswer> answer;
    return answer;
}

struct ButtonSpec {
    const char* text;
    const char* hint;
    FileExistsAnswer result;
    Qt::Key letter; // the letter in the text's brackets, also for 覆盖, whose text marks none
};

const ButtonSpec kButtons[4] = {
    {"追加(&A)", "将追加写入在此文件后面", FileExistsAnswer::Append, Qt::Key_A},
    {"覆盖(D)", "将覆盖写入此文件", FileExistsAnswer::Overwrite, Qt::Key_D},
    {"新文件(&N)", "新建一个其他名称的文件", FileExistsAnswer::NewFile, Qt::Key_N},
    {"取消(&C)", "", FileExistsAnswer::Cancel, Qt::Key_C},
};

} // namespace

FileExistsDialog::FileExistsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfrmMsgBox"));
    setWindowTitle(QStringLiteral("提示"));
    setWindowFlags(kDialogWindowFlags);
    setFixedSize(443, 166);
    setFont(programFont());

    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setFixedSize(73, 65);
    m_image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    m_image->setAlignment(Qt::AlignCenter);
    m_label = new QLabel(QStringLiteral("文件已存在,请选择要做的操作？"), this);
    m_label->setObjectName(QStringLiteral("lblCaption"));
    m_label->setTextFormat(Qt::PlainText); // the path comes from the user
    m_label->setWordWrap(true);
    m_label->setFixedSize(305, 49);
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("lblRefusal"));
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the line uses space only when ask() has a
    // refusal to show.
    m_refusal->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(m_image);
    top->addWidget(m_label, 1);
    auto* row = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        const ButtonSpec& spec = kButtons[i];
        auto* b = new QPushButton(QString::fromUtf8(spec.text), this);
        b->setObjectName(QStringLiteral("Button%1").arg(i + 1));
        // Push buttons in a QDialog are auto-default otherwise, and pressing Enter would then
        // choose one of these actions.
        b->setAutoDefault(false);
        if (*spec.hint != '\0') {
            b->setToolTip(QString::fromUtf8(spec.hint));
        }
        const int result = static_cast<int>(spec.result);
        // done() closes the box and makes `result` the return value of exec().
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(b);
        m_buttons[i] = b;
    }
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(m_refusal);
    column->addLayout(row);
}

// Passing nullopt withdraws an answer that has not been used yet.
void FileExistsDialog::setNextAnswer(std::optional<FileExistsAnswer> answer) {
    nextAnswer() = answer;
}

FileExistsAnswer FileExistsDialog::ask(const QString& label, const QString& appendRefusal) {
    m_label->setText(label);
    m_refusal->setText(appendRefusal);
    m_refusal->setVisible(!appendRefusal.isEmpty());
    m_buttons[0]->setEnabled(appendRefusal.isEmpty());
    // Enter answers with the first button that can act, and it shows so: 追加, or 新文件 when the
    // file refuses an append.
    QPushButton* preferred = appendRefusal.isEmpty() ? m_buttons[0] : m_buttons[2];
    for (QPushButton* b : m_buttons) {
        b->setDefault(b == preferred);
    }
    preferred->setFocus();
    if (const auto scripted = std::exchange(nextAnswer(), std::nullopt)) {
        return *scripted;
    }
    if (parentWidget() != nullptr) {
        move(parentWidget()->window()->geometry().center() - rect().center());
    }
    switch (exec()) {
    case 1:
        return FileExistsAnswer::Append;
    case 6:
        return FileExistsAnswer::Overwrite;
    case 10:
        return FileExistsAnswer::NewFile;
    default: // 2, or 0 when closed by the title bar or Escape
        return FileExistsAnswer::Cancel;
    }
}

void FileExistsDialog::keyPressEvent(QKeyEvent* event) {
    // A button's letter answers without Alt, as in the program's message boxes.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (held == Qt::NoModifier) {
        for (int i = 0; i < 4; ++i) {
            if (kButtons[i].letter == event->key() && m_buttons[i]->isEnabled()) {
                m_buttons[i]->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

// The callbacks keep a reference to the dialog and the bare parent pointer, so both must outlive
// the returned prompter.
FileExistsPrompter windowFileExistsPrompter(QWidget* parent, FileExistsDialog& dialog, PackageKind kind) {
    FileExistsPrompter prompter;
    prompter.kind = kind;
    prompter.choose = [&dialog](const std::string& label, const std::string& appendRefusal) {
        return dialog.ask(QString::fromStdString(label), QString::fromStdString(appendRefusal));
    };
    prompter.confirm = [parent](const std::string& question) {
        return prompts().question(parent, QStringLiteral("提示"), QString::fromStdString(question),
                                  PromptIcon::Question);
    };
    prompter.error = [parent](const std::string& message) {
        prompts().error(parent, QStringLiteral("提示"), QString::fromStdString(message));
    };
    return prompter;
}

} // namespace quorlin
