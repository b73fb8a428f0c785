// The record list's search, one keystroke at a time, against a plain scan of the same titles.
// A keystroke filters the list (the filter's new mapping, the view's layout and paint of the rows
// it shows); the raw side only counts the titles that hold the text, with the same string search.
// Each pair reports "ratio" = list time / raw time, measured in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStringList>
#include <chrono>
#include <memory>
#include <random>

#include "app/QvListView.h"

namespace {

// Titles as a collection holds them: words of two languages, numbers, a few links.
QStringList Titles(int count) {
    static const char* const kWords[] = {"Travel",  "plans", "bank",  "login",   "shopping", "list",   "garden",
                                         "meeting", "notes", "river", "account", "paper",    "signal", "orbit",
                                         "旅行",    "计划",  "会议",  "笔记",    "账户",     "购物"};
    std::mt19937 random(7);
    QStringList titles;
    titles.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString title;
        const int words = 2 + static_cast<int>(random() % 4);
        for (int w = 0; w < words; ++w) {
            if (!title.isEmpty()) title += QLatin1Char(' ');
            title += QString::fromUtf8(kWords[random() % (sizeof kWords / sizeof kWords[0])]);
        }
        if (random() % 5 == 0) title = QStringLiteral("https://site%1.example/%2").arg(i % 97).arg(title);
        titles << title + QStringLiteral(" %1").arg(i);
    }
    return titles;
}

// What a user types and takes back: every step is one keystroke.
const QStringList& Keystrokes() {
    static const QStringList strokes = [] {
        QStringList list;
        for (const QString& word : {QStringLiteral("travel"), QStringLiteral("login"), QString::fromUtf8("计划")}) {
            for (int n = 1; n <= word.size(); ++n) list << word.left(n);
            for (int n = word.size() - 1; n >= 0; --n) list << word.left(n);
        }
        return list;
    }();
    return strokes;
}

void BM_SearchKeystroke(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QStringList titles = Titles(count);
    qv::QvListView view(QStringLiteral("ListViewRecords"));
    view.resize(409, 470);
    view.Delegate()->SetShowAccessory(true);
    view.Delegate()->SetShowTagButtons(true);
    qv::QvListModel* model = view.Model();
    model->BeginFill();
    for (const QString& title : titles) {
        qv::QvListItem item;
        item.text = title;
        item.detail = QStringLiteral("2024-01-01 00:00:00");
        item.buttonText = QString(22, QLatin1Char('A')) + QStringLiteral("work,");
        item.image = qv::kRowImageRecord;
        model->AppendPending(std::move(item));
    }
    model->FinishFill();
    view.show();
    QApplication::processEvents();

    const QStringList& strokes = Keystrokes();
    std::size_t stroke = 0;
    double listSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        const QString& text = strokes[static_cast<int>(stroke++ % static_cast<std::size_t>(strokes.size()))];
        const auto t0 = std::chrono::steady_clock::now();
        view.SetFilterText(text);
        QApplication::processEvents();  // the delayed layout and the paint of what is now shown
        benchmark::DoNotOptimize(view.ShownCount());
        const auto t1 = std::chrono::steady_clock::now();
        int found = 0;
        for (const QString& title : titles) found += title.contains(text, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(found);
        const auto t2 = std::chrono::steady_clock::now();
        listSeconds += std::chrono::duration<double>(t1 - t0).count();
        rawSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["list_ms"] = listSeconds / n * 1e3;
    state.counters["raw_ms"] = rawSeconds / n * 1e3;
    state.counters["ratio"] = listSeconds / rawSeconds;
}

}  // namespace

BENCHMARK(BM_SearchKeystroke)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
