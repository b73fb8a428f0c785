/*
 * Provides the scaffolding for the cloud tests. CallLog collects calls under a lock and counts
 * those made off the main thread. FakePoster queues the tasks that TDataModuleNet posts and runs
 * them on the test thread when the test asks. FakeWorkbench writes each user-interface call into
 * that log. CloudFixture points TMPDIR and HOME at a fresh temporary folder, opens a new
 * collection, and builds TDataModuleNet on first use; TearDown undoes each step in reverse.
 */
#include "tests/cloud/CloudFixture.h"

#include <chrono>
#include <cstdlib>

#include "codec/CodecEntryPoints.h"
#include "tests/support/TempFolder.h"

namespace qv::test {

void CallLog::Add(const std::string& call) {
    std::lock_guard lock(mutex);
    if (std::this_thread::get_id() != mainThread) ++offMainThread;
    calls.push_back(call);
}

std::vector<std::string> CallLog::Calls() {
    std::lock_guard lock(mutex);
    // The copy is returned under the lock, so a test can read it while workers still add calls.
    return calls;
}

void CallLog::Clear() {
    std::lock_guard lock(mutex);
    calls.clear();
}

void FakePoster::PostToMain(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // This wakes a RunOne that is waiting for a task.
    posted_.notify_all();
}

// The timer never fires here; only its state and interval are kept and logged.
void FakePoster::SetTimer(NetTimer, int intervalMs, bool enabled) {
    qrTimer_ = enabled;
    interval_ = intervalMs;
    log_.Add(enabled ? "timer on" : "timer off");
}

bool FakePoster::RunOne(int waitMs) {
    std::function<void()> task;
    {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups. With waitMs 0 the queue is checked once
        // and the call returns at once.
        if (!posted_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !tasks_.empty(); })) {
            return false;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    // The task runs outside the lock, so it can post further tasks without deadlocking.
    task();
    return true;
}

bool FakePoster::Settle(TDataModuleNet& net, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (RunOne(5)) continue;
        // Settling needs both no request in flight and an empty queue, checked under the lock,
        // since a worker may post a task just after RunOne gave up.
        if (net.InFlight() == 0) {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return true;
        }
    }
    // False means the timeout passed while requests or tasks were still pending.
    return false;
}

bool FakePoster::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // done is checked before each task, so a condition that already holds runs nothing.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        RunOne(5);
    }
    return true;
}

int FakePoster::RunQueued() {
    int ran = 0;
    while (RunOne(0)) ++ran;
    return ran;
}

void FakePoster::Discard() {
    std::lock_guard lock(mutex_);
    // Queued tasks are dropped without running, so none of them touches an object that has been
    // torn down.
    tasks_.clear();
}

std::string U8(const Text& text) { return Utf16ToUtf8(text); }

HttpOptions PlainTo(const std::string& url, HttpOptions options) {
    options.AllowPlainOriginOf(url);
    return options;
}

Text Token(std::size_t length, char16_t fill) { return Text(length, fill); }

void FakeWorkbench::ShowNetPrompt(const Text& text) { log_.Add("prompt " + U8(text)); }
void FakeWorkbench::SetBusyIndicator(bool on) { log_.Add(on ? "busy 1" : "busy 0"); }
void FakeWorkbench::SetSyncFlagVisible(bool visible) { log_.Add(visible ? "syncflag 1" : "syncflag 0"); }
void FakeWorkbench::ShowQrCode(const Text& imageAddress) {
    lastQrCode = imageAddress;
    log_.Add("qrcode");
}
void FakeWorkbench::FinishSignIn(const Text& token, const Text& nickname) {
    lastToken = token;
    lastNickname = nickname;
    log_.Add("signin " + U8(nickname));
}
void FakeWorkbench::FillNotebooks(const std::vector<NotebookItem>& notebooks) {
    lastNotebooks = notebooks;
    log_.Add("notebooks " + std::to_string(notebooks.size()));
}
void FakeWorkbench::InsertNotebookItem(const Text& uuid, const Text&, const Text&) { log_.Add("insert " + U8(uuid)); }
void FakeWorkbench::BindNotebook(const Text& token, const Text& dataSite, const Text& session, const Text& uuid,
                                 const Text& title) {
    lastBind = {token, dataSite, session, uuid, title};
    log_.Add("bind");
}
void FakeWorkbench::FinishSync(const std::string& answer) {
    log_.Add("finishsync");
    if (onFinishSync) onFinishSync(answer);
}
void FakeWorkbench::ConfirmUpgrade(const Text& answer) {
    lastUpgrade = answer;
    log_.Add("upgrade");
}
void FakeWorkbench::SignOutAndShowLogin() { log_.Add("signout"); }
void FakeWorkbench::AskRemotePassword() { log_.Add("askpassword"); }
void FakeWorkbench::ShowNotice(const Text& title, const Text& link) {
    log_.Add("notice " + U8(title) + "|" + U8(link));
}

namespace {

// The run's own temporary folder, before any test points TMPDIR elsewhere.
const std::filesystem::path& BaseTemp() {
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    return base;
}

void SetOrUnset(const char* name, const std::string& value, bool had) {
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

void CloudFixture::SetUp() {
    // saved_ keeps TMPDIR at index 0 and HOME at index 1, and TearDown relies on that order.
    for (const char* name : {"TMPDIR", "HOME"}) {
        const char* value = std::getenv(name);
        saved_.emplace_back(value ? value : "", value != nullptr);
    }
    // The folder is made under BaseTemp, not under a TMPDIR set by an earlier test.
    dir_ = MakeTempFolder("quivra-cloud", BaseTemp());
    std::filesystem::create_directories(dir_ / "tmp");
    std::filesystem::create_directories(dir_ / "home");
    // The data folder, as the workbench makes it: nobody else may write there, whatever the umask.
    std::filesystem::permissions(dir_ / "home", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir_ / "program");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    // NetBusy is shared by all tests, so each test starts with it clear.
    NetBusy.store(false);
    service_ = std::make_unique<StandInService>();
    db_ = NewCollection("main.qvdbx");
}

void CloudFixture::TearDown() {
    // The network module goes first because it refers to the collection and the poster. Queued
    // tasks are then dropped before the collection they might use is destroyed.
    net_.reset();
    poster_.Discard();
    db_.reset();
    service_.reset();
    NetBusy.store(false);
    // A variable that was unset before the test is unset again rather than set to empty.
    SetOrUnset("TMPDIR", saved_[0].first, saved_[0].second);
    SetOrUnset("HOME", saved_[1].first, saved_[1].second);
    saved_.clear();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing in TearDown.
    std::filesystem::remove_all(dir_, ec);
}

std::unique_ptr<TDataModuleDb> CloudFixture::NewCollection(const std::string& name) {
    auto db = std::make_unique<TDataModuleDb>();
    const Text path = Utf8ToUtf16((dir_ / name).string());
    // A failure is reported, but the collection is still returned, so the test goes on to its own
    // checks.
    EXPECT_TRUE(db->CreateDatabase(path));
    EXPECT_TRUE(db->OpenDatabase(path, Text()));
    return db;
}

CloudSettings CloudFixture::Settings() const {
    CloudSettings settings;
    settings.userBaseUrl = service_->BaseUrl();
    settings.bossBaseUrl = service_->BaseUrl();
    settings.dataBaseUrl = service_->BaseUrl();
    settings.iniPath = (dir_ / "home" / "quivra.ini").string();
    settings.executablePath = (dir_ / "program" / "quivra").string();
    return settings;
}

TDataModuleNet& CloudFixture::Net() {
    // The module is built on first use, so a test can change the config before the module reads
    // it.
    if (!net_) {
        net_ = std::make_unique<TDataModuleNet>(*db_, poster_, Settings());
        net_->SetWorkbench(&workbench_);
    }
    return *net_;
}

TDataModuleNet& CloudFixture::NewNet(const CloudSettings& settings) {
    // The old module's answers are settled first, so none of its tasks runs after it is replaced.
    if (net_) poster_.Settle(*net_);
    net_.reset();
    net_ = std::make_unique<TDataModuleNet>(*db_, poster_, settings);
    net_->SetWorkbench(&workbench_);
    return *net_;
}

// This only sets the token in the config and sends no request.
void CloudFixture::SignIn(const Text& token) { db_->GetConfig().token = token; }

void CloudFixture::Bind(const Text& server) {
    db_->GetConfig().notebookUuid = kNotebookUuid;
    db_->GetConfig().server = server;
}

}  // namespace qv::test
