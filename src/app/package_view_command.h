#pragma once

// 工具 → 查看数据包...: asks for a package file and shows it; rows taken out of it go back to
// 未下载 in the list when this data folder holds their offers.

#include <QObject>
#include <QString>

namespace quorlin::app {

class MainWindow;
struct MainWindowUi;

class PackageViewCommand : public QObject {
    Q_OBJECT
  public:
    PackageViewCommand(MainWindow& window, const MainWindowUi& ui);

    void choosePackage();
    void showPackage(const QString& file);

  private:
    MainWindow& m_window;
    const MainWindowUi& m_ui;
};

} // namespace quorlin::app
