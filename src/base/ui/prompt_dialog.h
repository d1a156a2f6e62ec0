#pragma once

// Every message box, yes/no question, text input and file dialog of the program goes through
// Prompts, so that widget tests can script the answers and check what was asked. QtPrompts shows
// the real dialogs; ScriptedPrompts records each call and answers from a queue.

#include <QString>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace quorlin {

enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, YesNo, YesNoExtra };
enum class PromptKind { Message, Question, Text, SaveFile, OpenFile };
// The button that Enter presses in a Yes/No question: No where a slip would destroy data.
enum class PromptDefault { Yes, No };
// The answer to a question with a third, named button beside Yes and No.
enum class PromptAnswer { Yes, No, Extra };

struct FileDialogRequest {
    QString title;
    QString initialPath;
    QString defaultSuffix; // without the dot, e.g. "csv"
    QString filter;        // Qt form: "csv格式-数据包v5.x(*.csv)"
};

class Prompts {
  public:
    virtual ~Prompts() = default;

    // A message with an OK button. Texts are shown as plain text, never as HTML.
    virtual void message(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon) = 0;
    // A Yes/No question; true when the answer is Yes.
    virtual bool question(QWidget* parent, const QString& caption, const QString& text,
                          PromptIcon icon = PromptIcon::Question,
                          PromptDefault defaultAnswer = PromptDefault::Yes) = 0;
    // A Yes/No question with a third button named extraButton (e.g. "查看数据包(&V)"), for an
    // answer that is neither; Yes is the default, Escape and the close button answer No.
    virtual PromptAnswer questionWithExtra(QWidget* parent, const QString& caption, const QString& text,
                                           const QString& extraButton,
                                           PromptIcon icon = PromptIcon::Question) = 0;
    // A line of text; nullopt when cancelled.
    virtual std::optional<QString> askText(QWidget* parent, const QString& caption, const QString& label,
                                           const QString& initial = {}) = 0;
    // A file name to write or read; nullopt when cancelled.
    virtual std::optional<QString> saveFileName(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual std::optional<QString> openFileName(QWidget* parent, const FileDialogRequest& request) = 0;

    void inform(QWidget* parent, const QString& caption, const QString& text) {
        message(parent, caption, text, PromptIcon::Information);
    }
    void warn(QWidget* parent, const QString& caption, const QString& text) {
        message(parent, caption, text, PromptIcon::Warning);
    }
    void error(QWidget* parent, const QString& caption, const QString& text) {
        message(parent, caption, text, PromptIcon::Error);
    }
};

class QtPrompts : public Prompts {
  public:
    void message(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon) override;
    bool question(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon,
                  PromptDefault defaultAnswer) override;
    PromptAnswer questionWithExtra(QWidget* parent, const QString& caption, const QString& text,
                                   const QString& extraButton, PromptIcon icon) override;
    std::optional<QString> askText(QWidget* parent, const QString& caption, const QString& label,
                                   const QString& initial) override;
    std::optional<QString> saveFileName(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<QString> openFileName(QWidget* parent, const FileDialogRequest& request) override;
};

struct PromptCall {
    PromptKind kind = PromptKind::Message;
    QString caption; // window title (file dialogs: their title)
    QString text;    // message, question or input label (file dialogs: the initial path)
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
    QString initial;                                  // text input: the initial text
    QString defaultSuffix;                            // file dialogs
    QString filter;                                   // file dialogs
    PromptDefault defaultAnswer = PromptDefault::Yes; // questions
    QString extraButton;                              // questions with a third button: its text
};

class ScriptedPrompts : public Prompts {
  public:
    // Answers are taken in order by questions (Yes/No), text inputs and file dialogs alike.
    void answerYes() { m_answers.push_back({true, {}}); }
    void answerNo() { m_answers.push_back({false, {}}); }
    // The third button of a question that has one; any other call takes it as No / Cancel.
    void answerExtra() { m_answers.push_back({false, {}, true}); }
    // nullopt stands for Cancel.
    void answerText(const std::optional<QString>& text) {
        m_answers.push_back({text.has_value(), text.value_or(QString())});
    }

    const std::vector<PromptCall>& calls() const { return m_calls; }
    // Calls that found no answer queued (answered No / Cancel); a test expects 0.
    int unanswered() const { return m_unanswered; }
    int pendingAnswers() const { return static_cast<int>(m_answers.size()); }
    void clear();

    void message(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon) override;
    bool question(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon,
                  PromptDefault defaultAnswer) override;
    PromptAnswer questionWithExtra(QWidget* parent, const QString& caption, const QString& text,
                                   const QString& extraButton, PromptIcon icon) override;
    std::optional<QString> askText(QWidget* parent, const QString& caption, const QString& label,
                                   const QString& initial) override;
    std::optional<QString> saveFileName(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<QString> openFileName(QWidget* parent, const FileDialogRequest& request) override;

  private:
    struct Answer {
        bool yes = false; // Yes, or (text and file answers) not cancelled
        QString text;
        bool extra = false; // the third button
    };
    Answer next();
    std::optional<QString> textAnswer();
    std::optional<QString> fileAnswer(PromptKind kind, const FileDialogRequest& request);

    std::vector<PromptCall> m_calls;
    std::deque<Answer> m_answers;
    int m_unanswered = 0;
};

// The prompts the program uses now: QtPrompts unless a test installed others.
Prompts& prompts();
// Installs replacement prompts (nullptr: back to QtPrompts). The caller keeps ownership.
void setPrompts(Prompts* replacement);

// Installs prompts for the length of a scope (tests).
class PromptsOverride {
  public:
    explicit PromptsOverride(Prompts& replacement) { setPrompts(&replacement); }
    ~PromptsOverride() { setPrompts(nullptr); }
    PromptsOverride(const PromptsOverride&) = delete;
    PromptsOverride& operator=(const PromptsOverride&) = delete;
};

} // namespace quorlin
