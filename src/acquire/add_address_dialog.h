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

class TfrmFormAddURL : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmFormAddURL(const Database& db, QWidget* parent = nullptr);

    // The group that new rows go into (0 when the opener found no group row).
    std::int64_t TargetGroup() const { return m_targetGroup; }
    void setTargetGroup(std::int64_t group) { m_targetGroup = group; }

    // _SearchURLClick's part: opens the dialog for the first of the checked groups, after the
    // warning when none is checked. Returns the modal result, or -1 when nothing was opened.
    int openForGroups(const std::vector<std::string>& checkedNames);

    // FormShow: an empty text box and "共 0 项".
    void FormShow();
    // "添加至下载源": the add command.
    void _StartDownloadClick();
    // Ctrl+Alt+I
    void toggleDebug();

    QWidget* _PanelSearch = nullptr;
    QLineEdit* _TaobaoURL = nullptr;
    QLineEdit* _Keyword = nullptr;
    QPushButton* _Search = nullptr;
    QPlainTextEdit* _URL = nullptr;
    QPlainTextEdit* _Debug = nullptr;
    QCheckBox* _check = nullptr;
    QPushButton* _StartDownload = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QWidget* _ProcessPanel = nullptr;
    QLabel* _lblCaption = nullptr;
    QPushButton* _Cancel2 = nullptr;
    QStatusBar* _StatusBar = nullptr;
    QLabel* _StatusCount = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* makeSearchStrip();
    QHBoxLayout* makeButtonRow();
    void makeStatusBar(QVBoxLayout* layout);
    void makeBusyPanel();
    void connectCommands();
    void _URLChange();
    void placeProcessPanel();

    const Database& m_db;
    std::int64_t m_targetGroup = 0;
    ShopSearchStrip* m_shopSearch = nullptr; // drives _PanelSearch and _ProcessPanel
};

} // namespace quorlin
