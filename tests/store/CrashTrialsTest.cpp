// kill -9 at random moments while a collection is created and while its password changes. Whatever
// the moment, the next open finds the old state or the new one, whole, and no file beside it holds a
// page under the old password.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "BuildSettings.h"
#include "store/files/FileAccess.h"
#include "tests/store/FileProbes.h"
#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTrials = 20;
constexpr unsigned kSeed = 20240901;

struct ChildOutcome {
    bool killed = false;     // the signal ended it
    bool completed = false;  // the work returned true before the signal came
    Clock::duration ran{};   // from the end of prepare to the end of the child
};

// Forks a child that runs prepare, tells the parent it is ready, then runs work. The parent waits for
// that word and then the delay, and kills the child with SIGKILL; a negative delay lets it finish.
ChildOutcome RunChild(const std::function<bool()>& prepare, const std::function<bool()>& work,
                      std::chrono::microseconds delay) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("no fork");
    if (pid == 0) {
        ::close(ready[0]);
        if (!prepare()) ::_exit(2);
        const char word = 1;
        if (::write(ready[1], &word, 1) != 1) ::_exit(4);
        ::_exit(work() ? 0 : 3);
    }
    ::close(ready[1]);
    char word = 0;
    const bool isReady = ::read(ready[0], &word, 1) == 1;
    ::close(ready[0]);
    const auto start = Clock::now();
    if (isReady && delay.count() >= 0) {
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildOutcome outcome;
    outcome.ran = Clock::now() - start;
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    outcome.completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(outcome.killed || outcome.completed) << "the child failed by itself, status " << status;
    return outcome;
}

// Delays spread over the time one undisturbed run takes, a little beyond its end.
std::vector<std::chrono::microseconds> KillMoments(Clock::duration undisturbed) {
    std::mt19937 random(kSeed);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(undisturbed).count() * 11 / 10 + 1;
    std::uniform_int_distribution<long long> pick(0, span);
    std::vector<std::chrono::microseconds> moments;
    for (int i = 0; i < kTrials; ++i) moments.emplace_back(pick(random));
    return moments;
}

class CrashTrials : public StoreTest {
protected:
    std::string TrialFolder(int trial) {
        const std::string folder = folder_ + "/trial" + std::to_string(trial);
        fs::create_directory(folder);
        return folder;
    }
};

TEST_F(CrashTrials, CreationKilledAtAnyMomentLeavesNoCollectionOrAWholeOne) {
    auto create = [](const std::string& path) {
        return [path] { return TDataModuleDb().CreateDatabase(Utf8ToUtf16(path)); };
    };
    const std::string first = TrialFolder(-1) + "/main.qvdbx";
    const ChildOutcome undisturbed = RunChild([] { return true; }, create(first), std::chrono::microseconds(-1));
    ASSERT_TRUE(undisturbed.completed);

    int none = 0, whole = 0;
    int trial = 0;
    for (const auto moment : KillMoments(undisturbed.ran)) {
        const std::string folder = TrialFolder(trial++);
        const std::string path = folder + "/main.qvdbx";
        db_.Connection().Close();
        const ChildOutcome outcome = RunChild([] { return true; }, create(path), moment);
        SCOPED_TRACE("trial " + std::to_string(trial) + " killed after " + std::to_string(moment.count()) + " us");
        if (fs::exists(path)) {
            ++whole;
            EXPECT_TRUE(db_.OpenDatabase(Utf8ToUtf16(path), u""));
            EXPECT_EQ(Count("SELECT count(*) FROM config"), 10);
        } else {
            ++none;
            EXPECT_FALSE(outcome.completed);
            // Nothing left behind stands in the way of the next creation.
            EXPECT_TRUE(db_.CreateDatabase(Utf8ToUtf16(path)));
            EXPECT_TRUE(db_.OpenDatabase(Utf8ToUtf16(path), u""));
        }
        // The open or creation that followed removed what the killed creation left.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "main.qvdbx" || name == "main.qvdbx-journal") << name;
        }
    }
    std::cout << "creation trials: " << none << " left no collection, " << whole << " a whole one\n";
}

TEST_F(CrashTrials, PasswordChangeKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    const std::string oldKey = settings::kDefaultDatabaseKey;
    const std::string newKey = "n3w password";
    // Enough pages that the export takes a share of the change comparable to the key derivations.
    constexpr int kRecords = 600;
    const std::string model = folder_ + "/model.qvdbx";
    {
        TDataModuleDb maker;
        ASSERT_TRUE(maker.CreateDatabase(Utf8ToUtf16(model)));
        ASSERT_TRUE(maker.OpenDatabase(Utf8ToUtf16(model), u""));
        QvRecordEdit edit{u"", u"", u"a real one", u"https://bank.example", u"me", u"hunter2"};
        ASSERT_TRUE(maker.SaveRecord(edit));
        maker.Connection().ExecuteScript(
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < :count) "
            "INSERT INTO records (uuid, title, doc) SELECT substr(hex(randomblob(11)), 1, 22), "
            "hex(randomblob(50)), hex(randomblob(1500)) FROM n",
            {{":count", std::int64_t{kRecords}}});
    }
    auto copyOfModel = [&](int trial) {
        const std::string path = TrialFolder(trial) + "/main.qvdbx";
        fs::copy_file(model, path);
        return path;
    };
    auto change = [&](const std::string& path) {
        auto db = std::make_shared<TDataModuleDb>();
        return std::pair<std::function<bool()>, std::function<bool()>>{
            [db, path] { return db->OpenDatabase(Utf8ToUtf16(path), u""); },
            [db, newKey] { return db->ChangeDatabasePassword(u"", Utf8ToUtf16(newKey)); }};
    };
    const auto [prepare, work] = change(copyOfModel(-1));
    const ChildOutcome undisturbed = RunChild(prepare, work, std::chrono::microseconds(-1));
    ASSERT_TRUE(undisturbed.completed);

    int stayedOld = 0, becameNew = 0;
    int trial = 0;
    for (const auto moment : KillMoments(undisturbed.ran)) {
        const std::string path = copyOfModel(trial);
        const std::string folder = fs::path(path).parent_path().string();
        ++trial;
        db_.Connection().Close();
        const auto [prepareTrial, workTrial] = change(path);
        const ChildOutcome outcome = RunChild(prepareTrial, workTrial, moment);
        SCOPED_TRACE("trial " + std::to_string(trial) + " killed after " + std::to_string(moment.count()) + " us");

        // Before anything opens the folder again: no file beside the collection holds an old page.
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path() == path) continue;
            EXPECT_FALSE(HoldsPagesUnder(entry.path().string(), oldKey)) << entry.path();
        }
        const bool underOld = ReadsAsDatabaseUnder(path, oldKey);
        const bool underNew = ReadsAsDatabaseUnder(path, newKey);
        EXPECT_NE(underOld, underNew) << "exactly one password must open the collection";
        if (outcome.completed) {
            EXPECT_TRUE(underNew);
        }
        underNew ? ++becameNew : ++stayedOld;

        ASSERT_TRUE(db_.OpenDatabase(Utf8ToUtf16(path), underNew ? Utf8ToUtf16(newKey) : Text()));
        EXPECT_EQ(Count("SELECT count(*) FROM records"), kRecords);
        EXPECT_FALSE(fs::exists(path + "-rekey")) << "no change makes an older build's temporary";
    }
    std::cout << "password change trials: " << stayedOld << " kept the old password, " << becameNew
              << " have the new one\n";
}

PrivateWriteStep g_killAt = PrivateWriteStep::kTemporaryMade;

void KillAtTheChosenStep(PrivateWriteStep step) {
    if (step == g_killAt) ::kill(::getpid(), SIGKILL);
}

// Stopped at each step, on both ways (an unnamed temporary, a named one where the file system has no
// unnamed files), into a new file and over an old one: the file is the old content or the new one, whole;
// a temporary is left only in the window its way cannot close, under a name the user sees, and the next
// write in the folder, to whatever file, leaves nothing else.
TEST_F(CrashTrials, APrivateWriteKilledAtEveryStepLeavesTheOldOrTheNewFileAndTheNextWriteNothingElse) {
    const std::string secret = "TopSecretPassword," + std::string(100000, 'x');
    const PrivateWriteStep steps[] = {PrivateWriteStep::kTemporaryMade, PrivateWriteStep::kWritten,
                                      PrivateWriteStep::kSynced,        PrivateWriteStep::kNamed,
                                      PrivateWriteStep::kInPlace,       PrivateWriteStep::kFolderSynced};
    int trial = 0;
    for (const bool named : {false, true}) {
        for (const bool replacing : {false, true}) {
            for (const PrivateWriteStep step : steps) {
                const std::string folder = TrialFolder(trial++);
                const std::string target = folder + "/export.csv";
                SCOPED_TRACE(std::string(named ? "named" : "unnamed") + (replacing ? ", replacing" : ", new") +
                             ", killed at step " + std::to_string(static_cast<int>(step)));
                if (replacing) WriteBytes(target, "old export");
                g_killAt = step;
                const ChildOutcome outcome = RunChild([] { return true; },
                                                      [&] {
                                                          PrivateFileSeams seams;
                                                          seams.noUnnamedFiles = named;
                                                          seams.atStep = KillAtTheChosenStep;
                                                          SetPrivateFileSeams(seams);
                                                          return WritePrivateFile(target, secret);
                                                      },
                                                      std::chrono::microseconds(-1));
                ASSERT_TRUE(outcome.killed);

                // Into a new file, the unnamed way names the finished content with the file's own name.
                const bool inPlace =
                    step >= PrivateWriteStep::kInPlace || (!named && !replacing && step == PrivateWriteStep::kNamed);
                if (inPlace) {
                    EXPECT_EQ(ReadBytes(target), secret);
                } else if (replacing) {
                    EXPECT_EQ(ReadBytes(target), "old export");
                } else {
                    EXPECT_FALSE(fs::exists(target));
                }
                std::set<std::string> others;
                for (const auto& entry : fs::directory_iterator(folder)) {
                    if (entry.path() != target) others.insert(entry.path().filename().string());
                }
                const bool windowOpen =
                    named ? step <= PrivateWriteStep::kNamed : replacing && step == PrivateWriteStep::kNamed;
                EXPECT_EQ(others.size(), windowOpen ? 1u : 0u);
                for (const std::string& other : others) EXPECT_TRUE(other.starts_with("export.csv.qvtmp-")) << other;

                ASSERT_TRUE(WritePrivateFile(folder + "/another.csv", "the next export"));
                others.clear();
                for (const auto& entry : fs::directory_iterator(folder)) {
                    if (entry.path() != target) others.insert(entry.path().filename().string());
                }
                EXPECT_EQ(others, std::set<std::string>{"another.csv"}) << "the next write removes it";
            }
        }
    }
}

}  // namespace
}  // namespace qv::test
