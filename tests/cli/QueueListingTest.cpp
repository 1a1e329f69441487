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
