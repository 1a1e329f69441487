// The library through its interfaces: what items keep, what the queue does, what is shared and what
// is stored, the files the library knows and the files it accepts.

#include "host/lmrlibrary/OSUtilities.h"
#include "host/medialibrary/LibraryMediaFiles.h"
#include "host/medialibrary/MediaLibrary.h"
#include "lmtl/RefCountedPtr.h"
#include "tests/support/FakeMediaLibrary.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Lumora;
using namespace Lumora::MediaManagerInterface;
using lmtl::RefCountedPtr;

namespace {

struct Library {
    LumoraTest::TempHome home;
    QString path = home.path() + "/library.db";
    std::unique_ptr<MediaLibrary> library;

    Library() { reopen(); }

    MediaLibrary *operator->() const { return library.get(); }

    void reopen()
    {
        library.reset();
        LibraryOpenOptions options;
        options.databasePath = path;
        QString error;
        library = MediaLibrary::open(options, &error);
        EXPECT_TRUE(library) << error.toStdString();
    }

    RefCountedPtr<QueuedFileInterface> create(const QString &url, const QString &title = QStringLiteral("clip"))
    {
        RefCountedPtr<QueuedFileInterface> item;
        EXPECT_TRUE(library->createQueuedItem(QUrl(url), title, QUrl(url), item.receive()));
        return item;
    }

    RefCountedPtr<QueuedFileInterface> enqueue(const QString &url, int64_t position = -1)
    {
        auto item = create(url);
        EXPECT_TRUE(library->downloadPlaylist()->insertItem(position, item.get()));
        return item;
    }

    RefCountedPtr<QueuedFileInterface> get(uint64_t id)
    {
        RefCountedPtr<QueuedFileInterface> item;
        library->getItem(id, item.receive());
        return item;
    }

    std::vector<uint64_t> order() { return library->downloadOrder(); }
};

} // namespace

TEST(MediaLibrary, keepsEveryAttributeAcrossReopening)
{
    Library lib;
    const QString source = QStringLiteral("http://user:secret@example.test/films/a clip ü.mp4");
    auto item = lib.create(source, QStringLiteral("a clip ü"));
    const uint64_t id = item->id();
    item->setTitle(QStringLiteral("a clip ü.vexo"));
    item->setDescription(QStringLiteral("example.test"));
    item->setFileUrl(QUrl::fromLocalFile(QStringLiteral("/videos/Vexo Movies/a clip ü.vexo")));
    item->setStatus(Downloading);
    item->setSize(123456789012ull);
    item->setProgress(42);
    item->setTimeRemaining(9000);
    item->setLastProgressTime(1700000000123);
    item->setCounter(-7);
    item->setOption(3);
    item->setFlag(Lumora::PlayableFlag);
    item->setPair(-2, 5);
    item->setPlayWhenReady(true);
    ASSERT_TRUE(item->commit());
    item = nullptr;

    lib.reopen();
    auto back = lib.get(id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sourceUrl(), QUrl(source));
    EXPECT_EQ(back->name(), QStringLiteral("a clip ü"));  // fixed at creation; the title may change
    EXPECT_EQ(back->title(), QStringLiteral("a clip ü.vexo"));
    EXPECT_EQ(back->description(), QStringLiteral("example.test"));
    EXPECT_EQ(back->fileUrl().toLocalFile(), QStringLiteral("/videos/Vexo Movies/a clip ü.vexo"));
    EXPECT_EQ(back->status(), Downloading);
    EXPECT_EQ(back->size(), 123456789012ull);
    EXPECT_EQ(back->progress(), 42);
    EXPECT_EQ(back->timeRemaining(), 9000u);
    EXPECT_EQ(back->lastProgressTime(), 1700000000123);
    EXPECT_EQ(back->counter(), -7);
    EXPECT_EQ(back->option(), 3);
    EXPECT_EQ(back->flag(), Lumora::PlayableFlag);
    EXPECT_TRUE(back->playWhenReady());
    EXPECT_FALSE(back->isFreshStart());
}

TEST(MediaLibrary, oneObjectPerItemSharesChangesThatAreNotStored)
{
    Library lib;
    const uint64_t id = lib.enqueue(QStringLiteral("http://h/a.mp4"))->id();
    {
        auto first = lib.get(id);
        auto second = lib.get(id);
        RefCountedPtr<QueuedFileInterface> third;
        ASSERT_TRUE(lib->downloadPlaylist()->itemAt(0, third.receive()));
        EXPECT_EQ(first.get(), second.get());
        EXPECT_EQ(first.get(), third.get());
        first->setStatus(Waiting);
        first->setPlayWhenReady(true);
    }
    // Every holder let go; the next one still sees what was set, as the download manager expects.
    auto later = lib.get(id);
    EXPECT_EQ(later->status(), Waiting);
    EXPECT_TRUE(later->playWhenReady());
    later = nullptr;

    lib.reopen();
    auto stored = lib.get(id);
    EXPECT_EQ(stored->status(), Queued);
    EXPECT_FALSE(stored->playWhenReady());
    // Credentials given to an item stay in memory only.
    DownloadInfo info;
    info.setTempUsername(QStringLiteral("u"));
    info.setTempPassword(QStringLiteral("p"));
    ASSERT_TRUE(stored->setDownloadInfo(info));
    ASSERT_TRUE(stored->commit());
    EXPECT_EQ(stored->downloadInfo(), info);
    stored = nullptr;
    lib.reopen();
    EXPECT_EQ(lib.get(id)->downloadInfo(), DownloadInfo());
}

TEST(MediaLibrary, findByUrlIgnoresCredentialsOnBothSides)
{
    Library lib;
    auto playlist = lib->downloadPlaylist();
    const uint64_t withCredentials = lib.enqueue(QStringLiteral("http://user:pw@h.test/a.avi"))->id();
    const uint64_t without = lib.enqueue(QStringLiteral("http://h.test/b.avi"))->id();
    lib.create(QStringLiteral("http://h.test/orphan.avi"));  // never queued

    RefCountedPtr<QueuedFileInterface> found;
    ASSERT_TRUE(playlist->findByUrl(QUrl(QStringLiteral("http://h.test/a.avi")), found.receive()));
    EXPECT_EQ(found->id(), withCredentials);
    ASSERT_TRUE(playlist->findByUrl(QUrl(QStringLiteral("http://other:x@h.test/b.avi")), found.receive()));
    EXPECT_EQ(found->id(), without);
    EXPECT_TRUE(playlist->findByUrl(QUrl(QStringLiteral("http://h.test/b%2Eavi")), found.receive()));
    EXPECT_FALSE(playlist->findByUrl(QUrl(QStringLiteral("http://h.test/c.avi")), found.receive()));
    EXPECT_FALSE(playlist->findByUrl(QUrl(QStringLiteral("http://h.test/orphan.avi")), found.receive()));
    EXPECT_FALSE(found);
}

TEST(MediaLibrary, insertAndMoveClampPositionsAndPersistTheOrder)
{
    Library lib;
    auto playlist = lib->downloadPlaylist();
    auto a = lib.enqueue(QStringLiteral("http://h/a.mp4"), -1);
    auto b = lib.enqueue(QStringLiteral("http://h/b.mp4"), 99);
    auto c = lib.enqueue(QStringLiteral("http://h/c.mp4"), 0);
    auto d = lib.enqueue(QStringLiteral("http://h/d.mp4"), 1);
    EXPECT_EQ(lib.order(), (std::vector<uint64_t>{c->id(), d->id(), a->id(), b->id()}));
    EXPECT_EQ(playlist->count(), 4);

    EXPECT_TRUE(playlist->moveItem(-1, c->id()));
    EXPECT_TRUE(playlist->moveItem(1000, d->id()));
    EXPECT_TRUE(playlist->moveItem(0, b->id()));
    EXPECT_EQ(lib.order(), (std::vector<uint64_t>{b->id(), a->id(), c->id(), d->id()}));
    EXPECT_FALSE(playlist->moveItem(0, 424242));
    // Inserting a queued item again moves it; it never stands twice.
    EXPECT_TRUE(playlist->insertItem(0, d.get()));
    EXPECT_EQ(lib.order(), (std::vector<uint64_t>{d->id(), b->id(), a->id(), c->id()}));
    // Objects of another library cannot be queued here.
    LumoraTest::FakeMediaLibrary fake(nullptr);
    auto stranger = fake.addItem(QStringLiteral("http://h/x.mp4"), Queued, false);
    EXPECT_FALSE(playlist->insertItem(0, stranger.get()));
    EXPECT_FALSE(playlist->insertItem(0, nullptr));

    RefCountedPtr<QueuedFileInterface> out;
    EXPECT_FALSE(playlist->itemAt(4, out.receive()));
    EXPECT_FALSE(playlist->itemAt(-1, out.receive()));

    const auto expected = lib.order();
    a = b = c = d = nullptr;
    playlist = nullptr;
    lib.reopen();
    EXPECT_EQ(lib.order(), expected);
    EXPECT_EQ(lib->downloadPlaylist()->id(), lib->downloadPlaylist()->id());
}

TEST(MediaLibrary, removedItemsLeaveTheQueueAndRefuseChanges)
{
    Library lib;
    auto keep = lib.enqueue(QStringLiteral("http://h/keep.mp4"));
    auto gone = lib.enqueue(QStringLiteral("http://h/gone.mp4"));
    const uint64_t goneId = gone->id();
    ASSERT_TRUE(gone->remove());
    EXPECT_EQ(lib.order(), (std::vector<uint64_t>{keep->id()}));
    EXPECT_FALSE(lib.get(goneId));
    // The holder's object survives but cannot bring the item back.
    EXPECT_FALSE(gone->setStatus(Failed));
    EXPECT_FALSE(gone->commit());
    EXPECT_FALSE(gone->remove());
    EXPECT_FALSE(lib->downloadPlaylist()->insertItem(0, gone.get()));
    gone = nullptr;

    lib.reopen();
    EXPECT_FALSE(lib.get(goneId));
    EXPECT_EQ(lib.order(), (std::vector<uint64_t>{keep->id()}));
}

TEST(MediaLibrary, readinessFollowsProgressStatusAndAddress)
{
    Library lib;
    auto item = lib.create(QStringLiteral("http://h/a.mp4"));
    EXPECT_TRUE(item->isFreshStart());
    item->setProgress(30);
    EXPECT_FALSE(item->isFreshStart());
    ASSERT_TRUE(item->markCompleted());  // commits
    EXPECT_TRUE(item->isFreshStart());   // a new run starts over
    item->setProgress(10);
    EXPECT_FALSE(item->isFreshStart());
    item->setProgress(250);
    EXPECT_EQ(item->progress(), 100);
    item->setProgress(-3);
    EXPECT_EQ(item->progress(), 0);

    for (DownloadStatusValue s : {Queued, Active, Downloading, Waiting}) {
        item->setStatus(s);
        EXPECT_TRUE(item->isStartable()) << s;
    }
    for (DownloadStatusValue s : {0, int(Completed), int(Interrupted), int(Failed), int(Invalid), 42}) {
        item->setStatus(s);
        EXPECT_FALSE(item->isStartable()) << s;
        EXPECT_TRUE(item->isRestartable()) << s;
    }
    auto hostless = lib.create(QStringLiteral("http://"));
    ASSERT_TRUE(hostless);
    EXPECT_FALSE(hostless->isStartable());
    EXPECT_FALSE(hostless->isRestartable());
    EXPECT_TRUE(lib.create(QStringLiteral("mms://h.test/stream"))->isStartable());

    RefCountedPtr<QueuedFileInterface> none;
    EXPECT_FALSE(lib->createQueuedItem(QUrl(), QStringLiteral("x"), QUrl(), none.receive()));
}

TEST(MediaLibrary, videoFilesAreRegisteredOnceAndKeepTheirTrackInfo)
{
    Library lib;
    auto item = lib.create(QStringLiteral("http://h/clip.mp4"));
    RefCountedPtr<VideoFileInterface> video;
    EXPECT_FALSE(lib->addVideoFile(item.get(), 3000, 0, video.receive()));  // no file yet
    item->setFileUrl(QUrl::fromLocalFile(QStringLiteral("/m/Vexo Movies/clip.vexo")));
    ASSERT_TRUE(lib->addVideoFile(item.get(), 3000, (uint64_t(120) << 32) | 160, video.receive()));
    ASSERT_TRUE(video->commit());
    const uint64_t videoId = video->id();
    EXPECT_NE(videoId, item->id());
    EXPECT_NE(videoId, lib->downloadPlaylist()->id());
    RefCountedPtr<VideoFileInterface> again;
    EXPECT_FALSE(lib->addVideoFile(item.get(), 3000, 0, again.receive()));

    // One file, however its address is spelled, and a video file behind the media file.
    RefCountedPtr<MediaFileInterface> media;
    ASSERT_TRUE(lib->findMediaFile(QUrl(QStringLiteral("file:///m/Vexo%20Movies/./clip.vexo")), media.receive()));
    EXPECT_EQ(media.get(), static_cast<MediaFileInterface *>(video.get()));
    lmtl::RefCountedQIPtr<VideoFileInterface> asVideo(media);
    ASSERT_TRUE(asVideo);
    asVideo->setTrackInfo(640, 480);  // stored without a commit
    asVideo = lmtl::RefCountedQIPtr<VideoFileInterface>();
    media = nullptr;
    video = nullptr;
    EXPECT_FALSE(lib->findMediaFile(QUrl::fromLocalFile(QStringLiteral("/m/Vexo Movies/other.vexo")), media.receive()));

    item = nullptr;
    lib.reopen();
    ASSERT_TRUE(lib->findMediaFile(QUrl::fromLocalFile(QStringLiteral("/m/Vexo Movies/clip.vexo")), media.receive()));
    EXPECT_EQ(media->id(), videoId);
    auto *stored = dynamic_cast<LibraryVideoFile *>(media.get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->record().durationMs, 3000u);
    EXPECT_EQ(stored->record().width, 640);
    EXPECT_EQ(stored->record().height, 480);
    EXPECT_EQ(stored->record().title, QStringLiteral("clip"));
}

TEST(MediaLibrary, acquiredFilesAreFoundByAddress)
{
    Library lib;
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/m/Vexo Movies/bought.vexo"));
    RefCountedPtr<AcquiredFileInterface> file;
    EXPECT_FALSE(lib->findAcquiredFile(url, file.receive()));
    ASSERT_TRUE(lib->addAcquiredFile(url, file.receive()));
    const uint64_t id = file->id();
    file = nullptr;
    lib.reopen();
    ASSERT_TRUE(lib->findAcquiredFile(url, file.receive()));
    EXPECT_EQ(file->id(), id);
    EXPECT_EQ(file->fileUrl(), url);
}

TEST(MediaLibrary, acceptsOnlyReadableRegularFilesInsideTheMediaFolder)
{
    Library lib;
    const QString media = lib.home.path() + "/media";
    const QString outside = lib.home.path() + "/outside";
    QDir().mkpath(media + "/sub");
    QDir().mkpath(outside);
    auto touch = [](const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    touch(media + "/sub/in.vexo");
    touch(outside + "/out.vexo");
    touch(media + "/unreadable.vexo");
    ::chmod(QFile::encodeName(media + "/unreadable.vexo").constData(), 0);
    QFile::link(outside + "/out.vexo", media + "/link.vexo");
    ::mkfifo(QFile::encodeName(media + "/pipe.vexo").constData(), 0600);
    auto accept = [&](const QString &path) { return lib->fileAcceptor()->acceptFile(QUrl::fromLocalFile(path)); };

    // The default folder is the host's movies folder.
    EXPECT_EQ(lib->mediaFolder(), OSUtilities::getVexoMoviesPathDefault());
    EXPECT_FALSE(accept(media + "/sub/in.vexo"));

    lib->setMediaFolder(media);
    EXPECT_TRUE(accept(media + "/sub/in.vexo"));
    EXPECT_FALSE(accept(outside + "/out.vexo"));
    EXPECT_FALSE(accept(media + "/link.vexo"));                // leads outside
    EXPECT_FALSE(accept(media + "/sub/../../outside/out.vexo"));
    EXPECT_FALSE(accept(media + "/sub"));                       // a folder
    EXPECT_FALSE(accept(media + "/pipe.vexo"));
    EXPECT_FALSE(accept(media + "/missing.vexo"));
    if (::geteuid() != 0) {  // root reads anything
        EXPECT_FALSE(accept(media + "/unreadable.vexo"));
    }
    EXPECT_FALSE(lib->fileAcceptor()->acceptFile(QUrl(QStringLiteral("http://h/sub/in.vexo"))));

    // The folder the worker last put the temporary downloads under counts as well.
    ASSERT_TRUE(OSUtilities::setTempDownloadDirectoryParent(outside));
    EXPECT_TRUE(accept(outside + "/out.vexo"));
    EXPECT_TRUE(accept(media + "/link.vexo"));
    ASSERT_TRUE(OSUtilities::setTempDownloadDirectoryParent(media));
}

TEST(MediaLibrary, holdersOnManyThreadsSeeOneConsistentQueue)
{
    Library lib;
    constexpr int kItems = 40;
    std::vector<uint64_t> ids;
    for (int i = 0; i < kItems; ++i)
        ids.push_back(lib.enqueue(QStringLiteral("http://h/%1.mp4").arg(i))->id());

    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto playlist = lib->downloadPlaylist();
            for (int round = 0; round < 50; ++round) {
                const uint64_t id = ids[static_cast<size_t>((round * 7 + t) % kItems)];
                RefCountedPtr<QueuedFileInterface> item;
                if (!lib->getItem(id, item.receive())) {
                    failed = true;
                    return;
                }
                item->setCounter(item->counter() + 1);
                if (!item->commit() || !playlist->moveItem((round + t) % 5, id))
                    failed = true;
                const int64_t n = playlist->count();
                for (int64_t i = 0; i < n; ++i) {
                    RefCountedPtr<QueuedFileInterface> walked;
                    if (!playlist->itemAt(i, walked.receive()))
                        failed = true;
                }
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_FALSE(failed);

    int64_t counted = 0;
    for (uint64_t id : ids)
        counted += lib.get(id)->counter();
    EXPECT_EQ(counted, 4 * 50);
    auto order = lib.order();
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, ids);
    lib.reopen();
    counted = 0;
    for (uint64_t id : ids)
        counted += lib.get(id)->counter();
    EXPECT_EQ(counted, 4 * 50);
}

TEST(MediaLibrary, twoLibrariesOnOneFileFollowEachOther)
{
    Library lib;
    LibraryOpenOptions options;
    options.databasePath = lib.path;
    auto other = MediaLibrary::open(options, nullptr);
    ASSERT_TRUE(other);

    auto a = lib.enqueue(QStringLiteral("http://h/a.mp4"));
    auto b = lib.enqueue(QStringLiteral("http://h/b.mp4"));
    // The other connection sees the new items at the start of its next walk.
    EXPECT_EQ(other->downloadPlaylist()->count(), 2);
    ASSERT_TRUE(other->downloadPlaylist()->moveItem(0, b->id()));
    RefCountedPtr<QueuedFileInterface> theirs;
    ASSERT_TRUE(other->getItem(a->id(), theirs.receive()));
    theirs->setProgress(70);
    ASSERT_TRUE(theirs->commit());

    // A change made here but not committed survives what the other library wrote meanwhile.
    a->setTitle(QStringLiteral("mine"));
    EXPECT_EQ(lib.order(), (std::vector<uint64_t>{b->id(), a->id()}));
    EXPECT_EQ(a->progress(), 70);
    EXPECT_EQ(a->title(), QStringLiteral("mine"));
    ASSERT_TRUE(a->commit());

    // An item removed by the other library is gone here too, and cannot be written back.
    RefCountedPtr<QueuedFileInterface> theirB;
    ASSERT_TRUE(other->getItem(b->id(), theirB.receive()));
    ASSERT_TRUE(theirB->remove());
    EXPECT_FALSE(b->commit());
    EXPECT_EQ(lib.order(), (std::vector<uint64_t>{a->id()}));
    ASSERT_TRUE(other->getItem(a->id(), theirs.receive()));
    EXPECT_EQ(theirs->title(), QStringLiteral("mine"));
}
