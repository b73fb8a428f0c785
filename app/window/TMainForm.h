// The one window of the workbench. It builds the component tree, switches
// header buttons, picks list icons and opens the record menu; every user event
// is handed to the workbench module, which connects to the controls, and its
// start, state and end to its host.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "app/widgets/QvListModel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QAction;
class QPlainTextEdit;
class QSpinBox;
class QTextBrowser;
class QTimer;
class QToolButton;
class QPushButton;
class QCheckBox;
class QVariantAnimation;

namespace qv {

class QvBusyIndicator;
class QvColorBox;
class QvListBoxItem;
class QvListView;
class QvOverlay;
class QvSearchEdit;
class QvSlideStack;
class QvSwitch;
class QvFlowPanel;
class TMainForm;
class UiDocking;
class WindowHost;

// Set before the window's constructor runs; the window is the last of the
// four long-lived objects.
extern TMainForm* MainForm;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(WindowHost* host = nullptr);
    ~TMainForm() override;
    // The host goes before the window only at the very end: then the window asks nothing more.
    void SetHost(WindowHost* host) { host_ = host; }

    void SetHeaderMode(unsigned mode);
    QPixmap RecordIcon(bool isLink, bool isFavourite, bool isLocked) const;
    QPixmap ItemImage(const QvListItem& item) const;
    // The drawer takes the focus as it opens (its first control) and keeps Tab among its controls; as it
    // closes, the focus goes back to where it was.
    void HideDrawer();
    void ShowDrawer();
    bool DrawerShown() const;
    void SetSyncAnimation(bool on);
    void ShowRecordMenu(int row);
    void ShowMainWindow();
    QString Translate(const QString& key) const;
    void ApplyLanguage();
    // Puts a text into the message strip, sized to the text and wrapped inside the window.
    void SetMessageText(const QString& text);
    // The message strip with the text, over everything else; HideMessageStrip takes it away.
    void ShowMessageStrip(const QString& text);
    void HideMessageStrip();
    // The mask that dims the window while a question is open; shown, it closes the record menu.
    void SetMask(bool shown);
    // The indicator in the middle of the window while a cloud request is under way.
    void SetBusyIndicator(bool on);
    // The password field back to dots, its eye button off.
    void HidePassword();
    // The record menu's two views: its entries under the record's title, or the record's history.
    void ShowRecordMenuEntries();
    void ShowRecordHistory();

    // Runs the start-up work once the window exists; the constructor stays free of it
    // so that the objects are all built before any of them acts.
    void FormCreate();
    void FormSaveState();
    void FormDestroy();

    // Ends the run the way the tray's exit does: close really closes.
    void CloseForGood();

    UiDocking* Docking() const { return docking_; }

    // Header bars.
    QWidget* HeaderMaster = nullptr;
    QToolButton* toolMore = nullptr;
    QToolButton* toolAdd = nullptr;
    QLabel* LabelTitleMaster = nullptr;
    QToolButton* toolSync = nullptr;
    QWidget* RoundRectSyncFlag = nullptr;
    QVariantAnimation* FloatAnimationSyncButton = nullptr;
    QWidget* HeaderBack = nullptr;
    QToolButton* toolBack = nullptr;
    QLabel* LabelTitle = nullptr;
    QToolButton* toolNotebook = nullptr;
    QToolButton* toolDone = nullptr;
    QToolButton* toolMulti = nullptr;
    QToolButton* toolEdit = nullptr;
    QWidget* Footer = nullptr;
    QPushButton* ButtonAllSelect = nullptr;
    QCheckBox* CheckBoxAllSelect = nullptr;
    QPushButton* ButtonAllFavorite = nullptr;
    QPushButton* ButtonAllUnFavorite = nullptr;
    QPushButton* ButtonAllDelete = nullptr;

    // Pages.
    QvSlideStack* TabMain = nullptr;
    QWidget* PageHomeTags = nullptr;
    QvListView* ListViewTags = nullptr;
    QWidget* PageHome = nullptr;
    QvSearchEdit* EditSearch = nullptr;
    QvListView* ListViewRecords = nullptr;
    QWidget* PageDetail = nullptr;
    QWidget* PanelDetail = nullptr;
    QPlainTextEdit* MemoDoc = nullptr;
    QLabel* LabelDoc = nullptr;
    QWidget* PanelLinks = nullptr;
    QLineEdit* EditUrl = nullptr;
    QLineEdit* EditLogin = nullptr;
    QLineEdit* EditPwd = nullptr;
    QAction* EditPwdButton = nullptr;  // shows the password while it is on
    QWidget* LayoutBrowser = nullptr;
    QTextBrowser* WebBrowserMd = nullptr;  // a QvReadView
    QWidget* PageTag = nullptr;
    QvFlowPanel* FlowLayoutTags = nullptr;
    QvFlowPanel* FlowLayoutAvailableTags = nullptr;
    QLineEdit* EditAddTag = nullptr;
    QToolButton* ButtonAddTag = nullptr;
    QWidget* PageOption = nullptr;
    QvListBoxItem* ListBoxItemStartup = nullptr;
    QvSwitch* SwitchStartup = nullptr;
    QvListBoxItem* ListBoxItemMarkdown = nullptr;
    QvSwitch* SwitchMarkdown = nullptr;
    QvListBoxItem* ListBoxItemEnableLock = nullptr;
    QSpinBox* SpinBoxLock = nullptr;
    QvListBoxItem* ListBoxItemColorProject = nullptr;
    QComboBox* ComboBoxUi = nullptr;
    QvListBoxItem* ListBoxItemDocBkColor = nullptr;
    QvColorBox* ComboColorBoxBk = nullptr;
    QvListBoxItem* ListBoxItemDocFontColor = nullptr;
    QvColorBox* ComboColorBoxFont = nullptr;
    QvListBoxItem* ListBoxItemDocFontSize = nullptr;
    QSpinBox* SpinBoxFontSize = nullptr;
    QvListBoxItem* ListBoxItemAbout = nullptr;
    QWidget* PageAbout = nullptr;
    QLabel* LabelProduct = nullptr;
    QLabel* LabelSlogan = nullptr;
    QWidget* LayoutStart = nullptr;
    QPushButton* ButtonStart = nullptr;
    QWidget* ListBoxAbout = nullptr;
    QvListBoxItem* ListBoxItemAboutMd = nullptr;
    QvListBoxItem* ListBoxItemAboutHelp = nullptr;
    QvListBoxItem* ListBoxItemAboutVersion = nullptr;
    QWidget* PageSync = nullptr;
    QWidget* LayoutAccountLogin = nullptr;
    QLineEdit* EditSyncAccount = nullptr;
    QLineEdit* EditSyncPassword = nullptr;
    QCheckBox* CheckBoxAccount = nullptr;
    QLabel* LabelSync = nullptr;
    QPushButton* CornerButtonLogin = nullptr;
    QPushButton* ButtonRegister = nullptr;
    QPushButton* ButtonForget = nullptr;
    QPushButton* ButtonWechatLogin = nullptr;
    QWidget* LayoutWechat = nullptr;
    QLabel* ImageQrcode = nullptr;
    QPushButton* ButtonAccountLogin = nullptr;
    QWidget* PageNotebooksSel = nullptr;
    QLabel* LableNotebook = nullptr;
    QListWidget* listNotebooksSel = nullptr;
    QWidget* PageOpenedDb = nullptr;
    QvListBoxItem* ListBoxItemDbPath = nullptr;
    QvListBoxItem* ListBoxItemDbPassword = nullptr;
    QvListBoxItem* ListBoxItemDbImport = nullptr;
    QvListBoxItem* ListBoxItemDbExport = nullptr;
    QWidget* ListBoxSynced = nullptr;
    QvListBoxItem* ListBoxItemSynced = nullptr;
    QvListBoxItem* ListBoxItemAccount = nullptr;
    QvListBoxItem* ListBoxItemNotebook = nullptr;
    QvListBoxItem* ListBoxItemVip = nullptr;
    QvListBoxItem* ListBoxItemSignOut = nullptr;

    // Drawer.
    QvOverlay* MultiViewMain = nullptr;
    QWidget* DrawerPanel = nullptr;
    QWidget* PanelDb = nullptr;
    QLabel* LabelDbName = nullptr;
    QLabel* LabelCreatedAt = nullptr;
    QLabel* LabelCounts = nullptr;
    QComboBox* ComboBoxView = nullptr;
    QToolButton* ButtonDbMore = nullptr;
    QToolButton* ButtonMultiSelect = nullptr;
    QvListBoxItem* ListBoxItemCreateDb = nullptr;
    QvListBoxItem* ListBoxItemOpenDb = nullptr;
    QvListView* ListViewRecent = nullptr;
    QToolButton* toolOption = nullptr;
    QToolButton* toolWebsite = nullptr;
    QToolButton* toolHelp = nullptr;
    QMenu* PopupMenuRecent = nullptr;
    QMenu* PopupMenuTray = nullptr;
    QAction* MenuItemMain = nullptr;
    QAction* MenuItemLockDb = nullptr;
    QAction* MenuItemExit = nullptr;

    // Overlays.
    QvOverlay* LayoutMask = nullptr;
    QWidget* PanelMenuBk = nullptr;
    QWidget* PanelMenu = nullptr;
    QWidget* ToolBarRecord = nullptr;
    QToolButton* toolRecordBack = nullptr;
    QLabel* LabelRecordHistory = nullptr;
    QLabel* LabelRecordTitle = nullptr;
    QWidget* ListBoxRecordMenu = nullptr;
    QvListBoxItem* ListBoxItemRecordHistory = nullptr;
    QvListBoxItem* ListBoxItemRecordFavorite = nullptr;
    QvListBoxItem* ListBoxItemRecordPassword = nullptr;
    QvListBoxItem* ListBoxItemRecordTags = nullptr;
    QvListBoxItem* ListBoxItemRecordDelete = nullptr;
    QListWidget* ListBoxRecordHistory = nullptr;
    QvOverlay* LayoutMessage = nullptr;
    QLabel* LabelMessage = nullptr;
    QWidget* LayoutAdd = nullptr;
    QPushButton* ButtonIKnow = nullptr;
    QvBusyIndicator* AniIndicatorQv = nullptr;

    QTimer* TimerMouseCapture = nullptr;
    QTimer* TimerWelcome = nullptr;
    QTimer* TimerRoll = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void BuildHeaders();
    void BuildListPages();
    void BuildDetailPage();
    void BuildTagPage();
    void BuildOptionPage();
    void BuildAboutPage();
    void BuildSyncPages();
    void BuildOpenedDbPage();
    void BuildDrawer();
    void BuildOverlays();
    // The window's own answers to its controls; what the workbench does is connected by it.
    void ConnectControls();
    void PlaceOverlays();
    // Where the busy indicator covers no text: inside the sign-in button beside its label while that
    // button is on screen, else in the widest free stretch of the header bar.
    QPoint BusyIndicatorPlace() const;
    // The control of the drawer that Tab (next) or Shift+Tab reaches from `from`, round its controls only.
    QWidget* NextDrawerControl(QWidget* from, bool next) const;

    WindowHost* host_ = nullptr;
    bool closing_ = false;
    bool destroyed_ = false;
    UiDocking* docking_ = nullptr;
    int syncAngle_ = 0;
    QPointer<QWidget> focusBeforeDrawer_;
};

}  // namespace qv
