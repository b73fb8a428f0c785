// The record list's search, one keystroke at a time, against a plain scan of the same titles.
// A keystroke filters the list (the filter's new mapping, the view's layout and paint of the rows
// it shows); the raw side only counts the titles that hold the text, with the same string search.
// Each pair reports "ratio" = list time / raw time, measured in the same run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "BenchCollection.h"
#include "GrowthReporter.h"
#include "RawDb.h"
#include "app/settings/SettingsFile.h"
#include "app/widgets/QvListView.h"
#include "app/window/TMainForm.h"
#include "app/workbench/StoreSinkAdapters.h"
#include "app/workbench/Workbench.h"
#include "codec/FieldCiphers.h"
#include "store/collection/TDataModuleDb.h"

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

// Until the record list shows its rows: the collection's whole list, laid out and painted.
bool WaitForRows(qv::Workbench& run, int rows) {
    for (int i = 0; i < 100000; ++i) {
        QApplication::processEvents();
        if (run.Form()->ListViewRecords->Model()->Count() == rows && run.Form()->ListViewRecords->isVisible()) {
            QApplication::processEvents();  // the paint of the rows now in the model
            return true;
        }
    }
    return false;
}

// The real workbench (record store, cloud module, workbench module, main window) from its creation
// until the record list shows the rows of a collection of n records; the floor is the raw open, scan
// of the list's columns and title decipher of the store benchmarks.
void BM_WorkbenchStart(benchmark::State& state) {
    const qvbench::SourceCollection& source = qvbench::Source(static_cast<int>(state.range(0)));
    const std::string floorPath = qvbench::CopyOf(source, "start-floor.qvdbx");
    QDir().mkpath(qv::DataFolder());
    const QString file = qv::DataFilePath(QStringLiteral("db.qvdbx"));
    QFile::remove(file);
    std::filesystem::copy_file(source.path, file.toStdString());
    std::string key;
    {
        // A first run taken past the welcome page, so every start after it opens the collection at once.
        qv::Workbench first;
        first.Start();
        QApplication::processEvents();
        first.Form()->ButtonStart->click();
        if (!WaitForRows(first, source.records)) state.SkipWithError("the first run shows no list");
        key = qv::Utf16ToUtf8(first.Db()->GetConfig().recordKey);
        first.Shutdown();
    }
    qvbench::PairTimer timer(state);
    for (auto _ : state) {
        double seconds = 0;
        {
            const auto start = qvbench::Clock::now();
            qv::Workbench run;
            run.Start();
            if (!WaitForRows(run, source.records)) state.SkipWithError("the list never showed its rows");
            seconds = qvbench::SecondsSince(start);
            run.Shutdown();
        }
        const auto start = qvbench::Clock::now();
        std::size_t titles = 0;
        {
            qvbench::RawDb raw(floorPath);
            raw.SizeCacheForWork();
            qvbench::RawStatement config(raw.Handle(), "SELECT type, name, value FROM config");
            while (config.Step()) {
            }
            qvbench::RawStatement rows(raw.Handle(),
                                       "SELECT uuid, created_at, title, url, favorited, locked, tags FROM "
                                       "record_headers ORDER BY created_at DESC");
            while (rows.Step()) titles += qv::ShortFieldCipher(rows.Column(2), key, false).size();
        }
        timer.Add(seconds, qvbench::SecondsSince(start));
        benchmark::DoNotOptimize(titles);
    }
}

// The heap the record list's rows hold once filled, per row, against the bytes of the texts they show
// (title, identifier and tag list, link) in UTF-16: how many times a list holds its texts.
void BM_RecordListMemory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QStringList titles = Titles(n);
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(n));
    for (const QString& title : titles) texts.push_back(title.toStdString());
    const std::string uuid(22, 'A');
    const std::string tags = "work,home,";
    const std::string url = "https://site.example/path";
    double perRow = 0, textPerRow = 0;
    for (auto _ : state) {
        qv::QvListModel model;
        qv::ModelListSink sink([&] { return &model; }, {});
        const std::size_t before = mallinfo2().uordblks;
        const auto start = std::chrono::steady_clock::now();
        sink.Clear();
        std::size_t textBytes = 0;
        for (int i = 0; i < n; ++i) {
            qv::RecordRow row;
            row.uuid = uuid;
            row.title = texts[static_cast<std::size_t>(i)];
            row.tags = i % 4 == 0 ? std::string_view(tags) : std::string_view();
            row.url = i % 2 ? std::string_view(url) : std::string_view();
            row.createdAt = 1600000000 + i;
            sink.AddRecordRow(row);
            textBytes += 2 * static_cast<std::size_t>(titles[i].size() + 22 + row.tags.size() + row.url.size());
        }
        sink.FilledList(static_cast<std::size_t>(n));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const std::size_t after = mallinfo2().uordblks;
        perRow = static_cast<double>(after - before) / n;
        textPerRow = static_cast<double>(textBytes) / n;
    }
    state.counters["heap_B_per_row"] = perRow;
    state.counters["text_B_per_row"] = textPerRow;
    state.counters["times_the_text"] = perRow / textPerRow;
}

}  // namespace

// A screen of record rows with many tags, some too long for the row, painted by the list (the lower
// line laid out: the date, the buttons that fit, the "+N" mark) against a painter that draws the same
// texts at fixed places, into the same image.
void BM_PaintTaggedRows(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QStringList titles = Titles(count);
    qv::QvListView view(QStringLiteral("ListViewRecords"));
    view.resize(409, 470);
    view.Delegate()->SetShowAccessory(true);
    view.Delegate()->SetShowTagButtons(true);
    const QString tags =
        QStringLiteral("finance-department-quarterly-review,home,papers,travel,urgent,family,2027,scan,");
    qv::QvListModel* model = view.Model();
    model->BeginFill();
    for (const QString& title : titles) {
        qv::QvListItem item;
        item.text = title;
        item.hasTime = true;
        item.createdAt = 1797000000;
        item.buttonText = QString(22, QLatin1Char('A')) + tags;
        item.image = qv::kRowImageRecord;
        model->AppendPending(std::move(item));
    }
    model->FinishFill();
    view.show();
    QApplication::processEvents();

    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const QStringList tagList = tags.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int rows = view.viewport()->height() / 56 + 1;
    std::mt19937 random(11);
    double listSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        const int top = static_cast<int>(random() % static_cast<unsigned>(std::max(1, count - rows)));
        view.scrollTo(model->index(top), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        const auto t0 = std::chrono::steady_clock::now();
        view.viewport()->render(&image);
        const auto t1 = std::chrono::steady_clock::now();
        {
            QPainter painter(&image);
            for (int r = 0; r < rows && top + r < count; ++r) {
                const int y = r * 56;
                painter.drawText(QRect(50, y + 4, 300, 22), Qt::AlignLeft | Qt::AlignVCenter, titles[top + r]);
                painter.drawText(QRect(50, y + 26, 120, 22), Qt::AlignLeft | Qt::AlignVCenter,
                                 qv::DetailText(*model->ItemAt(top + r)));
                for (int t = 0; t < 3; ++t)
                    painter.drawText(QRect(380 - 60 * (t + 1), y + 30, 50, 20), Qt::AlignCenter, tagList[t]);
            }
        }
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

BENCHMARK(BM_SearchKeystroke)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintTaggedRows)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkbenchStart)->Arg(1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkbenchStart)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkbenchStart)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordListMemory)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The workbench's settings and collection live in a home of the run's own, removed with its folder.
    qputenv("HOME", QByteArray::fromStdString(qvbench::PathIn("home")));
    QDir().mkpath(QString::fromStdString(qvbench::PathIn("home")));
    QApplication app(argc, argv);
    return qvbench::RunWithGrowthTable(argc, argv);
}
