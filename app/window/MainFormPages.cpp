// The list pages, the record page and the tag page of the main window.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/widgets/QvFlowPanel.h"
#include "app/widgets/QvIcons.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvReadView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvSlideStack.h"
#include "app/window/TMainForm.h"

namespace qv {

namespace {
constexpr char kNoTranslate[] = "qvNoTranslate";

QLabel* SectionLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setProperty("qvRole", QStringLiteral("section"));
    label->setContentsMargins(12, 10, 12, 2);
    return label;
}
}  // namespace

void TMainForm::BuildListPages() {
    auto imageOf = [this](const QvListItem& item) { return ItemImage(item); };

    PageHomeTags = TabMain->AddPage(QStringLiteral("PageHomeTags"));
    PageHomeTags->setProperty(kNoTranslate, true);
    ListViewTags = new QvListView(QStringLiteral("ListViewTags"), PageHomeTags);
    ListViewTags->Delegate()->SetImageProvider(imageOf);
    ListViewTags->Delegate()->SetDetailColor(QColor(0xA0, 0xA6, 0xAD));
    ListViewTags->setAcceptDrops(true);
    auto* tags = new QVBoxLayout(PageHomeTags);
    tags->setContentsMargins(0, 0, 0, 0);
    tags->addWidget(ListViewTags);

    PageHome = TabMain->AddPage(QStringLiteral("PageHome"));
    PageHome->setProperty(kNoTranslate, true);
    ListViewRecords = new QvListView(QStringLiteral("ListViewRecords"), PageHome);
    ListViewRecords->Delegate()->SetImageProvider(imageOf);
    ListViewRecords->Delegate()->SetShowAccessory(true);
    ListViewRecords->Delegate()->SetShowTagButtons(true);
    ListViewRecords->Delegate()->SetDetailColor(QColor(0x70, 0x80, 0x90));
    ListViewRecords->setAcceptDrops(true);
    // The search over the titles the list shows; it filters, it never asks the store.
    auto* searchRow = new QWidget(PageHome);
    searchRow->setObjectName(QStringLiteral("PanelSearch"));
    searchRow->setAttribute(Qt::WA_StyledBackground);
    searchRow->setProperty("qvRole", QStringLiteral("search"));
    EditSearch = new QvSearchEdit(QStringLiteral("EditSearch"), searchRow);
    EditSearch->setPlaceholderText(QStringLiteral("Search"));
    auto* search = new QHBoxLayout(searchRow);
    search->setContentsMargins(10, 6, 10, 6);
    search->addWidget(EditSearch);
    auto* records = new QVBoxLayout(PageHome);
    records->setContentsMargins(0, 0, 0, 0);
    records->setSpacing(0);
    records->addWidget(searchRow);
    records->addWidget(ListViewRecords, 1);
    setTabOrder(EditSearch, ListViewRecords);
}

void TMainForm::BuildDetailPage() {
    PageDetail = TabMain->AddPage(QStringLiteral("PageDetail"));
    PageDetail->setProperty(kNoTranslate, true);

    PanelDetail = new QWidget(PageDetail);
    PanelDetail->setObjectName(QStringLiteral("PanelDetail"));
    MemoDoc = new QPlainTextEdit(PanelDetail);
    MemoDoc->setObjectName(QStringLiteral("MemoDoc"));
    QFont docFont(QStringLiteral("Microsoft YaHei UI"));
    docFont.setPixelSize(14);
    MemoDoc->setFont(docFont);
    MemoDoc->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoDoc->setFrameShape(QFrame::NoFrame);
    MemoDoc->document()->setDocumentMargin(10);
    MemoDoc->setContextMenuPolicy(Qt::CustomContextMenu);
    MemoDoc->setAcceptDrops(true);
    LabelDoc = new QLabel(QStringLiteral("Content"), MemoDoc->viewport());
    LabelDoc->setObjectName(QStringLiteral("LabelDoc"));
    LabelDoc->setStyleSheet(QStringLiteral("color: #8A8F96;"));
    LabelDoc->setAttribute(Qt::WA_TransparentForMouseEvents);
    LabelDoc->move(14, 10);

    PanelLinks = new QWidget(PanelDetail);
    PanelLinks->setObjectName(QStringLiteral("PanelLinks"));
    PanelLinks->setFixedHeight(96);
    PanelLinks->setAttribute(Qt::WA_StyledBackground);
    PanelLinks->setProperty("qvRole", QStringLiteral("links"));
    auto makeEdit = [this](const QString& name, const QString& prompt) {
        auto* edit = new QLineEdit(PanelLinks);
        edit->setObjectName(name);
        edit->setPlaceholderText(prompt);
        edit->setClearButtonEnabled(false);
        return edit;
    };
    EditUrl = makeEdit(QStringLiteral("EditUrl"), QStringLiteral("Link"));
    EditLogin = makeEdit(QStringLiteral("EditLogin"), QStringLiteral("Login"));
    EditPwd = makeEdit(QStringLiteral("EditPwd"), QStringLiteral("Password"));
    EditPwd->setEchoMode(QLineEdit::Password);
    auto* openLink = EditUrl->addAction(ButtonIcon(QStringLiteral("open-link"), 16), QLineEdit::TrailingPosition);
    openLink->setObjectName(QStringLiteral("EditUrlButton"));
    openLink->setToolTip(QStringLiteral("Goto the link"));
    EditPwdButton = EditPwd->addAction(ButtonIcon(QStringLiteral("eye"), 16), QLineEdit::TrailingPosition);
    EditPwdButton->setObjectName(QStringLiteral("EditPwdButton"));
    EditPwdButton->setToolTip(QStringLiteral("Display the password"));
    EditPwdButton->setCheckable(true);
    connect(EditPwdButton, &QAction::toggled, this,
            [this](bool on) { EditPwd->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    auto* links = new QVBoxLayout(PanelLinks);
    links->setContentsMargins(10, 4, 10, 4);
    links->setSpacing(2);
    links->addWidget(EditUrl);
    links->addWidget(EditLogin);
    links->addWidget(EditPwd);
    PanelLinks->hide();

    auto* detail = new QVBoxLayout(PanelDetail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(0);
    detail->addWidget(MemoDoc, 1);
    detail->addWidget(PanelLinks);

    LayoutBrowser = new QWidget(PageDetail);
    LayoutBrowser->setObjectName(QStringLiteral("LayoutBrowser"));
    WebBrowserMd = new QvReadView(LayoutBrowser);
    WebBrowserMd->setObjectName(QStringLiteral("WebBrowserMd"));
    WebBrowserMd->document()->setDocumentMargin(10);
    auto* browser = new QVBoxLayout(LayoutBrowser);
    browser->setContentsMargins(0, 0, 0, 0);
    browser->addWidget(WebBrowserMd);
    LayoutBrowser->hide();

    auto* page = new QVBoxLayout(PageDetail);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(PanelDetail, 1);
    page->addWidget(LayoutBrowser, 1);
}

void TMainForm::BuildTagPage() {
    PageTag = TabMain->AddPage(QStringLiteral("PageTag"));
    FlowLayoutTags = new QvFlowPanel(QStringLiteral("FlowLayoutTags"), PageTag);
    FlowLayoutTags->setMinimumHeight(64);
    FlowLayoutAvailableTags = new QvFlowPanel(QStringLiteral("FlowLayoutAvailableTags"), PageTag);
    auto* available = new QScrollArea(PageTag);
    available->setObjectName(QStringLiteral("ScrollAvailableTags"));
    available->setWidget(FlowLayoutAvailableTags);
    available->setWidgetResizable(true);
    available->setFrameShape(QFrame::NoFrame);

    auto* inputRow = new QWidget(PageTag);
    EditAddTag = new QLineEdit(inputRow);
    EditAddTag->setObjectName(QStringLiteral("EditAddTag"));
    EditAddTag->setPlaceholderText(QStringLiteral("Input here"));
    ButtonAddTag = new QToolButton(inputRow);
    ButtonAddTag->setObjectName(QStringLiteral("ButtonAddTag"));
    ButtonAddTag->setIcon(ButtonIcon(QStringLiteral("add"), 20));
    ButtonAddTag->setToolTip(QStringLiteral("Add"));
    ButtonAddTag->setAutoRaise(true);
    auto* input = new QHBoxLayout(inputRow);
    input->setContentsMargins(10, 6, 10, 10);
    input->addWidget(EditAddTag, 1);
    input->addWidget(ButtonAddTag);

    auto* page = new QVBoxLayout(PageTag);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(SectionLabel(QStringLiteral("LabelExistedTags"), QStringLiteral("Existed tags"), PageTag));
    page->addWidget(FlowLayoutTags);
    page->addWidget(SectionLabel(QStringLiteral("LabelAvailableTags"), QStringLiteral("Available tags"), PageTag));
    page->addWidget(available, 1);
    page->addWidget(inputRow);
}

}  // namespace qv
