#pragma once

// The main window's commands that belong to no larger part: the output folder, minimise and
// restore, exit, online update, the maker's help page, web site and feedback mail, the
// calculator, the database check, the reset of the save location and the about box.

#include <QObject>
#include <QString>

#include <filesystem>

class QLineEdit;
class QWidget;

namespace quorlin::app {

class HelpWindow;
class MainWindow;
struct MainWindowUi;
class TrayController;

// The maker's addresses (placeholders until the real ones are known).
inline constexpr const char* kHelpAddress = "http://www.quorlin2.example/help/";
inline constexpr const char* kWebSiteAddress = "http://www.quorlin2.example/";
inline constexpr const char* kFeedbackAddress = "mailto:support@quorlin2.example";

// Shows the folder in the desktop's file manager; says so in a box over `window` when none opens
// (no file manager installed, or it refused the folder).
void showFolder(QWidget* window, const QString& folder);

class SmallCommands : public QObject {
    Q_OBJECT
  public:
    // Connects itself to the window's menu items and tool buttons; the package path field is
    // the one it reads and resets.
    SmallCommands(MainWindow& window, const MainWindowUi& ui, TrayController& tray);

    void openOutputFolder();
    void minimiseWindow();
    void onlineUpdate();
    void openHelp();
    // 帮助 and F1: the help page shipped with the program.
    void openLocalHelp();
    HelpWindow* helpWindow() const { return m_help; }
    void openWebSite();
    void sendFeedback();
    void runCalculator();
    void checkDatabase();
    void resetSaveLocation();
    void showAbout();

    // The update program beside the main program: "update" ("update.exe" on Windows).
    static QString updateProgramPath(const std::filesystem::path& programDir);
    // The platform's calculator found on the search path; empty when there is none.
    static QString findCalculator();

  private:
    MainWindow& m_window;
    HelpWindow* m_help = nullptr; // a child of the window, made when first opened
    TrayController& m_tray;
    QLineEdit* m_packageFile;
};

} // namespace quorlin::app
