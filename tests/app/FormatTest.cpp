#include "host/app/Commands.h"
#include "host/app/Format.h"
#include "host/app/PlayerCommand.h"

#include <gtest/gtest.h>

using namespace Lumora::App;

TEST(Format, bytesUseBinaryUnitsWithThreeDigits)
{
    EXPECT_EQ(formatBytes(0), "0 B");
    EXPECT_EQ(formatBytes(1023), "1023 B");
    EXPECT_EQ(formatBytes(1024), "1.00 KiB");
    EXPECT_EQ(formatBytes(1536), "1.50 KiB");
    EXPECT_EQ(formatBytes(100 * 1024 * 1024), "100 MiB");
    EXPECT_EQ(formatBytes(1ull << 30), "1.00 GiB");
    EXPECT_EQ(formatBytes(UINT64_MAX), "16.0 EiB");
}

TEST(Format, durationsAndRates)
{
    EXPECT_EQ(formatDuration(0), "-");  // the plugin's estimate is 0 until it has samples
    EXPECT_EQ(formatDuration(1), "1s");
    EXPECT_EQ(formatDuration(59000), "59s");
    EXPECT_EQ(formatDuration(65000), "1m05s");
    EXPECT_EQ(formatDuration(3600000 + 3 * 60000), "1h03m");
    EXPECT_EQ(formatRate(0.0), "-");
    EXPECT_EQ(formatRate(2.5 * 1024 * 1024), "2.50 MiB/s");
}

TEST(Format, addressesNeverShowCredentials)
{
    const QString masked = maskedAddress(QUrl("http://alice:s3cret@example.com:8080/v/clip.mp4?x=1"));
    EXPECT_FALSE(masked.contains("alice"));
    EXPECT_FALSE(masked.contains("s3cret"));
    EXPECT_EQ(masked, "http://***:***@example.com:8080/v/clip.mp4?x=1");
    EXPECT_EQ(maskedAddress(QUrl("http://bob@example.com/a.mkv")), "http://***@example.com/a.mkv");
    EXPECT_EQ(maskedAddress(QUrl("http://example.com/a.mkv")), "http://example.com/a.mkv");
    EXPECT_EQ(displayFile(QUrl::fromLocalFile("/m/a b.vexo")), "/m/a b.vexo");
    EXPECT_TRUE(displayFile(QUrl()).isEmpty());
}

TEST(Format, addressesAreCheckedBeforeAnythingIsQueued)
{
    QUrl url;
    QString reason;
    EXPECT_TRUE(checkAddress("http://127.0.0.1:8080/clip.mp4", &url, &reason));
    EXPECT_EQ(url.port(), 8080);
    EXPECT_TRUE(checkAddress("https://example.com/clip.mkv", &url, &reason));
    EXPECT_FALSE(checkAddress("clip.mp4", &url, &reason));
    EXPECT_TRUE(reason.contains("not an address"));
    EXPECT_FALSE(checkAddress("ftp://example.com/clip.mp4", &url, &reason));
    EXPECT_TRUE(reason.contains("ftp"));
    EXPECT_FALSE(checkAddress("http:///clip.mp4", &url, &reason));
}

TEST(Format, playerCommandTakesTheAddressLastOrWherePlaced)
{
    const QUrl file = QUrl::fromLocalFile("/media/My Clip.vexo");
    PlayerLaunch plain = playerLaunchFor(file, "mpv --fs");
    EXPECT_EQ(plain.program, "mpv");
    EXPECT_EQ(plain.arguments, (QStringList{"--fs", "/media/My Clip.vexo"}));

    PlayerLaunch placed = playerLaunchFor(QUrl("http://h/a.mp4"), "\"/opt/my player/run\" --url=%u --quiet");
    EXPECT_EQ(placed.program, "/opt/my player/run");
    EXPECT_EQ(placed.arguments, (QStringList{"--url=http://h/a.mp4", "--quiet"}));
    EXPECT_TRUE(playerLaunchFor(file, "   ").program.isEmpty());
}
