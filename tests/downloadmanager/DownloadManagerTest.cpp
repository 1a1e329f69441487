#include "tests/downloadmanager/ManagerFixture.h"

#include <QDateTime>

using namespace LumoraTest;
using namespace Lumora;
using Topics = std::vector<QString>;

namespace {

struct DownloadManagerOps : ManagerFixture {};

lmtl::RefCountedPtr<MediaManagerInterface::QueuedFileInterface> add(DownloadManager &m, const QString &url)
{
    lmtl::RefCountedPtr<MediaManagerInterface::QueuedFileInterface> item;
    EXPECT_TRUE(m.addDownload(item.receive(), QUrl(url), QString(), QString())) << url.toStdString();
    return item;
}

} // namespace

TEST_F(DownloadManagerOps, addDownloadAcceptsByCaseSensitiveExtensionAndFillsDefaults)
{
    auto &m = build();
    EXPECT_FALSE(m.addDownload(nullptr, QUrl("http://example.com/movies/clip.AVI"), {}, {}));
    EXPECT_TRUE(topics().empty());

    auto item = add(m, "http://example.com/movies/clip.avi");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name(), "clip");
    EXPECT_EQ(item->description(), "example.com");
    EXPECT_EQ(topics(), (Topics{ListChanged, ShowDownload}));

    // No "." in the last section: no extension, so a web address is refused. (The player's own
    // "vexo_vod_file" scheme, the other way in, is not a scheme a URL can carry here.)
    EXPECT_FALSE(m.addDownload(nullptr, QUrl("http://example.com/movies/clip"), {}, {}));
    EXPECT_FALSE(m.addDownload(nullptr, QUrl("vexo_vod_file://example.com/movies/clip"), {}, {}));

    lmtl::RefCountedPtr<MediaManagerInterface::QueuedFileInterface> titled;
    ASSERT_TRUE(m.addDownload(titled.receive(), QUrl("http://h/a.mp4"), "Given", "Text"));
    EXPECT_EQ(titled->name(), "Given");
    EXPECT_EQ(titled->description(), "Text");
}

TEST_F(DownloadManagerOps, addDownloadKeepsTheAddressIntactAndTitlesFromItsDecodedForm)
{
    auto &m = build();
    const QString signedLink = "http://cdn.example.com/v/a%2Fb/My%20Clip.mp4?sig=x%2By%3D%26z&t=1";
    auto item = add(m, signedLink);
    EXPECT_EQ(item->sourceUrl().toEncoded(), QUrl(signedLink).toEncoded());
    EXPECT_EQ(item->name(), "My Clip");

    lmtl::RefCountedPtr<MediaManagerInterface::QueuedFileInterface> found;
    EXPECT_TRUE(m.findDownload(QUrl(signedLink), found.receive()));
    EXPECT_EQ(found->id(), item->id());
}

TEST_F(DownloadManagerOps, badAddressesAreRefusedOrAcceptedByTheRulesWithoutHarm)
{
    auto &m = build();
    const QString huge = "http://h/" + QString(100 * 1024, 'a') + ".mp4";
    const QStringList refused = {"", "http://h/", "http://h/clip", "http://[::1/x.mp4", "%zz.mkv.txt",
                                 "http://h/\x01\x02.txt"};
    for (const QString &url : refused)
        EXPECT_FALSE(m.addDownload(nullptr, QUrl(url), {}, {})) << url.toStdString();
    // The rules look at the extension and the player's scheme only.
    const QStringList accepted = {"clip.mp4", "http:///x.mp4", "http://user@h/%ZZ.mkv", huge, "ftp://h/a.mov"};
    for (const QString &url : accepted)
        EXPECT_TRUE(m.addDownload(nullptr, QUrl(url), {}, {})) << url.left(60).toStdString();
    EXPECT_EQ(library->playlistIds().size(), static_cast<size_t>(accepted.size()));
}

TEST_F(DownloadManagerOps, addDownloadWhilePausedLiftsThePauseBeforeShowingIt)
{
    auto &m = build();
    m.pauseAll();
    recorder.clear();
    add(m, "http://h/a.mp4");
    EXPECT_EQ(topics(), (Topics{ListChanged, ListChanged, Paused, ShowDownload}));
    EXPECT_FALSE(m.isPaused());
    EXPECT_EQ(recorder.messages()[2].payload, QVariant(false));
}

TEST_F(DownloadManagerOps, newItemsGoInFrontOfTheTrailingFinishedItems)
{
    auto queued = library->addItem("http://h/q.mp4", Queued);
    for (int i = 0; i < 3; ++i)
        library->addItem(QString("http://h/c%1.mp4").arg(i), Completed);
    auto &m = build();
    auto item = add(m, "http://h/new.mp4");
    EXPECT_EQ(indexOf(item->id()), 1);
}

TEST_F(DownloadManagerOps, aQueueOfOnlyFinishedItemsTakesTheNewItemAtTheHead)
{
    library->addItem("http://h/c.mp4", Completed);
    library->addItem("http://h/f.mp4", Failed);
    auto &m = build();
    auto item = add(m, "http://h/new.mp4");
    EXPECT_EQ(indexOf(item->id()), 0);
}

TEST_F(DownloadManagerOps, enqueueStopsWhenTheBackwardWalkCannotFetchAnItem)
{
    library->addItem("http://h/c.mp4", Completed);
    library->setFailItemAtIndex(0);
    auto &m = build();
    auto item = add(m, "http://h/new.mp4");  // still true, and still announced
    EXPECT_EQ(indexOf(item->id()), -1);
    EXPECT_TRUE(library->item(item->id()));
}

TEST_F(DownloadManagerOps, finishedStatusMovesTheItemToTheEndAndAnnouncesInOrder)
{
    auto a = library->addItem("http://h/a.mp4", Downloading);
    auto b = library->addItem("http://h/b.mp4", Queued);
    auto &m = build();
    EXPECT_TRUE(m.setDownloadStatus(a.get(), Completed));
    EXPECT_EQ(topics(), (Topics{ItemChanged, StatusChanged, ListChanged}));
    EXPECT_EQ(library->playlistIds(), (std::vector<uint64_t>{b->id(), a->id()}));
    EXPECT_EQ(a->committedStatus(), Completed);
    const auto messages = recorder.messages();
    EXPECT_EQ(messages[0].payload.typeId(), QMetaType::ULongLong);
    EXPECT_EQ(messages[0].payload.toULongLong(), a->id());
    EXPECT_EQ(messages[2].payload.toULongLong(), 1000u);

    recorder.clear();
    EXPECT_TRUE(m.setDownloadStatus(b.get(), Downloading));
    EXPECT_EQ(topics(), (Topics{ItemChanged, StatusChanged}));

    recorder.clear();
    b->refuseCommit = true;
    EXPECT_FALSE(m.setDownloadStatus(b.get(), Failed));
    EXPECT_TRUE(topics().empty());
    EXPECT_FALSE(m.setDownloadStatus(nullptr, Failed));
}

TEST_F(DownloadManagerOps, progressReportsEstimateAfterFourWarmUpReports)
{
    auto item = library->addItem("http://h/a.mp4", Downloading);
    auto &m = build();
    ASSERT_TRUE(m.setDownloadProgress(item.get(), 0));
    EXPECT_EQ(item->timeRemaining(), 0u);
    EXPECT_EQ(topics(), (Topics{ItemChanged}));
    EXPECT_EQ(recorder.messages()[0].payload.toULongLong(), item->id());

    for (int p = 1; p <= 4; ++p) {
        item->setLastProgressTime(QDateTime::currentMSecsSinceEpoch() - 1000);
        ASSERT_TRUE(m.setDownloadProgress(item.get(), p * 10));
        EXPECT_EQ(item->timeRemaining(), 0u) << p;
    }
    item->setLastProgressTime(QDateTime::currentMSecsSinceEpoch() - 1000);
    ASSERT_TRUE(m.setDownloadProgress(item.get(), 50));
    // About 100 ms per percent with the 19 % margin, for the 50 percent left.
    EXPECT_GT(item->timeRemaining(), 50u * 100);
    EXPECT_LT(item->timeRemaining(), 50u * 130);

    // A report that does not advance changes no estimate but is stored.
    const uint64_t before = item->timeRemaining();
    ASSERT_TRUE(m.setDownloadProgress(item.get(), 40));
    EXPECT_EQ(item->progress(), 40);
    EXPECT_EQ(item->timeRemaining(), before);
}

TEST_F(DownloadManagerOps, progressSurvivesClockSurprisesAndOutOfRangePercents)
{
    auto item = library->addItem("http://h/a.mp4", Downloading);
    auto &m = build();
    m.setDownloadProgress(item.get(), 0);
    for (int p = 1; p <= 6; ++p) {
        // A last report in the future (the clock went back): no sample, never a wrapped estimate.
        item->setLastProgressTime(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);
        ASSERT_TRUE(m.setDownloadProgress(item.get(), p));
        EXPECT_LT(item->timeRemaining(), 1000u * 1000 * 1000);
    }
    ASSERT_TRUE(m.setDownloadProgress(item.get(), 250));
    EXPECT_EQ(item->progress(), 100);
    EXPECT_EQ(item->timeRemaining(), 0u);
    ASSERT_TRUE(m.setDownloadProgress(item.get(), -5));
    EXPECT_EQ(item->progress(), 0);
}

TEST_F(DownloadManagerOps, itemSettersStopAtTheFirstRefusal)
{
    auto item = library->addItem("http://h/a.mp4", Queued);
    auto &m = build();
    EXPECT_TRUE(m.setDownloadSize(item.get(), 5ull << 30));
    EXPECT_EQ(item->size(), 5ull << 30);
    EXPECT_TRUE(m.setDownloadFile(item.get(), QUrl::fromLocalFile("/m/a.vexo")));
    EXPECT_TRUE(m.setDownloadCounter(item.get(), -1));
    EXPECT_EQ(item->counter(), -1);
    EXPECT_TRUE(m.setDownloadFlag(item.get(), 1));
    EXPECT_TRUE(m.setDownloadPair(item.get(), 3, 4));
    EXPECT_EQ(item->pair(), std::make_pair(3, 4));
    DownloadInfo info;
    info.setTempUsername("u");
    EXPECT_TRUE(m.setDownloadInfo(item.get(), info));
    EXPECT_EQ(item->downloadInfo().getTempUsername(), "u");
    EXPECT_EQ(topics(), (Topics{ItemChanged, ItemChanged, ItemChanged, ItemChanged}));

    recorder.clear();
    item->refuseCommit = true;
    EXPECT_FALSE(m.setDownloadSize(item.get(), 1));
    EXPECT_FALSE(m.setDownloadFile(item.get(), QUrl()));
    EXPECT_FALSE(m.setDownloadProgress(item.get(), 3));
    EXPECT_FALSE(m.setDownloadOption(item.get(), 2));
    EXPECT_TRUE(topics().empty());
}

TEST_F(DownloadManagerOps, pauseAndResumeAnnounceOnlyRealChanges)
{
    auto active = library->addItem("http://h/a.mp4", Active);
    auto downloading = library->addItem("http://h/d.mp4", Downloading);
    auto waiting = library->addItem("http://h/w.mp4", Waiting);
    auto odd = library->addItem("http://h/o.mp4", 9);
    auto &m = build();
    m.resumeAll();
    EXPECT_TRUE(topics().empty());

    m.pauseAll();
    m.pauseAll();
    EXPECT_EQ(topics(), (Topics{ListChanged, Paused}));
    EXPECT_EQ(recorder.messages()[1].payload, QVariant(true));
    EXPECT_EQ(active->status(), Queued);
    EXPECT_EQ(downloading->status(), Queued);
    EXPECT_EQ(waiting->status(), Queued);
    EXPECT_EQ(odd->status(), 9);
    EXPECT_EQ(active->commits.load(), 0) << "pausing does not commit";

    active->setStatus(Active);
    waiting->setStatus(Waiting);
    recorder.clear();
    m.resumeAll();
    EXPECT_EQ(topics(), (Topics{ListChanged, Paused}));
    EXPECT_EQ(active->status(), Queued);
    EXPECT_EQ(active->committedStatus(), Queued);
    EXPECT_EQ(waiting->status(), Waiting);
}

TEST_F(DownloadManagerOps, pausingTheWorkersWaitingItemAsksItToStop)
{
    auto waiting = library->addItem("http://h/w.mp4", Waiting);
    auto &m = build();
    m.pauseAll();
    EXPECT_EQ(worker.load()->requestStops.load(), 1);
}

TEST_F(DownloadManagerOps, retryOfAFinishedItemDoesNothingAndOfAFailedOneMovesItToTheHead)
{
    auto q = library->addItem("http://h/q.mp4", Queued);
    auto done = library->addItem("http://h/c.mp4", Completed);
    auto failed = library->addItem("http://h/f.mp4", Failed);
    auto &m = build();
    m.retryDownload(done->id());
    m.retryDownload(987654);
    EXPECT_TRUE(topics().empty());

    m.retryDownload(failed->id());
    EXPECT_EQ(topics(), (Topics{ListChanged, Paused, ListChanged, Paused}));
    EXPECT_EQ(library->playlistIds().front(), failed->id());
    EXPECT_EQ(failed->committedStatus(), Queued);
    EXPECT_FALSE(m.isPaused());
}

TEST_F(DownloadManagerOps, retryOnAPausedManagerOnlyLiftsThePause)
{
    auto failed = library->addItem("http://h/f.mp4", Invalid);
    auto &m = build();
    m.pauseAll();
    recorder.clear();
    m.retryDownload(failed->id());
    EXPECT_EQ(topics(), (Topics{ListChanged, Paused}));
    EXPECT_EQ(recorder.messages()[1].payload, QVariant(false));
}

TEST_F(DownloadManagerOps, movingANonHeadItemStopsNothing)
{
    std::vector<lmtl::RefCountedPtr<FakeQueuedFile>> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(library->addItem(QString("http://h/%1.mp4").arg(i), Queued));
    auto &m = build();
    EXPECT_TRUE(m.moveDownload(items[1]->id(), 3));
    EXPECT_EQ(indexOf(items[1]->id()), 3);
    EXPECT_EQ(worker.load()->stopAndWaits.load() + worker.load()->requestStops.load(), 0);
    EXPECT_EQ(topics(), (Topics{ListChanged}));
    EXPECT_TRUE(m.moveDownload(items[2]->id(), -1));
    EXPECT_EQ(library->playlistIds().back(), items[2]->id());
    EXPECT_FALSE(m.moveDownload(424242, 0));
    EXPECT_FALSE(m.isPaused());
}

TEST_F(DownloadManagerOps, movingTheHeadRequeuesOrFailsItByItsReadiness)
{
    auto head = library->addItem("http://h/0.mp4", Downloading);
    auto other = library->addItem("http://h/1.mp4", Queued);
    auto &m = build();
    head->startable = false;
    head->restartable = false;
    EXPECT_TRUE(m.moveDownload(head->id(), 1));
    EXPECT_EQ(head->committedStatus(), Failed);
    EXPECT_FALSE(m.isPaused());

    other->startable = false;  // head now; restartable still true
    EXPECT_TRUE(m.moveDownload(other->id(), 1));
    EXPECT_EQ(other->committedStatus(), Queued);
}

TEST_F(DownloadManagerOps, clearingRemovesCompletedItemsLastFirstWithOneListChange)
{
    auto &m = build();
    m.clearCompletedDownloads();
    EXPECT_TRUE(topics().empty());

    auto c1 = library->addItem("http://h/1.mp4", Completed);
    auto q = library->addItem("http://h/q.mp4", Queued);
    auto c2 = library->addItem("http://h/2.mp4", Completed);
    m.clearCompletedDownloads();
    EXPECT_EQ(topics(), (Topics{ItemRemoved, ItemRemoved, ListChanged}));
    EXPECT_EQ(recorder.messages()[0].payload.toULongLong(), c2->id());
    EXPECT_EQ(recorder.messages()[1].payload.toULongLong(), c1->id());
    EXPECT_EQ(library->playlistIds(), (std::vector<uint64_t>{q->id()}));
    EXPECT_TRUE(m.hasPendingDownloads());
    EXPECT_FALSE(m.hasCompletedDownloads());
}

TEST_F(DownloadManagerOps, removingAnnouncesBeforeTheItemGoes)
{
    auto item = library->addItem("http://h/a.mp4", Queued);
    auto &m = build();
    EXPECT_FALSE(m.removeDownload(item->id() + 100));
    EXPECT_TRUE(m.removeDownload(item->id()));
    EXPECT_EQ(topics(), (Topics{ItemRemoved, ListChanged}));
    EXPECT_FALSE(library->item(item->id()));
}

TEST_F(DownloadManagerOps, findDownloadIgnoresCredentials)
{
    auto &m = build();
    auto item = add(m, "http://example.com/a.mp4");
    lmtl::RefCountedPtr<MediaManagerInterface::QueuedFileInterface> found;
    EXPECT_TRUE(m.findDownload(QUrl("http://user:secret@example.com/a.mp4"), found.receive()));
    EXPECT_EQ(found->id(), item->id());
    EXPECT_FALSE(m.findDownload(QUrl("http://example.com/b.mp4"), found.receive()));
}

TEST_F(DownloadManagerOps, playingACompletedItemPlaysItsLocalFileAtOnce)
{
    addPlayer();
    auto item = library->addItem("http://h/a.mp4", Completed);
    item->setFileUrl(QUrl::fromLocalFile("/media/a.vexo"));
    item->setProgress(100);
    auto &m = build();
    EXPECT_TRUE(m.playDownload(item->id()));
    ASSERT_EQ(player->played().size(), 1u);
    EXPECT_EQ(player->played()[0], QUrl::fromLocalFile("/media/a.vexo"));
}

TEST_F(DownloadManagerOps, playingAnItemThatHasBarelyStartedQueuesItAtTheHeadForLater)
{
    addPlayer();
    auto first = library->addItem("http://h/first.mp4", Queued);
    auto item = library->addItem("http://h/a.mp4", Failed);
    auto &m = build();
    m.pauseAll();
    EXPECT_FALSE(m.playDownload(item->id()));
    EXPECT_EQ(library->playlistIds().front(), item->id());
    EXPECT_EQ(item->committedStatus(), Queued);
    EXPECT_TRUE(item->playWhenReady());
    EXPECT_FALSE(m.isPaused());
    EXPECT_TRUE(player->played().empty());
}

TEST_F(DownloadManagerOps, playingWithoutPlaybackServicesFailsAfterRequeueing)
{
    auto item = library->addItem("http://h/a.mp4", Queued);
    item->setProgress(50);
    auto &m = build();
    EXPECT_FALSE(m.playDownload(item->id()));
    EXPECT_EQ(item->committedStatus(), Queued);
    EXPECT_FALSE(item->playWhenReady());
}

TEST_F(DownloadManagerOps, playingGivesUpAtOnceWhenNoSchedulerWillStartTheItem)
{
    addPlayer();
    auto item = library->addItem("http://h/a.mp4", Queued);
    item->setProgress(50);
    auto &m = build();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m.playDownload(item->id()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(player->played().empty());
}

TEST_F(DownloadManagerOps, removingTheRunningDownloadStopsItFirst)
{
    auto item = library->addItem("http://h/a.mp4", Queued);
    auto &m = build();
    std::thread run([&] { worker.load()->setScript(FakeDownloadThread::runUntilStopped()); worker.load()->download(item.get()); });
    while (!worker.load()->running)
        std::this_thread::yield();
    item->setStatus(Downloading);
    EXPECT_TRUE(m.removeDownload(item->id()));
    run.join();
    EXPECT_EQ(worker.load()->requestStops.load(), 1);
}

TEST(DownloadManagerWithoutLibrary, everyOperationAnswersItsFailureValue)
{
    TempHome home;
    TestHostContext context;
    Impl::setWorkerFactory([](VSE::PluginContext *) { return std::make_unique<FakeDownloadThread>(); });
    auto *m = new DownloadManager(&context);
    PubSubRecorder recorder;
    EXPECT_EQ(m->getRefCount(), 1);
    lmtl::RefCountedPtr<MediaManagerInterface::QueuedFileInterface> out;
    EXPECT_FALSE(m->addDownload(out.receive(), QUrl("http://h/a.mp4"), {}, {}));
    EXPECT_FALSE(m->findDownload(QUrl("http://h/a.mp4"), out.receive()));
    EXPECT_FALSE(m->removeDownload(1));
    EXPECT_FALSE(m->playDownload(1));
    EXPECT_FALSE(m->moveDownload(1, 0));
    EXPECT_FALSE(m->hasPendingDownloads());
    EXPECT_FALSE(m->hasCompletedDownloads());
    m->retryDownload(1);
    m->clearCompletedDownloads();
    m->stopCurrentDownload();
    m->receiveURI(QUrl("http://h/b.mp4"));
    m->pauseAll();
    m->resumeAll();
    EXPECT_EQ(recorder.topics(), (Topics{Paused, Paused})) << "no list to announce";
    m->shutdown();
    m->release();
    Impl::setWorkerFactory(nullptr);
}
