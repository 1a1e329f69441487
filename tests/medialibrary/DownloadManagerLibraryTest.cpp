// The download manager's queue operations on the real library: what they leave in the file, and what
// a restarted player finds there. The worker is scripted; the library is SQLite.

#include "downloadmanager/DownloadManager.h"
#include "downloadmanager/DownloadManagerImpl.h"
#include "lmtl/RefCountedPtr.h"
#include "tests/support/FakeDownloadThread.h"
#include "tests/support/RealMediaLibrary.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestHostContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Lumora;
using lmtl::RefCountedPtr;
using MediaManagerInterface::QueuedFileInterface;
using Impl = DownloadManager::DownloadManagerImpl;

namespace {

// One run of the player: a context with the real library, and the manager on it.
struct PlayerRun {
    explicit PlayerRun(bool scheduler = false)
    {
        Impl::setWorkerFactory([](VSE::PluginContext *) { return std::make_unique<LumoraTest::FakeDownloadThread>(); });
        Impl::setSchedulerEnabled(scheduler);
        library = std::make_unique<LumoraTest::RealMediaLibrary>(context);
        EXPECT_TRUE(library->isOpen()) << library->openError().toStdString();
        manager = new DownloadManager(&context);
    }
    ~PlayerRun()
    {
        manager->shutdown();
        manager->release();
        context.releaseInstances();
        Impl::setWorkerFactory(nullptr);
        Impl::setSchedulerEnabled(true);
    }

    uint64_t add(const QString &url)
    {
        RefCountedPtr<QueuedFileInterface> item;
        EXPECT_TRUE(manager->addDownload(item.receive(), QUrl(url), QString(), QString())) << url.toStdString();
        return item ? item->id() : 0;
    }
    DownloadStatusValue status(uint64_t id) const
    {
        auto item = library->item(id);
        return item ? item->status() : 0;
    }

    LumoraTest::TestHostContext context;
    std::unique_ptr<LumoraTest::RealMediaLibrary> library;
    DownloadManager *manager = nullptr;
};

} // namespace

TEST(DownloadManagerLibrary, queueOperationsAreStoredInTheLibrary)
{
    LumoraTest::TempHome home;
    std::vector<uint64_t> stored;
    uint64_t a = 0, b = 0, c = 0;
    {
        PlayerRun run;
        a = run.add(QStringLiteral("http://127.0.0.1:9/films/a.mp4"));
        b = run.add(QStringLiteral("http://user:secret@127.0.0.1:9/films/b.avi"));
        c = run.add(QStringLiteral("http://127.0.0.1:9/films/c.mkv"));
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(run.library->storedPlaylistIds(), (std::vector<uint64_t>{a, b, c}));
        auto item = run.library->item(a);
        EXPECT_EQ(item->title(), QStringLiteral("a"));
        EXPECT_EQ(item->description(), QStringLiteral("127.0.0.1"));

        // Finished items go to the end; a new download goes in front of them.
        ASSERT_TRUE(run.manager->setDownloadStatus(run.library->item(a).get(), Completed));
        ASSERT_TRUE(run.manager->setDownloadStatus(run.library->item(b).get(), Failed));
        EXPECT_EQ(run.library->storedPlaylistIds(), (std::vector<uint64_t>{c, a, b}));
        const uint64_t d = run.add(QStringLiteral("http://127.0.0.1:9/films/d.mov"));
        EXPECT_EQ(run.library->storedPlaylistIds(), (std::vector<uint64_t>{c, d, a, b}));

        // Move, retry, remove, clear.
        ASSERT_TRUE(run.manager->moveDownload(d, 0));
        EXPECT_EQ(run.library->storedPlaylistIds(), (std::vector<uint64_t>{d, c, a, b}));
        run.manager->retryDownload(b);
        EXPECT_EQ(run.status(b), Queued);
        EXPECT_EQ(run.library->storedPlaylistIds().front(), b);
        ASSERT_TRUE(run.manager->removeDownload(c));
        EXPECT_FALSE(run.library->item(c));
        run.manager->clearCompletedDownloads();
        EXPECT_FALSE(run.library->item(a));
        stored = run.library->storedPlaylistIds();
        EXPECT_EQ(stored, (std::vector<uint64_t>{b, d}));
        EXPECT_TRUE(run.manager->hasPendingDownloads());
        EXPECT_FALSE(run.manager->hasCompletedDownloads());
    }

    // The next run of the player finds the same queue, and the download by its address with or
    // without credentials.
    PlayerRun again;
    EXPECT_EQ(again.library->playlistIds(), stored);
    EXPECT_EQ(again.status(b), Queued);
    RefCountedPtr<QueuedFileInterface> found;
    ASSERT_TRUE(again.manager->findDownload(QUrl(QStringLiteral("http://127.0.0.1:9/films/b.avi")), found.receive()));
    EXPECT_EQ(found->id(), b);
    EXPECT_FALSE(again.manager->addDownload(nullptr, QUrl(QStringLiteral("http://127.0.0.1:9/films/e.AVI")), QString(), QString()));
    EXPECT_EQ(again.library->playlistIds(), stored);
}

TEST(DownloadManagerLibrary, theSchedulerRecordsEachRunInTheLibrary)
{
    LumoraTest::TempHome home;
    PlayerRun run(true);
    run.manager->resumeAll();
    const uint64_t a = run.add(QStringLiteral("http://127.0.0.1:9/a.mp4"));
    const uint64_t b = run.add(QStringLiteral("http://127.0.0.1:9/b.mp4"));
    // The scripted worker completes every download at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((run.status(a) != Completed || run.status(b) != Completed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(run.status(a), Completed);
    EXPECT_EQ(run.status(b), Completed);

    LumoraTest::TestHostContext otherContext;
    LumoraTest::RealMediaLibrary reader(otherContext);
    EXPECT_EQ(reader.item(a)->status(), Completed);
    EXPECT_EQ(reader.item(b)->status(), Completed);
    EXPECT_EQ(reader.playlistIds(), (std::vector<uint64_t>{a, b}));
}
