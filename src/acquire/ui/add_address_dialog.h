#pragma once

// The add-addresses dialog (AddressDialog): offer addresses pasted one per line are checked and
// added to the item table in the target group. Its top strip holds the shop search's controls.

#include "store/database.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QVBoxLayout;

namespace quorlin {

class ShopSearchStrip;

class AddAddressDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AddAddressDialog(const Database& db, QWidget* parent = nullptr);

    // The group that new rows go into (0 when the opener found no group row).
    std::int64_t targetGroup() const { return m_targetGroup; }
    void setTargetGroup(std::int64_t group) { m_targetGroup = group; }

    // openAddDialog's part: opens the dialog for the first of the checked groups, after the
    // warning when none is checked. Returns the modal result, or -1 when nothing was opened.
    // Lines dropped or pasted onto the list arrive in the text box as if pasted there.
    int openForGroups(const std::vector<std::string>& checkedNames, const QString& lines = {});

    // clearForShow: an empty text box and "共 0 项".
    void clearForShow();
    // "添加至下载源": the add command.
    void addAddresses();
    // Ctrl+Alt+I
    void toggleDebug();

    QWidget* m_searchPanel = nullptr;
    QLineEdit* m_shopAddress = nullptr;
    QLineEdit* m_keyword = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPlainTextEdit* m_addresses = nullptr;
    QPlainTextEdit* m_debug = nullptr;
    QCheckBox* m_check = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QWidget* m_processPanel = nullptr;
    QLabel* m_processCaption = nullptr;
    QPushButton* m_cancelSearch = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_statusCount = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Ctrl+Tab in the address box types the tab that Tab itself no longer does.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* makeSearchStrip();
    QHBoxLayout* makeButtonRow();
    void makeStatusBar(QVBoxLayout* layout);
    void makeBusyPanel();
    void connectCommands();
    void addressesChanged();
    void placeProcessPanel();

    const Database& m_db;
    std::int64_t m_targetGroup = 0;
    QString m_offeredLines;                  // for the text box once it is shown
    ShopSearchStrip* m_shopSearch = nullptr; // drives the shop search strip and its progress panel
};

} // namespace quorlin
