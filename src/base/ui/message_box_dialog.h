#pragma once

// The program's message box: an icon, the text and OK, or Yes and No. A long text (a list of
// malformed lines, a long error) keeps its first paragraph as the message and puts the rest into a
// scrollable area of bounded height, so the box and its buttons always fit on the screen.
// Addresses in the message never break across lines.

#include "base/ui/prompt_dialog.h"

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quorlin {

class MessageBoxDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Buttons { Ok, YesNo };

    MessageBoxDialog(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon,
                     Buttons buttons);

    // Makes No the button that Enter presses and that has the focus (Yes/No boxes only).
    void makeNoDefault();

    // The result exec() gives when the box was closed with its extra button.
    static constexpr int ExtraResult = 2;
    // Adds a third button after No (Yes/No boxes only) that closes the box with ExtraResult; a
    // letter in its text ("(&V)") answers without Alt like the others.
    QPushButton* addExtraButton(const QString& text);

    // Runs the box; true when it was closed with OK or Yes.
    bool ask();

    QLabel* textLabel() const { return m_text; }
    QPlainTextEdit* detail() const { return m_detail; } // nullptr when the text is short
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* rejectButton() const { return m_reject; } // nullptr for OK only
    QPushButton* extraButton() const { return m_extra; }   // nullptr unless added

    struct Parts {
        QString lead;   // shown as the message
        QString detail; // shown in the scrollable area; empty when everything fits
    };
    // Splits a text into the message and the scrolled rest.
    static Parts split(const QString& text);
    // The text with every address (a run of non-blank characters around "://") joined so that a
    // line break cannot fall inside it (zero-width joiners between its characters).
    static QString keepAddressesWhole(const QString& text);

  protected:
    // A button's letter answers without Alt, as in the system's message boxes.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLabel* m_text = nullptr;
    QPlainTextEdit* m_detail = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_reject = nullptr;
    QPushButton* m_extra = nullptr;
    QDialogButtonBox* m_box = nullptr;
};

} // namespace quorlin
