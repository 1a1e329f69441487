#include "host/player/Format.h"

#include <gtest/gtest.h>

using namespace Lumora::Host;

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
