#include "host/cli/QueueListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Lumora;
using namespace Lumora::Cli;

namespace {

std::vector<QueueRow> sampleRows()
{
    QueueRow done;
    done.id = 3;
    done.status = Completed;
    done.progress = 100;
    done.size = 61557;
    done.title = "clip-160x120.vexo";
    done.source = QUrl("http://user:pw@127.0.0.1:9/clip-160x120.mp4");
    done.file = QUrl::fromLocalFile("/m/clip-160x120.vexo");
    QueueRow waiting;
    waiting.id = 4;
    waiting.status = Queued;
    waiting.title = "other";
    waiting.source = QUrl("http://127.0.0.1:9/other.mkv");
    return {done, waiting};
}

} // namespace

TEST(QueueListing, jsonHasEveryFieldInQueueOrder)
{
    const QJsonDocument doc = QJsonDocument::fromJson(queueJson(sampleRows()).toUtf8());
    ASSERT_TRUE(doc.isArray());
    const QJsonArray array = doc.array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array[0].toObject();
    EXPECT_EQ(first.value("id").toInteger(), 3);
    EXPECT_EQ(first.value("status").toString(), downloadStatusName(Completed));
    EXPECT_EQ(first.value("progress").toInt(), 100);
    EXPECT_EQ(first.value("size").toInteger(), 61557);
    EXPECT_EQ(first.value("title").toString(), "clip-160x120.vexo");
    EXPECT_EQ(first.value("source").toString(), "http://***:***@127.0.0.1:9/clip-160x120.mp4");
    EXPECT_EQ(first.value("file").toString(), "/m/clip-160x120.vexo");
    const QJsonObject second = array[1].toObject();
    EXPECT_EQ(second.value("status").toString(), downloadStatusName(Queued));
    EXPECT_EQ(second.value("file").toString(), "");  // no target yet
    EXPECT_EQ(QJsonDocument::fromJson(queueJson({}).toUtf8()).array().size(), 0);
}

TEST(QueueListing, tableAlignsColumnsAndMasksCredentials)
{
    const QStringList lines = queueTable(sampleRows()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("ID"));
    EXPECT_EQ(lines[1].indexOf(downloadStatusName(Completed)), lines[0].indexOf("STATUS"));
    EXPECT_EQ(lines[2].indexOf(downloadStatusName(Queued)), lines[0].indexOf("STATUS"));
    EXPECT_FALSE(lines[1].contains("pw@"));
    EXPECT_TRUE(queueTable({}).contains("empty"));
}

TEST(QueueListing, aRunningDownloadCarriesItsTransferAndAFailedOneItsReason)
{
    QueueRow running;
    running.id = 5;
    running.status = Downloading;
    running.size = 100;
    running.received = 42;
    running.speed = 2048.4;
    running.remainingMs = 1500;
    running.addedAt = 1767225600000;  // 2026-01-01T00:00:00Z
    QueueRow failed;
    failed.id = 6;
    failed.status = Failed;
    failed.addedAt = 1767225600000;
    failed.finishedAt = 1767225661000;
    failed.failure = FailureReason::http(404, "example.org");
    QueueRow interrupted;
    interrupted.id = 7;
    interrupted.status = Queued;
    interrupted.interrupted = true;

    const QJsonArray array = QJsonDocument::fromJson(queueJson({running, failed, interrupted}).toUtf8()).array();
    ASSERT_EQ(array.size(), 3);
    const QJsonObject first = array[0].toObject();
    EXPECT_EQ(first.value("received").toInteger(), 42);
    EXPECT_EQ(first.value("speed").toDouble(), 2048.0);
    EXPECT_EQ(first.value("eta").toDouble(), 2.0);  // seconds, rounded up
    EXPECT_EQ(first.value("added").toString(), "2026-01-01T00:00:00Z");
    EXPECT_TRUE(first.value("finished").isNull());
    EXPECT_FALSE(first.contains("error"));
    const QJsonObject second = array[1].toObject();
    EXPECT_TRUE(second.value("speed").isNull());
    EXPECT_TRUE(second.value("eta").isNull());
    EXPECT_EQ(second.value("finished").toString(), "2026-01-01T00:01:01Z");
    const QJsonObject error = second.value("error").toObject();
    EXPECT_EQ(error.value("kind").toString(), "http-status");
    EXPECT_EQ(error.value("message").toString(), "404 Not Found (example.org)");
    EXPECT_EQ(error.value("httpStatus").toInt(), 404);
    EXPECT_TRUE(array[2].toObject().value("interrupted").toBool());

    const QString table = queueTable({running, failed, interrupted});
    EXPECT_TRUE(table.contains(QStringLiteral("%1 (404 Not Found)").arg(downloadStatusName(Failed)))) << table.toStdString();
    EXPECT_TRUE(table.contains(QStringLiteral("%1 (interrupted)").arg(downloadStatusName(Queued)))) << table.toStdString();
}
