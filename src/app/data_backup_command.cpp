/*
 * Backs up the window's database and puts backups back. Automatic backups run as a job on a
 * connection of their own, when the window starts and on an hourly look if one is due; the
 * portable backup, kept under a password, is written and read while the person waits. Both
 * restores inside the window end in replaceDatabase, which closes the window's connection, swaps
 * the file, opens it again and then closes the window. offerBackupAtStart does the same work
 * before there is a window and hands the reopened database to its caller.
 */
#include "app/data_backup_command.h"

#include "app/main_window.h"
#include "base/text_files.h"
#include "base/ui/diagnostic_box.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/qt_text.h"
#include "store/backup.h"
#include "store/database_key.h"
#include "store/db_messages.h"
#include "store/portable_backup.h"
#include "store/program_database.h"
#include "store/settings.h"
#include "store/startup.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <memory>

namespace quorlin::app {

namespace {

// An automatic backup is due once a day the window is used: looked at every hour.
constexpr int kDailyCheckMs = 60 * 60 * 1000;

// Shows the wait cursor for as long as the object lives, also when an exception ends the scope. Qt
// stacks override cursors, so each set needs exactly one restore; a copy would restore twice. Keep
// its scope shorter than any message box, or the box appears under the wait cursor.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Takes the text out of the field, empties the field and overwrites the UTF-8 bytes used on the
// way. The returned string still holds the password, so the caller has to pass it to wipeSecret
// when done.
std::string secretOf(QLineEdit* field) {
    QByteArray bytes = field->text().toUtf8();
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bytes.fill('\0');
    field->clear();
    return text;
}

QString restoreQuestion(const PortableHeader& header) {
    // Both values go in by one arg call, so a "%2" inside the first text, which comes from the
    // backup's header, is not taken for a placeholder.
    return QStringLiteral(
               "是否用 %1 的备份 (%2 个宝贝) 替换本数据文件夹现在的数据?\n现在的数据会先保存为自动备份.")
        .arg(fromUtf8(header.made), fromUtf8(groupedCount(header.items)));
}

} // namespace

// With confirm the password is for a new backup: it is typed twice and the note warns about it.
// Without, one field asks for an existing backup's password. Gives nullopt when cancelled; the
// password returned is the caller's to wipe.
std::optional<std::string> askBackupPassword(QWidget* parent, bool confirm) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8(confirm ? kBackupCaption : kRestoreCaption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* note = new QLabel(
        confirm ? QString::fromUtf8(kPasswordWarning) : QStringLiteral("请输入备份文件的密码."), &dialog);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* form = new QFormLayout;
    auto* first = new QLineEdit(&dialog);
    first->setObjectName(QStringLiteral("password"));
    first->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("密码:"), first);
    // Made in both cases, because the update below and the clearing after the dialog use it;
    // without confirm it is only hidden and is left out of the comparison.
    auto* second = new QLineEdit(&dialog);
    second->setObjectName(QStringLiteral("passwordAgain"));
    second->setEchoMode(QLineEdit::Password);
    if (confirm) {
        form->addRow(QStringLiteral("再次输入:"), second);
    } else {
        second->hide();
    }
    layout->addLayout(form);
    auto* mismatch = new QLabel(&dialog);
    mismatch->setStyleSheet(QStringLiteral("color: #c00000"));
    layout->addWidget(mismatch);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    // Captures the locals by reference, which holds because exec() returns before they go. With
    // "abc" in the first field and nothing in the second, OK is already off but no mismatch is
    // shown until the second field has text.
    const auto update = [&] {
        const bool empty = first->text().isEmpty();
        const bool differ = confirm && first->text() != second->text();
        mismatch->setText(differ && !second->text().isEmpty() ? QStringLiteral("两次输入的密码不一致")
                                                              : QString());
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!empty && !differ);
    };
    QObject::connect(first, &QLineEdit::textChanged, &dialog, update);
    QObject::connect(second, &QLineEdit::textChanged, &dialog, update);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Run once by hand, since no textChanged comes for fields that start empty; OK would otherwise
    // be enabled at first.
    update();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Both fields are emptied whether the dialog was accepted or not, and the second copy is wiped
    // at once as it served only the comparison.
    std::string password = secretOf(first);
    std::string again = secretOf(second);
    wipeSecret(again);
    if (!accepted) {
        wipeSecret(password);
        return std::nullopt;
    }
    return password;
}

DataBackupCommand::DataBackupCommand(MainWindow& window) : QObject(&window), m_window(window) {
    // A replaceable function, so the backup and restore commands can get a password without
    // opening the dialog.
    askPassword = [this](bool confirm) { return askBackupPassword(&m_window, confirm); };
    m_daily.setInterval(kDailyCheckMs);
    connect(&m_daily, &QTimer::timeout, this, [this] {
        if (automaticBackupDue(m_window.context().dataFolder)) {
            backUpInBackground();
        }
    });
}

// Starts the hourly look, tells the person once where the key is kept, and makes a backup if one
// is due now. The timer alone would leave the first look an hour away.
void DataBackupCommand::startUp() {
    m_daily.start();
    const std::filesystem::path folder = m_window.context().dataFolder;
    try {
        const std::optional<FolderKey> key = findFolderKey(folder);
        // A key whose location is not the folder's own key file is kept outside the folder, so
        // copying the folder leaves it behind. That is the case the notice is for.
        const bool inStore = key && key->location != utf8FromPath(keyFile(folder));
        if (inStore && readParameter(m_window.database(), ParamKey::AccountKeyNoticeShown) != "1") {
            prompts().inform(
                &m_window, QStringLiteral("提示"),
                QStringLiteral("本数据文件夹的数据库密钥保存在") + fromUtf8(key->location) +
                    QStringLiteral("中, 数据只能在这台电脑的这个用户帐户下打开; 复制到别的电脑或帐户, "
                                   "或重装系统后都无法打开.\n要把数据带到别处, 请用 文件 → 备份数据..."));
            // Marked after the notice was shown, so a program ended before that shows it again
            // next time.
            writeParameterCreating(m_window.database(), ParamKey::AccountKeyNoticeShown, "1",
                                   "已提示数据库密钥所在");
        }
    } catch (const std::exception& e) {
        // A failed notice is only logged; the backup below is still considered.
        m_window.debugBox()->append(std::string("密钥位置提示失败: ") + e.what());
    }
    if (automaticBackupDue(folder)) {
        backUpInBackground();
    }
}

void DataBackupCommand::backUpInBackground() {
    // One job at a time. This return emits nothing, as the running job will emit
    // automaticBackupEnded itself.
    if (m_job.running()) {
        return;
    }
    std::shared_ptr<Database> connection;
    try {
        // The job gets a connection of its own instead of sharing the window's. It is opened
        // before the job starts, so a failure here ends like a failed backup: a log line and
        // automaticBackupEnded with an empty name.
        connection = std::make_shared<Database>(m_window.database().openAnother());
    } catch (const std::exception& e) {
        m_window.debugBox()->append(std::string("自动备份失败: ") + e.what());
        emit automaticBackupEnded({});
        return;
    }
    const std::filesystem::path folder = m_window.context().dataFolder;
    // The work captures the connection and a copy of the folder, not the window; the window is
    // touched only in the callbacks for the result and the error.
    m_job.start(
        [connection, folder](const CancelFlag& cancel) {
            return utf8FromPath(
                makeAutomaticBackup(*connection, folder, std::chrono::system_clock::now(), &cancel).file);
        },
        [this](const std::string& file) {
            m_window.debugBox()->append("已自动备份数据库: " + file);
            emit automaticBackupEnded(fromUtf8(file));
        },
        nullptr,
        [this](std::exception_ptr error) {
            try {
                // Rethrown because the message of an exception_ptr can be reached only by catching
                // it.
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                m_window.debugBox()->append(std::string("自动备份失败: ") + e.what());
            }
            emit automaticBackupEnded({});
        });
}

void DataBackupCommand::backUpToCarry() {
    if (m_window.isBusy()) {
        return;
    }
    FileDialogRequest request;
    request.title = QString::fromUtf8(kBackupCaption);
    // On 9 March 2025 this suggests "Quorlin2-备份-20250309.qbak" in the home folder.
    request.initialPath =
        QDir::home().filePath(QStringLiteral("Quorlin2-备份-%1.qbak")
                                  .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    request.defaultSuffix = QStringLiteral("qbak");
    request.filter = QStringLiteral("Quorlin2 备份(*.qbak)");
    const std::optional<QString> file = prompts().saveFileName(&m_window, request);
    if (!file) {
        return;
    }
    std::optional<std::string> password = askPassword(true);
    if (!password) {
        return;
    }
    try {
        // Declared outside the inner block, whose end takes the wait cursor away before the
        // message that needs the header's count.
        PortableHeader header;
        {
            const WaitCursor wait;
            header = writePortableBackup(m_window.database(), pathFromUtf8(file->toStdString()), *password);
        }
        // Wiped before the message box, which may stay open for long; the handler below wipes it
        // for a failed backup.
        wipeSecret(*password);
        prompts().inform(
            &m_window, QString::fromUtf8(kBackupCaption),
            QStringLiteral("备份完成 (%1 个宝贝):\n%2\n\n").arg(fromUtf8(groupedCount(header.items)), *file) +
                QString::fromUtf8(kPasswordWarning));
    } catch (const std::exception& e) {
        wipeSecret(*password);
        prompts().error(&m_window, QStringLiteral("错误"),
                        QStringLiteral("备份失败: ") + QString::fromStdString(e.what()));
    }
}

// The backup is first unpacked to a prepared file, then the person is asked, and only after a yes
// is the database replaced. Until then the current data stays in use, so each earlier return
// leaves it as it was.
void DataBackupCommand::restoreFromCarry() {
    if (m_window.isBusy()) {
        return;
    }
    FileDialogRequest request;
    request.title = QString::fromUtf8(kRestoreCaption);
    request.initialPath = QDir::homePath();
    request.filter = QStringLiteral("Quorlin2 备份(*.qbak);;所有文件(*)");
    const std::optional<QString> file = prompts().openFileName(&m_window, request);
    if (!file) {
        return;
    }
    std::optional<std::string> password = askPassword(false);
    if (!password) {
        return;
    }
    const std::filesystem::path folder = m_window.context().dataFolder;
    PreparedRestore prepared;
    try {
        // Lives inside the try, so it is gone before the handler shows its error box.
        const WaitCursor wait;
        prepared = preparePortableRestore(folder, pathFromUtf8(file->toStdString()), *password);
    } catch (const std::exception& e) {
        wipeSecret(*password);
        prompts().error(&m_window, QStringLiteral("错误"), QString::fromStdString(commandErrorMessage(e)));
        return;
    }
    wipeSecret(*password);
    // Problems the preparation recognises come back as a value with a message of their own;
    // exceptions are handled above.
    if (prepared.problem != RestoreProblem::None) {
        prompts().warn(&m_window, QString::fromUtf8(kRestoreCaption), fromUtf8(prepared.message));
        return;
    }
    if (!prompts().question(&m_window, QString::fromUtf8(kRestoreCaption), restoreQuestion(prepared.header),
                            PromptIcon::Question, PromptDefault::No)) {
        // After a no, which is also the default answer, the prepared file has no further use. A
        // failure to remove it is ignored, since the person's data is not concerned.
        std::error_code ec;
        std::filesystem::remove(prepared.prepared, ec);
        return;
    }
    const std::filesystem::path ready = prepared.prepared;
    // The function runs while the window has no open connection, so it works from the captured
    // paths and must not use the window's database.
    replaceDatabase([folder, ready] {
        try {
            replaceFolderDatabase(folder, ready);
        } catch (...) {
            std::error_code ec;
            std::filesystem::remove(ready, ec);
            // Passed on after the prepared file is removed, so that replaceDatabase reports the
            // failure instead of success.
            throw;
        }
        return std::string("数据已恢复.");
    });
}

// Asks only when a sound automatic backup exists. The restore searches for the newest one again,
// and finding none by then is thrown, so it is reported as a failure.
void DataBackupCommand::offerBackupAfterDamage() {
    const std::filesystem::path folder = m_window.context().dataFolder;
    const std::optional<SoundBackup> sound = newestSoundBackup(folder);
    if (!sound || !prompts().question(&m_window, QString::fromUtf8(kRestoreCaption),
                                      fromUtf8(restoreFromBackupQuestion(*sound)), PromptIcon::Question)) {
        return;
    }
    replaceDatabase([folder] {
        const std::optional<RestoredBackup> restored = restoreNewestAutomaticBackup(folder);
        if (!restored) {
            throw std::runtime_error("没有可用的自动备份");
        }
        return "数据已恢复; 损坏的文件保留为 " + utf8FromPath(restored->kept);
    });
}

// The replace function returns the text for success and throws on failure. The result is true only
// if both the replacement and the reopening worked; the window is then told to close, so callers
// should do nothing more with the data.
bool DataBackupCommand::replaceDatabase(const std::function<std::string()>& replace) {
    std::string done;
    std::string failure;
    {
        const WaitCursor wait;
        // Every connection of the window goes first: the file is replaced under none.
        m_window.database() = Database();
        try {
            done = replace();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        try {
            // Tried even when the replacement failed, so that the window gets a database back to
            // go on with. If this fails too, both messages are shown, one a line.
            m_window.database() = std::move(openDatabaseForProgram(m_window.context().programDir).database);
        } catch (const std::exception& e) {
            failure += (failure.empty() ? "" : "\n") + openErrorMessage(e);
        }
    }
    if (!failure.empty()) {
        prompts().error(&m_window, QStringLiteral("错误"), QStringLiteral("恢复失败: ") + fromUtf8(failure));
        return false;
    }
    prompts().inform(&m_window, QString::fromUtf8(kRestoreCaption),
                     fromUtf8(done) + QStringLiteral("\n程序将关闭, 请重新启动 Quorlin2."));
    m_window.close();
    return true;
}

// There is no window yet, so the prompts have no parent and the success text goes to notes for the
// caller to show. False covers no sound backup, a no, and a failed restore.
bool offerBackupAtStart(Database& database, const std::filesystem::path& dataFolder,
                        const std::filesystem::path& programDir, std::vector<std::string>& notes) {
    const std::optional<SoundBackup> sound = newestSoundBackup(dataFolder);
    if (!sound || !prompts().question(nullptr, QString::fromUtf8(kRestoreCaption),
                                      fromUtf8(restoreFromBackupQuestion(*sound)), PromptIcon::Question)) {
        return false;
    }
    // Closed before the file is replaced. An exception before the reopening leaves it closed, so
    // after false the caller cannot take the database to be open.
    database = Database();
    try {
        const std::optional<RestoredBackup> restored = restoreNewestAutomaticBackup(dataFolder);
        database = std::move(openDatabaseForProgram(programDir).database);
        // Without a restored backup the database has still been opened again, but the answer stays
        // false and no note is added.
        if (restored) {
            notes.push_back("已用 " + backupTimeText(restored->used.backup.time) +
                            " 的备份恢复数据库; 损坏的文件保留为 " + utf8FromPath(restored->kept));
            return true;
        }
    } catch (const std::exception& e) {
        prompts().error(nullptr, QStringLiteral("错误"), QStringLiteral("恢复失败: ") + fromUtf8(e.what()));
    }
    return false;
}

} // namespace quorlin::app
