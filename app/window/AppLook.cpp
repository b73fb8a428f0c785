// The interface is Chinese: the window's own font family falls back to the installed CJK fonts.
#include "app/window/AppLook.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

// The icons live in the static library; its resource must be registered by hand.
static void RegisterResources() {
#ifdef QUIVRA_HAVE_RESOURCES
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this helper sits at file scope.
    Q_INIT_RESOURCE(quivra);
#endif
}

namespace qv {

namespace {
// Rules pick widgets by object name or by the qvRole dynamic property set on the window's parts;
// property selectors are matched when a widget is polished, so a role changed later needs a
// re-polish to show.
const char kStyleSheet[] = R"(
QWidget#MainForm { background: #FFFFFF; }
QStackedWidget > QWidget { background: #FFFFFF; }
QScrollArea, QScrollArea > QWidget > QWidget { background: #FFFFFF; }
QWidget[qvRole="header"] { background: #F6F7F9; border-bottom: 1px solid #E1E4E8; }
QLabel[qvRole="title"] { font-size: 16px; font-weight: bold; color: #22272E; }
QLabel[qvRole="section"] { font-size: 13px; color: #6A737D; }
QLabel[qvRole="detail"] { font-size: 12px; color: #6A737D; }
QToolButton { border: none; border-radius: 6px; padding: 2px; }
QToolButton:hover { background: #E8EBEF; }
QToolButton:focus { background: #DCE9F8; }
QToolButton:disabled { opacity: 0.4; }
QPushButton[qvRole="green"] { background: #2EB872; color: white; border: none; border-radius: 16px;
                              font-size: 15px; padding: 6px 18px; }
QPushButton[qvRole="green"]:hover { background: #27A364; }
QPushButton[qvRole="tag"] { background: #E8F1FB; color: #2A5D9F; border: 1px solid #B6CFEA; border-radius: 11px;
                            padding: 2px 12px; min-height: 18px; }
QWidget[qvRole="drawer"] { background: #FFFFFF; border-right: 1px solid #D9DDE2; }
QWidget[qvRole="dbpanel"] { background: #F1F5FA; border-bottom: 1px solid #E1E4E8; }
QWidget[qvRole="menu"] { background: #FFFFFF; border-radius: 10px; }
QWidget[qvRole="links"] { background: #FAFBFC; border-top: 1px solid #E1E4E8; }
QWidget#RoundRectMessage { background: #FFF8DC; border: 1px solid #BDB76B; border-radius: 8px; }
QLabel#LabelMessage { color: #000080; font-family: "Arial", "Noto Sans CJK SC"; font-size: 13px; }
QWidget#LayoutAdd { background: #FFFDF3; border: 1px solid #E0C97A; border-radius: 10px; }
QLabel#LabelAddHint { color: #00008B; }
QLineEdit { border: 1px solid #D9DDE2; border-radius: 4px; padding: 4px 6px; background: white; }
QLineEdit:focus { border-color: #5B9BE6; }
QComboBox { padding: 2px 6px; }
)";
}  // namespace

void SetUpApplicationLook(QApplication& app) {
    // The resources are registered before anything can load an icon from them.
    RegisterResources();
    // The families the window's sizes were laid out for; where they are missing the CJK fonts of the
    // system stand in.
    const QStringList fallbacks{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                                QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Droid Sans Fallback"),
                                QStringLiteral("DejaVu Sans")};
    // Each listed family falls back, in order, to the families above when it is not installed,
    // including the one the application font names below.
    for (const char* family : {"Microsoft YaHei", "Microsoft YaHei UI", "Microsoft Yahei", "Arial"})
        QFont::insertSubstitutions(QString::fromLatin1(family), fallbacks);
    QFont font(QStringLiteral("Microsoft YaHei"));
    // A pixel size rather than a point size keeps text the same pixel height whatever the screen's
    // DPI setting.
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::PreferAntialias);
    app.setFont(font);
    // Set on the application, the sheet applies to every widget, including those created later.
    app.setStyleSheet(QString::fromUtf8(kStyleSheet));
}

}  // namespace qv
