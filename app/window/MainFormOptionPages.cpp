// The settings, About, sign-in, notebook and database-options pages.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/widgets/QvIcons.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"

namespace qv {

namespace {
// A page whose rows scroll when the window is made smaller than they need.
QVBoxLayout* ScrollingColumn(QWidget* page, const QString& name) {
    auto* area = new QScrollArea(page);
    area->setObjectName(name + QStringLiteral("Scroll"));
    // The content widget is stretched to the viewport's width and height, so rows follow the
    // window's width instead of keeping their size hints; scrolling starts only once the rows need
    // more height than the viewport has.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // Rows that are too wide are squeezed to the viewport rather than scrolled sideways, so only
    // vertical scrolling is possible.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(area);
    // The content widget takes the bare name and the scroll area takes the name plus "Scroll". For
    // example, "ListBoxOption" names the row container and "ListBoxOptionScroll" names the area
    // around it.
    content->setObjectName(name);
    area->setWidget(content);
    // A zero-margin outer layout makes the scroll area fill the whole page.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    // The returned layout is installed on the content widget, so its parentWidget() is that
    // widget. Row relies on this to parent each row inside the scrolling area.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Zero spacing places the rows edge to edge, so any separation comes from each row's own
    // height.
    column->setSpacing(0);
    return column;
}

// Creates a row under the widget that owns the column and appends it, so rows appear in call
// order. The column must already be installed on a widget, or the row gets no parent. Rows default
// to a height of 56 pixels; link-like rows pass 44.
QvListBoxItem* Row(const QString& name, const QString& text, QVBoxLayout* column, int height = 56) {
    auto* item = new QvListBoxItem(name, text, column->parentWidget(), height);
    column->addWidget(item);
    return item;
}

QSpinBox* SpinBox(const QString& name, int low, int high, int value) {
    auto* box = new QSpinBox;
    box->setObjectName(name);
    // The range is set before the value so that the value is clamped to the new bounds and not to
    // QSpinBox's default range of 0 to 99.
    box->setRange(low, high);
    box->setValue(value);
    box->setFixedWidth(72);
    // With keyboard tracking off, valueChanged fires only on Enter or when focus leaves. Typing
    // "120" therefore emits 120 once, not 1, 12 and then 120.
    box->setKeyboardTracking(false);
    return box;
}
}  // namespace

// Rows are added top to bottom in the order shown on screen. Each row except About holds an input
// control through SetControl. The page lives inside a scroll area, so it still fits a small
// window.
void TMainForm::BuildOptionPage() {
    PageOption = TabMain->AddPage(QStringLiteral("PageOption"));
    QVBoxLayout* column = ScrollingColumn(PageOption, QStringLiteral("ListBoxOption"));
    ListBoxItemStartup = Row(QStringLiteral("ListBoxItemStartup"), QStringLiteral("Startup"), column);
    SwitchStartup = new QvSwitch(QStringLiteral("SwitchStartup"));
    ListBoxItemStartup->SetControl(SwitchStartup);
    ListBoxItemMarkdown = Row(QStringLiteral("ListBoxItemMarkdown"), QStringLiteral("Enable markdown"), column);
    SwitchMarkdown = new QvSwitch(QStringLiteral("SwitchMarkdown"));
    ListBoxItemMarkdown->SetControl(SwitchMarkdown);
    ListBoxItemEnableLock = Row(QStringLiteral("ListBoxItemEnableLock"), QStringLiteral("Lock database"), column);
    // The lock value runs from 0 to 999 and starts at 0.
    SpinBoxLock = SpinBox(QStringLiteral("SpinBoxLock"), 0, 999, 0);
    ListBoxItemEnableLock->SetControl(SpinBoxLock);
    ListBoxItemColorProject = Row(QStringLiteral("ListBoxItemColorProject"), QStringLiteral("Color Project"), column);
    ComboBoxUi = new QComboBox;
    ComboBoxUi->setObjectName(QStringLiteral("ComboBoxUi"));
    // The entry order fixes the indexes: "Custom" is index 0 and "Grey" is index 7. Any code that
    // reads currentIndex depends on this order.
    ComboBoxUi->addItems({QStringLiteral("Custom"), QStringLiteral("White"), QStringLiteral("Black"),
                          QStringLiteral("Green"), QStringLiteral("Blue"), QStringLiteral("Yellow"),
                          QStringLiteral("Pink"), QStringLiteral("Grey")});
    ComboBoxUi->setMinimumWidth(88);
    ListBoxItemColorProject->SetControl(ComboBoxUi);
    ListBoxItemDocBkColor =
        Row(QStringLiteral("ListBoxItemDocBkColor"), QStringLiteral("Edit area background color"), column);
    ComboColorBoxBk = new QvColorBox(QStringLiteral("ComboColorBoxBk"));
    ListBoxItemDocBkColor->SetControl(ComboColorBoxBk);
    ListBoxItemDocFontColor =
        Row(QStringLiteral("ListBoxItemDocFontColor"), QStringLiteral("Edit area font color"), column);
    ComboColorBoxFont = new QvColorBox(QStringLiteral("ComboColorBoxFont"));
    ListBoxItemDocFontColor->SetControl(ComboColorBoxFont);
    ListBoxItemDocFontSize =
        Row(QStringLiteral("ListBoxItemDocFontSize"), QStringLiteral("Edit area font size"), column);
    // The font size runs from 1 to 999 and starts at 10.
    SpinBoxFontSize = SpinBox(QStringLiteral("SpinBoxFontSize"), 1, 999, 10);
    ListBoxItemDocFontSize->SetControl(SpinBoxFontSize);
    ListBoxItemAbout = Row(QStringLiteral("ListBoxItemAbout"), QStringLiteral("About"), column);
    // About holds no control; it shows the More accessory instead.
    ListBoxItemAbout->SetAccessory(QvListBoxItem::Accessory::More);
    // The final stretch takes any extra height, so the rows stay packed at the top when the window
    // is taller than they need.
    column->addStretch();
}

// Unlike the options page, this page uses a plain column with no scroll area. Its contents sit 36
// pixels below the top, with 6 pixels between items.
void TMainForm::BuildAboutPage() {
    PageAbout = TabMain->AddPage(QStringLiteral("PageAbout"));
    auto* column = new QVBoxLayout(PageAbout);
    column->setContentsMargins(0, 36, 0, 0);
    column->setSpacing(6);

    auto* logo = new QLabel(PageAbout);
    logo->setObjectName(QStringLiteral("ImageLogo"));
    // The logo is drawn at 96 pixels and centred in its label.
    logo->setPixmap(IconPixmap(QStringLiteral("quivra"), 96));
    logo->setAlignment(Qt::AlignCenter);
    LabelProduct = new QLabel(QStringLiteral("Product"), PageAbout);
    LabelProduct->setObjectName(QStringLiteral("LabelProduct"));
    // The product name uses a named font family at a fixed 24-pixel size, independent of the
    // label's inherited font.
    QFont productFont(QStringLiteral("Microsoft YaHei"));
    productFont.setPixelSize(24);
    LabelProduct->setFont(productFont);
    LabelProduct->setAlignment(Qt::AlignCenter);
    LabelProduct->setWordWrap(true);
    LabelProduct->setContentsMargins(20, 8, 20, 0);
    LabelSlogan = new QLabel(QStringLiteral("Slogan"), PageAbout);
    LabelSlogan->setObjectName(QStringLiteral("LabelSlogan"));
    // The slogan starts from the label's own font, so only the size changes to 13 pixels; the grey
    // colour comes from the style sheet.
    QFont sloganFont = LabelSlogan->font();
    sloganFont.setPixelSize(13);
    LabelSlogan->setFont(sloganFont);
    LabelSlogan->setStyleSheet(QStringLiteral("color: #696969;"));
    LabelSlogan->setAlignment(Qt::AlignCenter);
    LabelSlogan->setWordWrap(true);

    // The wrapper holds the start button together with its 28-pixel top gap, so the button and its
    // spacing can be hidden or shown as one piece.
    LayoutStart = new QWidget(PageAbout);
    LayoutStart->setObjectName(QStringLiteral("LayoutStart"));
    ButtonStart = new QPushButton(QStringLiteral("Start"), LayoutStart);
    ButtonStart->setObjectName(QStringLiteral("ButtonStart"));
    ButtonStart->setProperty("qvRole", QStringLiteral("green"));
    ButtonStart->setFixedSize(200, 36);
    ButtonStart->setCursor(Qt::PointingHandCursor);
    auto* start = new QVBoxLayout(LayoutStart);
    start->setContentsMargins(0, 28, 0, 0);
    // The horizontal-centre alignment keeps the fixed 200-by-36 button centred in the wrapper's
    // width.
    start->addWidget(ButtonStart, 0, Qt::AlignHCenter);

    ListBoxAbout = new QWidget(PageAbout);
    ListBoxAbout->setObjectName(QStringLiteral("ListBoxAbout"));
    auto* about = new QVBoxLayout(ListBoxAbout);
    about->setContentsMargins(0, 20, 0, 0);
    about->setSpacing(0);
    // The two link rows are 44 pixels tall. The version row is 56 pixels tall and has no
    // accessory.
    ListBoxItemAboutMd = Row(QStringLiteral("ListBoxItemAboutMd"), QStringLiteral("Markdown syntax"), about, 44);
    ListBoxItemAboutMd->SetAccessory(QvListBoxItem::Accessory::More);
    ListBoxItemAboutHelp = Row(QStringLiteral("ListBoxItemAboutHelp"), QStringLiteral("Help"), about, 44);
    ListBoxItemAboutHelp->SetAccessory(QvListBoxItem::Accessory::More);
    ListBoxItemAboutVersion =
        Row(QStringLiteral("ListBoxItemAboutVersion"), QStringLiteral("Check version"), about, 56);

    // The order of these calls sets the top-to-bottom order. The trailing stretch holds everything
    // at the top.
    column->addWidget(logo);
    column->addWidget(LabelProduct);
    column->addWidget(LabelSlogan);
    column->addWidget(LayoutStart);
    column->addWidget(ListBoxAbout);
    column->addStretch();
}

// Builds two pages. The first is PageSync, which stacks an account sign-in panel and a Wechat QR
// panel in one column. The account panel is hidden at build time, so only the QR panel shows at
// first. The second is PageNotebooksSel, which has a tip label above a notebook list.
void TMainForm::BuildSyncPages() {
    PageSync = TabMain->AddPage(QStringLiteral("PageSync"));
    auto* page = new QVBoxLayout(PageSync);
    page->setContentsMargins(30, 24, 30, 12);

    LayoutAccountLogin = new QWidget(PageSync);
    LayoutAccountLogin->setObjectName(QStringLiteral("LayoutAccountLogin"));
    EditSyncAccount = new QLineEdit(LayoutAccountLogin);
    EditSyncAccount->setObjectName(QStringLiteral("EditSyncAccount"));
    EditSyncAccount->setPlaceholderText(QStringLiteral("Account"));
    EditSyncPassword = new QLineEdit(LayoutAccountLogin);
    EditSyncPassword->setObjectName(QStringLiteral("EditSyncPassword"));
    EditSyncPassword->setPlaceholderText(QStringLiteral("Password"));
    // The password field masks its input.
    EditSyncPassword->setEchoMode(QLineEdit::Password);
    CheckBoxAccount = new QCheckBox(QStringLiteral("Remember account"), LayoutAccountLogin);
    CheckBoxAccount->setObjectName(QStringLiteral("CheckBoxAccount"));
    // The remember-account checkbox stays in the layout but is hidden. A hidden widget takes no
    // space in a QLayout, so the rows close up around it.
    CheckBoxAccount->hide();
    LabelSync = new QLabel(LayoutAccountLogin);
    LabelSync->setObjectName(QStringLiteral("LabelSync"));
    CornerButtonLogin = new QPushButton(QStringLiteral("Login"), LayoutAccountLogin);
    CornerButtonLogin->setObjectName(QStringLiteral("CornerButtonLogin"));
    CornerButtonLogin->setProperty("qvRole", QStringLiteral("green"));
    ButtonRegister = new QPushButton(QStringLiteral("Register"), LayoutAccountLogin);
    ButtonRegister->setObjectName(QStringLiteral("ButtonRegister"));
    ButtonRegister->setFlat(true);
    ButtonForget = new QPushButton(QStringLiteral("Forget password"), LayoutAccountLogin);
    ButtonForget->setObjectName(QStringLiteral("ButtonForget"));
    ButtonForget->setFlat(true);
    ButtonWechatLogin = new QPushButton(QStringLiteral("Login with Wechat"), LayoutAccountLogin);
    ButtonWechatLogin->setObjectName(QStringLiteral("ButtonWechatLogin"));
    ButtonWechatLogin->setFlat(true);
    auto* account = new QVBoxLayout(LayoutAccountLogin);
    account->setSpacing(10);
    // The loop adds the widgets in order: account, password, checkbox, status label, then the
    // login button.
    for (QWidget* w : std::initializer_list<QWidget*>{EditSyncAccount, EditSyncPassword, CheckBoxAccount, LabelSync,
                                                      CornerButtonLogin})
        account->addWidget(w);
    // Register sits at the left and Forget password at the right, with a stretch pushing them
    // apart.
    auto* links = new QHBoxLayout;
    links->addWidget(ButtonRegister);
    links->addStretch();
    links->addWidget(ButtonForget);
    account->addLayout(links);
    account->addWidget(ButtonWechatLogin);
    // Both panels share the page layout. Hiding this one leaves the QR panel, with the trailing
    // stretch keeping it at the top.
    LayoutAccountLogin->hide();

    LayoutWechat = new QWidget(PageSync);
    LayoutWechat->setObjectName(QStringLiteral("LayoutWechat"));
    ImageQrcode = new QLabel(LayoutWechat);
    ImageQrcode->setObjectName(QStringLiteral("ImageQrcode"));
    // The QR label has a fixed 200-by-200 size, so it keeps its size and draws its placeholder
    // background before any image is set.
    ImageQrcode->setFixedSize(200, 200);
    ImageQrcode->setAlignment(Qt::AlignCenter);
    ImageQrcode->setStyleSheet(QStringLiteral("background: #F4F5F7; border: 1px solid #E3E6EA;"));
    auto* scan = new QLabel(QStringLiteral("Scan QR code with Wechat"), LayoutWechat);
    scan->setObjectName(QStringLiteral("LabelScanQrcode"));
    scan->setAlignment(Qt::AlignCenter);
    ButtonAccountLogin = new QPushButton(QStringLiteral("Login with account"), LayoutWechat);
    ButtonAccountLogin->setObjectName(QStringLiteral("ButtonAccountLogin"));
    ButtonAccountLogin->setFlat(true);
    auto* wechat = new QVBoxLayout(LayoutWechat);
    wechat->addWidget(ImageQrcode, 0, Qt::AlignHCenter);
    wechat->addWidget(scan);
    wechat->addWidget(ButtonAccountLogin, 0, Qt::AlignHCenter);

    page->addWidget(LayoutAccountLogin);
    page->addWidget(LayoutWechat);
    page->addStretch();

    PageNotebooksSel = TabMain->AddPage(QStringLiteral("PageNotebooksSel"));
    LableNotebook = new QLabel(QStringLiteral("SelectNotebookTip"), PageNotebooksSel);
    LableNotebook->setObjectName(QStringLiteral("LableNotebook"));
    QFont tipFont = LableNotebook->font();
    tipFont.setPixelSize(13);
    LableNotebook->setFont(tipFont);
    LableNotebook->setAlignment(Qt::AlignCenter);
    LableNotebook->setWordWrap(true);
    LableNotebook->setContentsMargins(16, 12, 16, 12);
    // The list shows 32-by-32 icons without a frame. Its style sheet pads each item by 12 pixels
    // and adds a bottom rule, a hover colour and a selection colour.
    listNotebooksSel = new QListWidget(PageNotebooksSel);
    listNotebooksSel->setObjectName(QStringLiteral("listNotebooksSel"));
    listNotebooksSel->setIconSize(QSize(32, 32));
    listNotebooksSel->setFrameShape(QFrame::NoFrame);
    listNotebooksSel->setStyleSheet(
        QStringLiteral("QListWidget::item { padding-left: 12px; border-bottom: 1px solid #EEF0F2; }"
                       "QListWidget::item:hover { background: #F4F5F7; }"
                       "QListWidget::item:selected { background: #E8F5EE; color: #1F2329; }"));
    auto* notebooks = new QVBoxLayout(PageNotebooksSel);
    notebooks->setContentsMargins(0, 0, 0, 0);
    notebooks->addWidget(LableNotebook);
    // Stretch factor 1 gives the list all remaining height, while the tip label keeps its natural
    // height.
    notebooks->addWidget(listNotebooksSel, 1);
}

void TMainForm::BuildOpenedDbPage() {
    PageOpenedDb = TabMain->AddPage(QStringLiteral("PageOpenedDb"));
    QVBoxLayout* column = ScrollingColumn(PageOpenedDb, QStringLiteral("ListBoxOpenedDb"));
    // The path row starts with empty text. Its label wraps long paths and can be selected with the
    // mouse, so the path can be copied.
    ListBoxItemDbPath = Row(QStringLiteral("ListBoxItemDbPath"), QString(), column);
    ListBoxItemDbPath->TextLabel()->setProperty("qvNoTranslate", true);
    ListBoxItemDbPath->TextLabel()->setWordWrap(true);
    ListBoxItemDbPath->TextLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ListBoxItemDbPassword = Row(QStringLiteral("ListBoxItemDbPassword"), QStringLiteral("Password"), column, 44);
    ListBoxItemDbImport = Row(QStringLiteral("ListBoxItemDbImport"), QStringLiteral("Import from CSV"), column, 44);
    ListBoxItemDbExport = Row(QStringLiteral("ListBoxItemDbExport"), QStringLiteral("Export to CSV"), column, 44);
    // Password, import and export each show the More accessory.
    for (auto* item : {ListBoxItemDbPassword, ListBoxItemDbImport, ListBoxItemDbExport})
        item->SetAccessory(QvListBoxItem::Accessory::More);

    // The synced rows are grouped under one widget inside the scrolling content, so hiding that
    // widget removes all five rows and their 16-pixel top gap together.
    ListBoxSynced = new QWidget(column->parentWidget());
    ListBoxSynced->setObjectName(QStringLiteral("ListBoxSynced"));
    auto* synced = new QVBoxLayout(ListBoxSynced);
    synced->setContentsMargins(0, 16, 0, 0);
    synced->setSpacing(0);
    ListBoxItemSynced = Row(QStringLiteral("ListBoxItemSynced"), QStringLiteral("Synced at"), synced);
    ListBoxItemAccount = Row(QStringLiteral("ListBoxItemAccount"), QStringLiteral("Remote nickname"), synced);
    ListBoxItemNotebook = Row(QStringLiteral("ListBoxItemNotebook"), QStringLiteral("Remote notebook"), synced);
    ListBoxItemVip = Row(QStringLiteral("ListBoxItemVip"), QStringLiteral("Upgrade to VIP"), synced, 44);
    ListBoxItemSignOut = Row(QStringLiteral("ListBoxItemSignOut"), QStringLiteral("Sign out"), synced, 44);
    // Only the VIP row gets the More accessory; Sign out has none.
    ListBoxItemVip->SetAccessory(QvListBoxItem::Accessory::More);
    column->addWidget(ListBoxSynced);
    // The group starts hidden, so at first only the four database rows and the stretch show.
    ListBoxSynced->hide();
    column->addStretch();
}

}  // namespace qv
