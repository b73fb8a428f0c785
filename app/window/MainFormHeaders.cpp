// The two header bars and the multi-select footer of the main window.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

#include "app/widgets/QvIcons.h"
#include "app/window/TMainForm.h"

namespace qv {

namespace {
constexpr int kHeaderHeight = 48;
constexpr int kFooterPadding = 8;

// Every header button is a 24 px icon in a fixed 44 by 40 box, so both bars have buttons of equal
// width.
QToolButton* HeaderButton(const QString& name, const QString& icon, const QString& hint, QWidget* parent) {
    QToolButton* button = IconButton(name, icon, hint, 24, parent);
    button->setFixedSize(44, 40);
    return button;
}

QWidget* HeaderBar(const QString& name, QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(name);
    bar->setFixedHeight(kHeaderHeight);
    // WA_StyledBackground lets a plain QWidget paint the background and border that the style
    // sheet gives the header role.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setProperty("qvRole", QStringLiteral("header"));
    bar->setAcceptDrops(true);
    return bar;
}
}  // namespace

void TMainForm::BuildHeaders() {
    HeaderMaster = HeaderBar(QStringLiteral("HeaderMaster"), this);
    toolMore =
        HeaderButton(QStringLiteral("toolMore"), QStringLiteral("menu"), QStringLiteral("Database"), HeaderMaster);
    toolAdd = HeaderButton(QStringLiteral("toolAdd"), QStringLiteral("add"), QStringLiteral("Add"), HeaderMaster);
    LabelTitleMaster = new QLabel(HeaderMaster);
    LabelTitleMaster->setObjectName(QStringLiteral("LabelTitleMaster"));
    LabelTitleMaster->setAlignment(Qt::AlignCenter);
    LabelTitleMaster->setProperty("qvRole", QStringLiteral("title"));
    // The title label, the sync flag and the whole back header start hidden; this builder never
    // shows them.
    LabelTitleMaster->hide();
    toolSync = HeaderButton(QStringLiteral("toolSync"), QStringLiteral("sync"), QStringLiteral("Sync"), HeaderMaster);
    RoundRectSyncFlag = new QWidget(toolSync);
    RoundRectSyncFlag->setObjectName(QStringLiteral("RoundRectSyncFlag"));
    // The flag is a 7 px dot inside the 44 by 40 sync button, toward its top right; a border
    // radius of 3 makes it round.
    RoundRectSyncFlag->setGeometry(33, 10, 7, 7);
    RoundRectSyncFlag->setStyleSheet(QStringLiteral("background: #E53935; border-radius: 3px;"));
    RoundRectSyncFlag->hide();

    auto* master = new QHBoxLayout(HeaderMaster);
    master->setContentsMargins(4, 4, 4, 4);
    master->addWidget(toolMore);
    // toolMore stays at the left edge and toolSync at the right, with toolAdd and the title
    // between them.
    master->addStretch();
    master->addWidget(toolAdd);
    master->addWidget(LabelTitleMaster, 1);
    master->addStretch();
    master->addWidget(toolSync);

    // The sync image turns while a sync runs: one turn in 5 s, looping.
    FloatAnimationSyncButton = new QVariantAnimation(this);
    FloatAnimationSyncButton->setObjectName(QStringLiteral("FloatAnimationSyncButton"));
    FloatAnimationSyncButton->setStartValue(0.0);
    FloatAnimationSyncButton->setEndValue(360.0);
    FloatAnimationSyncButton->setDuration(5000);
    // A loop count of -1 repeats until stop() is called.
    FloatAnimationSyncButton->setLoopCount(-1);
    connect(FloatAnimationSyncButton, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The angle is floored to a multiple of 10, and the icon is rebuilt only when that
        // changes: at most 36 rebuilds per turn instead of one per frame. Example: 127.6 becomes
        // 127, then 127 / 10 * 10 = 120.
        const int angle = static_cast<int>(value.toDouble()) / 10 * 10;
        if (angle == syncAngle_) return;
        syncAngle_ = angle;
        const QPixmap base = IconPixmap(QStringLiteral("sync"), 24);
        QPixmap turned(base.size());
        // The copy keeps the icon's device pixel ratio, so it stays sharp on a high-DPI screen and
        // the 24-unit coordinates below stay logical.
        turned.setDevicePixelRatio(base.devicePixelRatio());
        turned.fill(Qt::transparent);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The rotation is about the centre of the 24 by 24 icon: the origin moves there, the
        // painter turns, and the pixmap is drawn offset by half its size.
        painter.translate(12, 12);
        painter.rotate(angle);
        painter.drawPixmap(-12, -12, base);
        // The painter is ended before the pixmap is wrapped in an icon, so the drawing is complete
        // when the icon takes it.
        painter.end();
        toolSync->setIcon(QIcon(turned));
    });

    HeaderBack = HeaderBar(QStringLiteral("HeaderBack"), this);
    toolBack = HeaderButton(QStringLiteral("toolBack"), QStringLiteral("back"), QStringLiteral("Back"), HeaderBack);
    LabelTitle = new QLabel(HeaderBack);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelTitle->setProperty("qvRole", QStringLiteral("title"));
    LabelTitle->setContentsMargins(10, 0, 10, 0);
    LabelTitle->hide();
    toolNotebook =
        HeaderButton(QStringLiteral("toolNotebook"), QStringLiteral("add"), QStringLiteral("Add"), HeaderBack);
    toolDone = HeaderButton(QStringLiteral("toolDone"), QStringLiteral("done"), QStringLiteral("Save"), HeaderBack);
    toolMulti = HeaderButton(QStringLiteral("toolMulti"), QStringLiteral("multiselect"), QStringLiteral("MultiSelect"),
                             HeaderBack);
    toolEdit = HeaderButton(QStringLiteral("toolEdit"), QStringLiteral("edit"), QStringLiteral("Edit"), HeaderBack);
    auto* back = new QHBoxLayout(HeaderBack);
    back->setContentsMargins(4, 4, 4, 4);
    back->setSpacing(0);
    back->addWidget(toolBack);
    back->addWidget(LabelTitle, 1);
    back->addWidget(toolNotebook);
    back->addWidget(toolDone);
    back->addWidget(toolMulti);
    back->addWidget(toolEdit);
    HeaderBack->hide();

    Footer = new QWidget(this);
    Footer->setObjectName(QStringLiteral("Footer"));
    Footer->setFixedHeight(kHeaderHeight);
    Footer->setAttribute(Qt::WA_StyledBackground);
    Footer->setProperty("qvRole", QStringLiteral("header"));
    auto makeButton = [this](const QString& name, const QString& text) {
        auto* button = new QPushButton(text, Footer);
        button->setObjectName(name);
        // Flat buttons draw no frame of their own; the footer's style sheet below gives them
        // padding and hover and pressed shades.
        button->setFlat(true);
        return button;
    };
    ButtonAllSelect = makeButton(QStringLiteral("ButtonAllSelect"), QStringLiteral("Select all/Unselect"));
    // The box sits inside the button, centred on its text line; a click on it is the button's.
    CheckBoxAllSelect = new QCheckBox(ButtonAllSelect);
    CheckBoxAllSelect->setObjectName(QStringLiteral("CheckBoxAllSelect"));
    CheckBoxAllSelect->setAttribute(Qt::WA_TransparentForMouseEvents);
    CheckBoxAllSelect->setFocusPolicy(Qt::NoFocus);
    auto* box = new QHBoxLayout(ButtonAllSelect);
    // The button keeps the width of its words; the box's layout must not lower it.
    box->setSizeConstraint(QLayout::SetNoConstraint);
    box->setContentsMargins(kFooterPadding, 0, 0, 0);
    // The box is aligned left and centred vertically, and the trailing stretch keeps it from
    // spreading over the text.
    box->addWidget(CheckBoxAllSelect, 0, Qt::AlignLeft | Qt::AlignVCenter);
    box->addStretch();
    ButtonAllFavorite = makeButton(QStringLiteral("ButtonAllFavorite"), QStringLiteral("Favorite"));
    ButtonAllUnFavorite = makeButton(QStringLiteral("ButtonAllUnFavorite"), QStringLiteral("Unfavorite"));
    ButtonAllDelete = makeButton(QStringLiteral("ButtonAllDelete"), QStringLiteral("Delete"));
    // Buttons as wide as their words and no wider than the narrowest window allows; the text of the
    // first starts after its box.
    const int boxRoom = kFooterPadding + CheckBoxAllSelect->sizeHint().width() + 6;
    // The first arg fills %1 with the side padding of every footer button, and the second fills %2
    // with the select button's larger left padding.
    Footer->setStyleSheet(QStringLiteral("QPushButton { padding: 6px %1px; border: none; border-radius: 6px; }"
                                         "QPushButton:hover { background: #E8EBEF; }"
                                         "QPushButton:pressed { background: #DCE1E7; }"
                                         "QPushButton#ButtonAllSelect { padding-left: %2px; }")
                              .arg(kFooterPadding)
                              .arg(boxRoom));
    auto* footer = new QHBoxLayout(Footer);
    footer->setContentsMargins(4, 4, 4, 4);
    footer->setSpacing(2);
    for (auto* button : {ButtonAllSelect, ButtonAllFavorite, ButtonAllUnFavorite, ButtonAllDelete})
        footer->addWidget(button, 1);
    Footer->hide();
}

}  // namespace qv
