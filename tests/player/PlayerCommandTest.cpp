#include "host/player/PlayerCommand.h"

#include <gtest/gtest.h>

using namespace Lumora::Host;

TEST(PlayerCommand, takesTheAddressLastOrWherePlaced)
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

TEST(PlayerCommand, credentialsTravelInTheEnvironmentNeverInTheArguments)
{
    const QUrl address("http://alice:s%3Acret@example.org:8080/v/clip.mp4?t=1");
    const PlayerLaunch launch = playerLaunchFor(address, "mpv --url=%u");
    EXPECT_EQ(launch.arguments, QStringList{"--url=http://example.org:8080/v/clip.mp4?t=1"});
    for (const QString &argument : launch.arguments) {
        EXPECT_FALSE(argument.contains("alice"));
        EXPECT_FALSE(argument.contains("cret"));
    }
    EXPECT_EQ(launch.user, "alice");
    EXPECT_EQ(launch.password, "s:cret");

    QProcessEnvironment inherited;
    inherited.insert(PlayPasswordVariable, "left over from someone else");
    const QProcessEnvironment environment = playerEnvironment(launch, inherited);
    EXPECT_EQ(environment.value(PlayUserVariable), "alice");
    EXPECT_EQ(environment.value(PlayPasswordVariable), "s:cret");
    // An address without credentials passes none on, not even inherited ones.
    const QProcessEnvironment none = playerEnvironment(playerLaunchFor(QUrl("http://h/a.mp4"), "mpv"), inherited);
    EXPECT_FALSE(none.contains(PlayUserVariable));
    EXPECT_FALSE(none.contains(PlayPasswordVariable));
}

TEST(PlayerCommand, aMissingPlayerProgramSaysHowToNameAnother)
{
    ::setenv("LUMORA_PLAYER_COMMAND", "/nonexistent/lumora-test-player --fs", 1);
    QString error;
    EXPECT_FALSE(startPlayer(QUrl::fromLocalFile("/tmp/a.vexo"), &error));
    ::unsetenv("LUMORA_PLAYER_COMMAND");
    EXPECT_TRUE(error.contains("/nonexistent/lumora-test-player")) << error.toStdString();
    EXPECT_TRUE(error.contains("export LUMORA_PLAYER_COMMAND=")) << error.toStdString();
}
