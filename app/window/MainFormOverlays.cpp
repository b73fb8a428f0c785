// The drawer, the record menu, the message strip, the first-run callout and
// the busy indicator: layers over the whole window.
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/widgets/QvIcons.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvTextRect.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"

namespace qv {

namespace {
// This is the drawer panel's width in pixels, set once on its geometry.
constexpr int kDrawerWidth = 273;

// Every flat button in these overlays uses IconButton at a size of 22.
QToolButton* FlatButton(const QString& name, const QString& icon, const QString& hint, QWidget* parent) {
    return IconButton(name, icon, hint, 22, parent);
}
}  // namespace

// Builds the side drawer as a dimming overlay over the whole window, with a fixed-width panel
// against its left edge. The panel stacks the database summary, the Create and Open rows, the
// recent list and a footer. Clicking outside the panel or pressing Esc calls HideDrawer. The
// recent list's context menu and the tray menu are created at the end.
void TMainForm::BuildDrawer() {
    MultiViewMain = new QvOverlay(QStringLiteral("MultiViewMain"), this);
    MultiViewMain->SetDim(QColor(0, 0, 0, 70));
    // A click on the dimmed area around the panel closes the drawer.
    connect(MultiViewMain, &QvOverlay::backgroundClicked, this, [this] { HideDrawer(); });

    DrawerPanel = new QWidget(MultiViewMain);
    DrawerPanel->setObjectName(QStringLiteral("DrawerPanel"));
    // This attribute lets a style sheet paint the background of a plain QWidget.
    DrawerPanel->setAttribute(Qt::WA_StyledBackground);
    DrawerPanel->setProperty("qvRole", QStringLiteral("drawer"));
    // The panel takes the window's height at the moment of this call.
    DrawerPanel->setGeometry(0, 0, kDrawerWidth, height());

    PanelDb = new QWidget(DrawerPanel);
    PanelDb->setObjectName(QStringLiteral("PanelDb"));
    // The database summary has a fixed height of 97 pixels.
    PanelDb->setFixedHeight(97);
    PanelDb->setAttribute(Qt::WA_StyledBackground);
    PanelDb->setProperty("qvRole", QStringLiteral("dbpanel"));
    auto* logo = new QLabel(PanelDb);
    logo->setObjectName(QStringLiteral("ImageDbLogo"));
    logo->setPixmap(IconPixmap(QStringLiteral("list-database"), 32));
    LabelDbName = new QLabel(PanelDb);
    LabelDbName->setObjectName(QStringLiteral("LabelDbName"));
    LabelDbName->setProperty("qvNoTranslate", true);
    QFont nameFont = LabelDbName->font();
    nameFont.setPixelSize(15);
    nameFont.setBold(true);
    LabelDbName->setFont(nameFont);
    LabelCreatedAt = new QLabel(PanelDb);
    LabelCreatedAt->setObjectName(QStringLiteral("LabelCreatedAt"));
    LabelCreatedAt->setProperty("qvNoTranslate", true);
    LabelCounts = new QLabel(PanelDb);
    LabelCounts->setObjectName(QStringLiteral("LabelCounts"));
    LabelCounts->setProperty("qvNoTranslate", true);
    for (QLabel* label : {LabelCreatedAt, LabelCounts}) label->setProperty("qvRole", QStringLiteral("detail"));
    ComboBoxView = new QComboBox(PanelDb);
    ComboBoxView->setObjectName(QStringLiteral("ComboBoxView"));
    ComboBoxView->addItems({QStringLiteral("All"), QStringLiteral("Visited"), QStringLiteral("Notes"),
                            QStringLiteral("Links"), QStringLiteral("Favorites"), QStringLiteral("Tags")});
    // "All" at index 0 is the initial view. The index order matches the item list above.
    ComboBoxView->setCurrentIndex(0);
    ButtonDbMore = FlatButton(QStringLiteral("ButtonDbMore"), QStringLiteral("settings"),
                              QStringLiteral("Database options"), PanelDb);
    ButtonMultiSelect = FlatButton(QStringLiteral("ButtonMultiSelect"), QStringLiteral("multiselect"),
                                   QStringLiteral("MultiSelect"), PanelDb);

    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(LabelDbName);
    auto* countLine = new QHBoxLayout;
    countLine->setSpacing(6);
    countLine->addWidget(LabelCreatedAt);
    countLine->addWidget(LabelCounts);
    countLine->addStretch();
    names->addLayout(countLine);
    // The top row has the logo pinned to the top edge and the name block stretched beside it. The
    // tools row gives the view combo all spare width ahead of the two buttons.
    auto* top = new QHBoxLayout;
    top->addWidget(logo, 0, Qt::AlignTop);
    top->addLayout(names, 1);
    auto* tools = new QHBoxLayout;
    tools->addWidget(ComboBoxView, 1);
    tools->addWidget(ButtonMultiSelect);
    tools->addWidget(ButtonDbMore);
    auto* db = new QVBoxLayout(PanelDb);
    db->setContentsMargins(12, 10, 8, 6);
    db->setSpacing(4);
    db->addLayout(top);
    db->addLayout(tools);

    auto* openDb = new QWidget(DrawerPanel);
    openDb->setObjectName(QStringLiteral("ListBoxOpenDb"));
    auto* open = new QVBoxLayout(openDb);
    open->setContentsMargins(0, 0, 0, 0);
    open->setSpacing(0);
    ListBoxItemCreateDb = new QvListBoxItem(QStringLiteral("ListBoxItemCreateDb"), QStringLiteral("Create"), openDb);
    ListBoxItemOpenDb = new QvListBoxItem(QStringLiteral("ListBoxItemOpenDb"), QStringLiteral("Open"), openDb);
    open->addWidget(ListBoxItemCreateDb);
    open->addWidget(ListBoxItemOpenDb);
    // Reached by Tab between the database panel and the recent list, in the order they are seen.
    for (QvListBoxItem* item : {ListBoxItemCreateDb, ListBoxItemOpenDb}) item->setFocusPolicy(Qt::TabFocus);

    ListViewRecent = new QvListView(QStringLiteral("ListViewRecent"), DrawerPanel);
    // The delegate asks ItemImage for each item's picture through this lambda. The lambda captures
    // the window, so it is valid only while the window exists.
    ListViewRecent->Delegate()->SetImageProvider([this](const QvListItem& item) { return ItemImage(item); });
    ListViewRecent->Delegate()->SetDetailColor(QColor(0x8A, 0x93, 0x9D));
    ListViewRecent->setAcceptDrops(true);
    // With a custom context menu policy, a right-click emits customContextMenuRequested instead of
    // calling contextMenuEvent.
    ListViewRecent->setContextMenuPolicy(Qt::CustomContextMenu);
    ListViewRecent->hide();

    auto* footer = new QWidget(DrawerPanel);
    footer->setObjectName(QStringLiteral("DrawerFooter"));
    footer->setFixedHeight(44);
    toolOption =
        FlatButton(QStringLiteral("toolOption"), QStringLiteral("settings"), QStringLiteral("Settings"), footer);
    toolWebsite =
        FlatButton(QStringLiteral("toolWebsite"), QStringLiteral("website"), QStringLiteral("UrlHome"), footer);
    // The tooltip is cleared after FlatButton, so the website button shows none.
    toolWebsite->setToolTip(QString());
    toolHelp = FlatButton(QStringLiteral("toolHelp"), QStringLiteral("help"), QStringLiteral("Help"), footer);
    auto* foot = new QHBoxLayout(footer);
    foot->setContentsMargins(8, 0, 8, 0);
    foot->addWidget(toolOption);
    // The two stretches centre the website button between Settings and Help.
    foot->addStretch();
    foot->addWidget(toolWebsite);
    foot->addStretch();
    foot->addWidget(toolHelp);

    auto* drawer = new QVBoxLayout(DrawerPanel);
    drawer->setContentsMargins(0, 0, 0, 0);
    drawer->setSpacing(0);
    drawer->addWidget(PanelDb);
    drawer->addWidget(openDb);
    // The recent list takes stretch factor 1. The extra stretch below it keeps the footer at the
    // bottom while the list is hidden.
    drawer->addWidget(ListViewRecent, 1);
    drawer->addStretch();
    drawer->addWidget(footer);
    // Tab in the order the controls are seen; Esc closes the drawer, as a click beside it does.
    setTabOrder(ComboBoxView, ButtonMultiSelect);
    setTabOrder(ButtonMultiSelect, ButtonDbMore);
    // The shortcut is scoped to the drawer overlay and its children, so Esc fires only while focus
    // is inside the drawer.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), MultiViewMain);
    escape->setObjectName(QStringLiteral("ShortcutCloseDrawer"));
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { HideDrawer(); });

    // Both menus are parented to the window and are destroyed with it.
    PopupMenuRecent = new QMenu(this);
    PopupMenuRecent->setObjectName(QStringLiteral("PopupMenuRecent"));
    auto* deleteRecent = PopupMenuRecent->addAction(QStringLiteral("Delete"));
    deleteRecent->setObjectName(QStringLiteral("MenuItemDeleteRecent"));
    PopupMenuTray = new QMenu(this);
    PopupMenuTray->setObjectName(QStringLiteral("PopupMenuTray"));
    MenuItemMain = PopupMenuTray->addAction(QStringLiteral("Quivra"));
    MenuItemMain->setObjectName(QStringLiteral("MenuItemMain"));
    MenuItemLockDb = PopupMenuTray->addAction(QStringLiteral("Lock"));
    MenuItemLockDb->setObjectName(QStringLiteral("MenuItemLockDb"));
    MenuItemExit = PopupMenuTray->addAction(QStringLiteral("Exit"));
    MenuItemExit->setObjectName(QStringLiteral("MenuItemExit"));
}

void TMainForm::BuildOverlays() {
    // Builds the record-menu mask, which is a dimming layer with a fixed 260-by-347 menu panel on
    // top. It then builds a message strip that lets clicks through, a first-run callout and a busy
    // indicator. The message strip and the mask are overlays over the whole window; the callout is
    // a fixed-size child widget.
    LayoutMask = new QvOverlay(QStringLiteral("LayoutMask"), this);
    PanelMenuBk = new QvOverlay(QStringLiteral("PanelMenuBk"), LayoutMask);
    // The record menu dims more heavily than the drawer, with alpha 150 against 70.
    static_cast<QvOverlay*>(PanelMenuBk)->SetDim(QColor(0x20, 0x24, 0x2A, 150));
    // The dim layer is shown here, inside the mask, so the mask's own visibility alone decides
    // whether it appears.
    PanelMenuBk->show();

    PanelMenu = new QWidget(LayoutMask);
    PanelMenu->setObjectName(QStringLiteral("PanelMenu"));
    PanelMenu->setFixedSize(260, 347);
    PanelMenu->setAttribute(Qt::WA_StyledBackground);
    PanelMenu->setProperty("qvRole", QStringLiteral("menu"));
    ToolBarRecord = new QWidget(PanelMenu);
    ToolBarRecord->setObjectName(QStringLiteral("ToolBarRecord"));
    ToolBarRecord->setFixedHeight(40);
    toolRecordBack =
        FlatButton(QStringLiteral("toolRecordBack"), QStringLiteral("back"), QStringLiteral("Back"), ToolBarRecord);
    LabelRecordHistory = new QLabel(ToolBarRecord);
    LabelRecordHistory->setObjectName(QStringLiteral("LabelRecordHistory"));
    auto* bar = new QHBoxLayout(ToolBarRecord);
    bar->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(toolRecordBack);
    bar->addWidget(LabelRecordHistory, 1);
    // The menu starts in entries mode, matching what ShowRecordMenuEntries sets: toolbar hidden,
    // title and entries shown.
    ToolBarRecord->hide();
    LabelRecordTitle = new QLabel(PanelMenu);
    LabelRecordTitle->setObjectName(QStringLiteral("LabelRecordTitle"));
    LabelRecordTitle->setProperty("qvNoTranslate", true);
    LabelRecordTitle->setAlignment(Qt::AlignCenter);
    LabelRecordTitle->setFixedHeight(48);
    LabelRecordTitle->setProperty("qvRole", QStringLiteral("title"));

    ListBoxRecordMenu = new QWidget(PanelMenu);
    ListBoxRecordMenu->setObjectName(QStringLiteral("ListBoxRecordMenu"));
    auto* menu = new QVBoxLayout(ListBoxRecordMenu);
    menu->setContentsMargins(0, 0, 0, 0);
    menu->setSpacing(0);
    // The lambda captures the local layout by reference and is used only within this function.
    // Each entry is a 44-pixel row appended in call order.
    auto entry = [&](const QString& name, const QString& text) {
        auto* item = new QvListBoxItem(name, text, ListBoxRecordMenu, 44);
        menu->addWidget(item);
        return item;
    };
    ListBoxItemRecordHistory = entry(QStringLiteral("ListBoxItemRecordHistory"), QStringLiteral("History"));
    ListBoxItemRecordFavorite = entry(QStringLiteral("ListBoxItemRecordFavorite"), QStringLiteral("Favorited"));
    ListBoxItemRecordPassword = entry(QStringLiteral("ListBoxItemRecordPassword"), QStringLiteral("Password"));
    ListBoxItemRecordTags = entry(QStringLiteral("ListBoxItemRecordTags"), QStringLiteral("Tags"));
    ListBoxItemRecordDelete = entry(QStringLiteral("ListBoxItemRecordDelete"), QStringLiteral("Delete"));
    menu->addStretch();
    ListBoxRecordHistory = new QListWidget(PanelMenu);
    ListBoxRecordHistory->setObjectName(QStringLiteral("ListBoxRecordHistory"));
    ListBoxRecordHistory->setFrameShape(QFrame::NoFrame);
    ListBoxRecordHistory->hide();
    auto* panel = new QVBoxLayout(PanelMenu);
    panel->setContentsMargins(0, 0, 0, 8);
    panel->setSpacing(0);
    panel->addWidget(ToolBarRecord);
    panel->addWidget(LabelRecordTitle);
    panel->addWidget(ListBoxRecordMenu, 1);
    // The entry list and the history list both take stretch factor 1. Only one of them is visible
    // at a time, so the visible one gets all remaining height.
    panel->addWidget(ListBoxRecordHistory, 1);

    // The message strip never takes a click from the window below it.
    LayoutMessage = new QvOverlay(QStringLiteral("LayoutMessage"), this);
    LayoutMessage->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* strip = new QWidget(LayoutMessage);
    strip->setObjectName(QStringLiteral("RoundRectMessage"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setMinimumSize(172, 30);
    LabelMessage = new QLabel(strip);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    LabelMessage->setProperty("qvNoTranslate", true);
    LabelMessage->setAlignment(Qt::AlignCenter);
    LabelMessage->setWordWrap(true);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(14, 5, 14, 5);
    stripLayout->addWidget(LabelMessage);
    auto* messageColumn = new QVBoxLayout(LayoutMessage);
    // The 68-pixel bottom margin and the stretch above it hold the strip near the bottom of the
    // window, centred horizontally.
    messageColumn->setContentsMargins(24, 0, 24, 68);
    messageColumn->addStretch();
    messageColumn->addWidget(strip, 0, Qt::AlignHCenter);

    // The callout points at the add button; the window around it stays usable.
    LayoutAdd = new QWidget(this);
    LayoutAdd->setObjectName(QStringLiteral("LayoutAdd"));
    LayoutAdd->setAttribute(Qt::WA_StyledBackground);
    // The callout has a fixed 247-by-151 size. The hint text takes the spare height above the
    // centred button.
    LayoutAdd->setFixedSize(247, 151);
    auto* hint = new QLabel(QStringLiteral("Create a new note by click the button."), LayoutAdd);
    hint->setObjectName(QStringLiteral("LabelAddHint"));
    QFont hintFont = hint->font();
    hintFont.setPixelSize(16);
    hint->setFont(hintFont);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    ButtonIKnow = new QPushButton(QStringLiteral("I know."), LayoutAdd);
    ButtonIKnow->setObjectName(QStringLiteral("ButtonIKnow"));
    ButtonIKnow->setProperty("qvRole", QStringLiteral("green"));
    ButtonIKnow->setMinimumWidth(110);
    auto* calloutColumn = new QVBoxLayout(LayoutAdd);
    calloutColumn->setContentsMargins(16, 22, 16, 14);
    calloutColumn->addWidget(hint, 1);
    calloutColumn->addWidget(ButtonIKnow, 0, Qt::AlignHCenter);
    LayoutAdd->hide();

    AniIndicatorQv = new QvBusyIndicator(QStringLiteral("AniIndicatorQv"), this);
    // The indicator calls BusyIndicatorPlace through this lambda each time it positions itself.
    // The login button and the headers must therefore exist before it runs.
    AniIndicatorQv->SetPlacement([this] { return BusyIndicatorPlace(); });
    // PlaceOverlays is called only after every overlay above has been created.
    PlaceOverlays();
}

// The text is set first, then the strip is shown and raised above its siblings so that overlays
// created later cannot cover it.
void TMainForm::ShowMessageStrip(const QString& text) {
    SetMessageText(text);
    LayoutMessage->show();
    LayoutMessage->raise();
}

void TMainForm::HideMessageStrip() { LayoutMessage->hide(); }

// The mask is raised only when shown. Showing it hides PanelMenu, so the mask opens with the dim
// alone. Hiding the mask hides PanelMenu too, since PanelMenu is its child.
void TMainForm::SetMask(bool shown) {
    LayoutMask->setVisible(shown);
    if (shown) {
        LayoutMask->raise();
        PanelMenu->hide();
    }
}

// The enabled state and visibility are switched together. Raising the indicator on show keeps it
// above overlays shown earlier.
void TMainForm::SetBusyIndicator(bool on) {
    AniIndicatorQv->setEnabled(on);
    AniIndicatorQv->setVisible(on);
    if (on) AniIndicatorQv->raise();
}

// Picks the indicator's top-left corner in window coordinates. If the login button is visible, the
// indicator goes inside it. If not, it goes in the widest free gap of the visible header. With no
// header visible, it is centred in the window. Vertically, it is centred in whichever widget hosts
// it.
QPoint TMainForm::BusyIndicatorPlace() const {
    const QSize size = AniIndicatorQv->size();
    constexpr int kGap = 8;
    if (CornerButtonLogin->isVisible()) {
        // The request the button sent: shown in it, before its label (after it when the label leaves no room).
        const QRect button = CornerButtonLogin->rect();
        const QRect text = TextRectOf(CornerButtonLogin);
        // Take a 200-pixel-wide button, a 16-pixel indicator and text spanning 80 to 119. The
        // indicator then goes at x = 80 - 8 - 16 = 56. If the text starts at 10, x = -14 falls
        // below 0, so the indicator moves after the text to x = 128. With empty text it is centred
        // at x = 92.
        int x = text.left() - kGap - size.width();
        if (text.isEmpty())
            x = (button.width() - size.width()) / 2;
        else if (x < button.left())
            x = text.right() + 1 + kGap;
        return CornerButtonLogin->mapTo(this, QPoint(x, (button.height() - size.height()) / 2));
    }
    // HeaderBack takes precedence over HeaderMaster when both are visible.
    QWidget* bar = HeaderBack->isVisible() ? HeaderBack : HeaderMaster->isVisible() ? HeaderMaster : nullptr;
    if (!bar) return {(width() - size.width()) / 2, (height() - size.height()) / 2};
    // What draws in the bar: its buttons whole, a title only where its text is.
    QList<QPair<int, int>> taken;
    // Only visible direct children of the bar count as occupied, and the indicator is skipped in
    // case it is one of them. A label blocks only its text rectangle, shifted into bar
    // coordinates, so a wide title label leaves the space around its text free.
    for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible() || child == AniIndicatorQv) continue;
        const QRect drawn =
            qobject_cast<QLabel*>(child) ? TextRectOf(child).translated(child->pos()) : child->geometry();
        if (!drawn.isEmpty()) taken.append({drawn.left(), drawn.right()});
    }
    // The occupied spans are sorted by left edge. The scan then keeps `from` as the first free x
    // after all spans seen so far, and std::max lets nested or overlapping spans merge.
    std::sort(taken.begin(), taken.end());
    int from = 0;
    int bestLeft = 0;
    int bestWidth = -1;
    for (const auto& [left, right] : taken) {
        // The strict comparison keeps the leftmost of equal gaps, and starting bestWidth at -1
        // lets even a zero-width first gap count. For example, a 300-pixel bar with spans 0–39,
        // 120–179 and 260–299 has gaps of 0, 80, 80 and 0; the first 80-pixel gap at 40 wins.
        if (left - from > bestWidth) {
            bestLeft = from;
            bestWidth = left - from;
        }
        from = std::max(from, right + 1);
    }
    // This checks the gap between the last span and the bar's right edge. With no spans at all, it
    // selects the whole bar.
    if (bar->width() - from > bestWidth) {
        bestLeft = from;
        bestWidth = bar->width() - from;
    }
    // The indicator is centred in the chosen gap. With a 16-pixel indicator in the gap at 40 of
    // width 80, x = 40 + 32 = 72. A gap narrower than the indicator gives a start to the left of
    // the gap.
    return bar->mapTo(this, QPoint(bestLeft + (bestWidth - size.width()) / 2, (bar->height() - size.height()) / 2));
}

// This mirrors ShowRecordHistory and toggles the same five widgets the other way, returning the
// menu to its titled entry list.
void TMainForm::ShowRecordMenuEntries() {
    toolRecordBack->hide();
    ListBoxRecordHistory->hide();
    ToolBarRecord->hide();
    ListBoxRecordMenu->show();
    LabelRecordTitle->show();
}

void TMainForm::ShowRecordHistory() {
    // The title is a fixed UTF-8 literal, decoded with fromUtf8 so its non-ASCII characters
    // survive.
    LabelRecordHistory->setText(QString::fromUtf8("修订历史"));
    // The item style is reapplied on every call, with 14-pixel padding and a bottom rule per
    // history entry.
    ListBoxRecordHistory->setStyleSheet(
        QStringLiteral("QListWidget::item { padding-left: 14px; border-bottom: 1px solid #E3E6EA; }"));
    ListBoxRecordMenu->hide();
    toolRecordBack->show();
    ListBoxRecordHistory->show();
    LabelRecordTitle->hide();
    ToolBarRecord->show();
}

}  // namespace qv
