#pragma once

// FileExistsDialog: the question what to do with an existing package file (append, overwrite, new
// file, cancel). One instance, reused; the decisions that follow the answer are in
// file_exists_choice.h, the confirmations go through the prompts seam.

#include "convert/file_exists_choice.h"

#include <QDialog>

#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace quorlin {

class FileExistsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit FileExistsDialog(QWidget* parent = nullptr);

    // Shows the dialog modally with the label text; the result of the button clicked (2 when
    // the dialog is closed otherwise). With an appendRefusal, that line stands under the label and
    // 追加 is disabled.
    FileExistsAnswer ask(const QString& label, const QString& appendRefusal = {});

    QLabel* lblCaption() const { return m_label; }
    QLabel* lblRefusal() const { return m_refusal; }
    QPushButton* button(int index) const { return m_buttons[index]; }

    // Tests: the next ask() answers this without showing the dialog (and records the label).
    static void setNextAnswer(std::optional<FileExistsAnswer> answer);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLabel* m_label;
    QLabel* m_image;
    QLabel* m_refusal;
    QPushButton* m_buttons[4];
};

// The prompter of the choice for a run of the kind started from a window: the dialog, then Yes/No
// boxes and the error box of the prompts seam (caption "提示").
FileExistsPrompter windowFileExistsPrompter(QWidget* parent, FileExistsDialog& dialog, PackageKind kind);

} // namespace quorlin
