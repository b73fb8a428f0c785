/*
 * Builds and runs the main window. The constructor creates the slide stack, calls the Build
 * functions in a fixed order, stacks headers, pages and footer in one column, adds the drawer and
 * overlays, creates the docking helper, starts two timers and connects the controls, while
 * start-up work waits for FormCreate. The other methods switch header widgets from a mode table,
 * choose list icons, keep Tab inside the open drawer and return focus when it closes, translate
 * the window's texts and size the message strip. Close, minimise and maximise events are handed to
 * the WindowHost when one is set.
 */
#include "app/window/TMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/settings/QtTranslations.h"
#include "app/settings/TranslationTable.h"
#include "app/widgets/QvIcons.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/UiDocking.h"
#include "app/window/WindowHost.h"

namespace qv {

// Set at the start of the constructor body and cleared by the destructor, but only while it still
// points at this window.
TMainForm* MainForm = nullptr;

namespace {
// Starting client size; the constructor also sets a minimum of 320 by 420.
constexpr int kClientWidth = 409;
constexpr int kClientHeight = 567;

// Controls whose text is content, not wording: the translation pass skips them.
constexpr char kNoTranslate[] = "qvNoTranslate";

// With Keep, Apply leaves visibility alone, so a header mode changes only the widgets whose entry
// is Show or Hide.
enum Vis { Keep, Show, Hide };
void Apply(QWidget* widget, Vis vis) {
    if (vis == Show) widget->setVisible(true);
    if (vis == Hide) widget->setVisible(false);
}
}  // namespace

// TabMain must exist before the Build calls because each page is added to it; the order of the
// Build calls is the order of the pages. The resize here can come before BuildOverlays, which is
// why PlaceOverlays returns early while PanelMenu is null.
TMainForm::TMainForm(WindowHost* host) : QWidget(nullptr), host_(host) {
    MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowIcon(ButtonIcon(QStringLiteral("tray"), 32));
    resize(kClientWidth, kClientHeight);
    setMinimumSize(320, 420);
    setAutoFillBackground(true);

    TabMain = new QvSlideStack(this);
    TabMain->setObjectName(QStringLiteral("TabMain"));
    BuildHeaders();
    BuildListPages();
    BuildDetailPage();
    BuildTagPage();
    BuildOptionPage();
    BuildAboutPage();
    BuildSyncPages();
    BuildOpenedDbPage();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(HeaderMaster);
    column->addWidget(HeaderBack);
    column->addWidget(TabMain, 1);
    column->addWidget(Footer);

    BuildDrawer();
    BuildOverlays();

    // Docking and the welcome slide drive these; roll and mouse capture run from the start.
    TimerMouseCapture = new QTimer(this);
    TimerMouseCapture->setObjectName(QStringLiteral("TimerMouseCapture"));
    TimerMouseCapture->setInterval(200);
    TimerWelcome = new QTimer(this);
    TimerWelcome->setObjectName(QStringLiteral("TimerWelcome"));
    TimerWelcome->setInterval(1000);
    TimerRoll = new QTimer(this);
    TimerRoll->setObjectName(QStringLiteral("TimerRoll"));
    TimerRoll->setInterval(20);
    docking_ = new UiDocking(*this);
    // Only the roll and mouse-capture timers start here, at 20 and 200 ms; TimerWelcome is created
    // but left stopped.
    TimerRoll->start();
    TimerMouseCapture->start();

    // Runs last, once every control it connects to has been built.
    ConnectControls();
}

TMainForm::~TMainForm() {
    // destroyed_ makes this a no-op if FormDestroy already ran, so the host hears WindowDestroyed
    // only once.
    FormDestroy();
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::FormCreate() {
    // Texts are translated before the header mode and the first page are set, and the host is told
    // only after all three.
    ApplyLanguage();
    SetHeaderMode(0);
    TabMain->SetActivePage(PageHome, false);
    if (host_) host_->WindowCreated();
}

void TMainForm::FormSaveState() {
    if (host_) host_->SaveWindowState();
}

void TMainForm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (host_) host_->WindowDestroyed();
}

void TMainForm::CloseForGood() {
    // closeEvent accepts at once while closing_ is set, skipping both the tray check and
    // MayEndRun.
    closing_ = true;
    close();
}

// Three outcomes: with a tray the close is refused and the window hidden; if the host refuses to
// end the run the close is refused and the window stays; otherwise it closes. With no host, or
// after CloseForGood, it always closes.
void TMainForm::closeEvent(QCloseEvent* event) {
    // With a tray icon the window only hides; without one closing must end the run,
    // or there would be no way out.
    if (!closing_ && host_ && host_->HasTray()) {
        event->ignore();
        hide();
        return;
    }
    if (!closing_ && host_ && !host_->MayEndRun()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && host_) {
        // Old and new maximised bits are compared, so only a real change is reported to the host.
        const bool maximised = windowState() & Qt::WindowMaximized;
        const bool wasMaximised = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMaximized;
        // The flags cannot change while the state change is being delivered.
        if (maximised != wasMaximised)
            QTimer::singleShot(0, this, [this] {
                // Runs on the next event loop turn; windowState is read again there, and host_ is
                // checked again because SetHost may have cleared it meanwhile.
                if (host_) host_->WindowMaximised(this, windowState() & Qt::WindowMaximized);
            });
    }
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && host_ &&
        host_->HasTray()) {
        // With a tray, minimising is turned into hiding: the minimised bit is cleared first so the
        // window comes back in its normal state when it is shown again.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the centred overlays and the full-height drawer in step with the new size.
    PlaceOverlays();
}

// Modes run 0 to 6; a higher value changes nothing. Example, mode 2: HeaderMaster hidden,
// HeaderBack shown, more, sync, add and the master title untouched, back button, title and edit
// shown, done, multi and notebook hidden. Mode 1 also clears the title.
void TMainForm::SetHeaderMode(unsigned mode) {
    // Rows of the header table: master, back, more, sync, add, titleMaster, back button, title, edit, done,
    // multi, notebook.
    static const Vis kModes[7][12] = {
        {Show, Hide, Show, Show, Show, Hide, Keep, Keep, Keep, Keep, Keep, Keep},
        {Hide, Show, Keep, Keep, Keep, Keep, Show, Show, Hide, Hide, Hide, Hide},
        {Hide, Show, Keep, Keep, Keep, Keep, Show, Show, Show, Hide, Hide, Hide},
        {Hide, Show, Keep, Keep, Keep, Keep, Show, Show, Hide, Show, Hide, Hide},
        {Show, Hide, Show, Show, Hide, Show, Keep, Keep, Keep, Keep, Keep, Keep},
        {Hide, Show, Keep, Keep, Keep, Keep, Show, Show, Hide, Hide, Show, Hide},
        {Hide, Show, Keep, Keep, Keep, Keep, Show, Show, Hide, Hide, Hide, Show},
    };
    if (mode > 6) return;
    // The order must match the table's columns.
    QWidget* widgets[12] = {HeaderMaster, HeaderBack, toolMore, toolSync, toolAdd,   LabelTitleMaster,
                            toolBack,     LabelTitle, toolEdit, toolDone, toolMulti, toolNotebook};
    for (int i = 0; i < 12; ++i) Apply(widgets[i], kModes[mode][i]);
    if (mode == 1) LabelTitle->clear();
}

// The name is built from parts: a locked favourite link gives "link-favorite-lock", a plain note
// gives "note"; always 32 pixels.
QPixmap TMainForm::RecordIcon(bool isLink, bool isFavourite, bool isLocked) const {
    QString name = isLink ? QStringLiteral("link") : QStringLiteral("note");
    if (isFavourite) name += QStringLiteral("-favorite");
    if (isLocked) name += QStringLiteral("-lock");
    return IconPixmap(name, 32);
}

QPixmap TMainForm::ItemImage(const QvListItem& item) const {
    // Codes from kRowImageRecord up to, but not including, kRowImageTag are record codes whose
    // bits pick the icon's three flags; any other code goes through the switch, and an unknown one
    // gives an empty pixmap.
    if (item.image >= kRowImageRecord && item.image < kRowImageTag)
        return RecordIcon(item.image & kFlagLink, item.image & kFlagFavourite, item.image & kFlagLocked);
    switch (item.image) {
        case kRowImageTag:
            return IconPixmap(QStringLiteral("list-tag"), 32);
        case kRowImageNotebook:
            // The store's image 9 is the note image: the tags list's "records without tags" item.
            return RecordIcon(false, false, false);
        case kRowImageDatabase:
            return IconPixmap(QStringLiteral("list-database"), 32);
        default:
            return {};
    }
}

void TMainForm::HidePassword() {
    // Unchecking fires toggled only if the button was on, so the echo mode is also set directly
    // for the case where it was already off.
    EditPwdButton->setChecked(false);
    EditPwd->setEchoMode(QLineEdit::Password);
}

void TMainForm::HideDrawer() {
    // Open, even in a window hidden meanwhile (to the tray): the lock closes it there too.
    if (MultiViewMain->isHidden()) return;
    // Given back before the drawer hides, so the focus never passes through what lies under it.
    QWidget* back = focusBeforeDrawer_;
    // focusBeforeDrawer_ is a QPointer, so a widget deleted while the drawer was open reads as
    // null here.
    focusBeforeDrawer_ = nullptr;
    if (back && back->isVisible() && back->isEnabled()) back->setFocus(Qt::OtherFocusReason);
    MultiViewMain->hide();
}

void TMainForm::ShowDrawer() {
    QWidget* focus = QApplication::focusWidget();
    // Saved only when the drawer is not already open, so a second call cannot replace it with a
    // drawer control; focus outside this window is not kept.
    if (!MultiViewMain->isVisible()) focusBeforeDrawer_ = focus && isAncestorOf(focus) ? focus : nullptr;
    MultiViewMain->show();
    MultiViewMain->raise();
    // Searching forward from the panel itself lands on the first control Tab would reach inside
    // the drawer.
    if (QWidget* first = NextDrawerControl(DrawerPanel, true)) first->setFocus(Qt::TabFocusReason);
    if (host_) host_->DrawerShown();
}

// Steps through the circular focus chain from `from`, taking the first widget inside DrawerPanel
// that is visible, enabled, takes Tab focus and has no focus proxy; it gives null after a full
// turn back to `from`.
QWidget* TMainForm::NextDrawerControl(QWidget* from, bool next) const {
    QWidget* widget = from;
    do {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (DrawerPanel->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
            return widget;
    } while (widget != from);
    return nullptr;
}

bool TMainForm::focusNextPrevChild(bool next) {
    if (!DrawerShown()) return QWidget::focusNextPrevChild(next);
    // The list under the drawer is out of sight: Tab goes round the drawer's own controls.
    QWidget* focus = QApplication::focusWidget();
    QWidget* from = focus && DrawerPanel->isAncestorOf(focus) ? focus : DrawerPanel;
    if (QWidget* to = NextDrawerControl(from, next)) to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Returns true even when no drawer control was found, so Qt never moves the focus out of the
    // drawer.
    return true;
}

bool TMainForm::DrawerShown() const { return MultiViewMain->isVisible(); }

void TMainForm::SetSyncAnimation(bool on) {
    if (on) {
        FloatAnimationSyncButton->start();
    } else {
        FloatAnimationSyncButton->stop();
        // The sync button gets its plain icon back whenever the animation is stopped.
        toolSync->setIcon(ButtonIcon(QStringLiteral("sync")));
    }
}

void TMainForm::ShowRecordMenu(int row) {
    // A row with no item opens nothing. The checkmark comes from the item's tag bits, not from its
    // image code.
    const QvListItem* item = ListViewRecords->Model()->ItemAt(row);
    if (!item) return;
    LayoutMask->show();
    LayoutMask->raise();
    PanelMenu->show();
    LabelRecordTitle->setText(item->text);
    ShowRecordMenuEntries();
    ListBoxItemRecordFavorite->SetAccessory((item->tag & kFlagFavourite) ? QvListBoxItem::Accessory::Checkmark
                                                                         : QvListBoxItem::Accessory::None);
}

void TMainForm::ShowMainWindow() {
    show();
    raise();
    activateWindow();
    // If the window is docked to a side, it is rolled out as well.
    if (docking_->dockSide > 0) docking_->RollOut();
}

QString TMainForm::Translate(const QString& key) const {
    QString text;
    // The result stays empty unless LookupTranslation fills it; ApplyLanguage falls back to the
    // key in that case.
    LookupTranslation(key, &text);
    return text;
}

void TMainForm::ApplyLanguage() {
    // Each text currently shown is used as the lookup key and kept as it is when no translation
    // exists.
    auto translated = [this](const QString& text) {
        const QString shown = Translate(text);
        return shown.isEmpty() ? text : shown;
    };
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // Only the flagged widget itself is skipped; its children are visited one by one and
        // checked on their own property.
        if (widget->property(kNoTranslate).toBool()) continue;
        if (!widget->toolTip().isEmpty()) widget->setToolTip(translated(widget->toolTip()));
        // A widget gets the first of these four cases that matches its type; its tooltip is
        // handled before that for every type.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(translated(label->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(translated(button->text()));
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setPlaceholderText(translated(edit->placeholderText()));
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, translated(combo->itemText(i)));
        }
    }
    // Menu entries are texts of the window too (the recent list's "Delete").
    for (QAction* action : findChildren<QAction*>()) {
        if (!action->property(kNoTranslate).toBool() && !action->text().isEmpty())
            action->setText(translated(action->text()));
    }
    // Qt's own dialogs and buttons speak the same language.
    LoadQtTranslations(QString::fromLatin1(kCurrentLanguage));
    // Texts the pass does not reach, set from their keys.
    EditSearch->setPlaceholderText(WorkbenchText(QStringLiteral("Search")));
    ListViewRecords->SetNoMatchText(WorkbenchText(QStringLiteral("No matching records")));
    MenuItemMain->setText(Translate(QStringLiteral("Quivra")));
    MenuItemLockDb->setText(Translate(QStringLiteral("Lock")));
    MenuItemExit->setText(Translate(QStringLiteral("Exit")));
    ListBoxItemCreateDb->SetDetail(Translate(QStringLiteral("Create a database")));
    ListBoxItemOpenDb->SetDetail(Translate(QStringLiteral("Open a database")));
    ListBoxItemStartup->SetDetail(Translate(QStringLiteral("StartupDesc")));
    ListBoxItemMarkdown->SetDetail(Translate(QStringLiteral("MarkdownDesc")));
    ListBoxItemEnableLock->SetDetail(Translate(QStringLiteral("LockDesc")));
    ListBoxItemColorProject->SetDetail(Translate(QStringLiteral("ColorProjectDesc")));
    ListBoxItemDocBkColor->SetDetail(Translate(QStringLiteral("DocBkColor")));
    ListBoxItemDocFontColor->SetDetail(Translate(QStringLiteral("DocFontColor")));
    ListBoxItemDocFontSize->SetDetail(Translate(QStringLiteral("DocFontSize")));
    // The host is told only after every text, Qt's included, has been set.
    if (host_) host_->LanguageApplied();
}

void TMainForm::SetMessageText(const QString& text) {
    QWidget* strip = LabelMessage->parentWidget();
    LabelMessage->setText(text);
    // Example with the window 409 wide: widest is 361; a text 300 wide wants 332 and gets it, a
    // text 400 wide wants 432 and is held to 361, and the label wraps. Below 220 wide, widest
    // stays 172, so the clamp range never turns over.
    const int margins = 28;
    const int widest = std::max(172, width() - 48);
    const int wanted = LabelMessage->fontMetrics().horizontalAdvance(text) + margins + 4;
    const int stripWidth = std::clamp(wanted, 172, widest);
    strip->setFixedWidth(stripWidth);
    const int labelHeight = LabelMessage->heightForWidth(stripWidth - margins);
    // The height follows the wrapped label plus 10, never below 30.
    strip->setFixedHeight(std::max(30, labelHeight + 10));
}

void TMainForm::PlaceOverlays() {
    // Called from resizeEvent, which can run before BuildOverlays has made these widgets.
    if (!PanelMenu) return;
    PanelMenu->move((width() - PanelMenu->width()) / 2, (height() - PanelMenu->height()) / 2);
    // The drawer stays 273 wide at the left edge and always spans the full height.
    DrawerPanel->setGeometry(0, 0, 273, height());
    LayoutAdd->move((width() - LayoutAdd->width()) / 2, 52);
    AniIndicatorQv->Place();
}

}  // namespace qv
