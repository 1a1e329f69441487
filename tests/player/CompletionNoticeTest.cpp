// What happens when a download ends: the user's command runs with the download in its environment
// and never through a shell, and a desktop notification goes to the session bus's notification
// service (a private bus and a stand-in service here).

#include "host/player/CompletionNotice.h"

#include "host/player/PlayerSettings.h"
#include "tests/support/ScriptFile.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace Lumora;
using namespace Lumora::Host;

namespace {

bool spinUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

DownloadEnding failedEnding()
{
    DownloadEnding ending;
    ending.id = 7;
    ending.status = Failed;
    ending.title = "talk; rm -rf ~";
    ending.source = "http://***:***@example.org/talk.mp4";
    ending.reason = FailureReason::http(404, "example.org");
    return ending;
}

} // namespace

// The freedesktop notification service, as a desktop runs it, recording what it is asked to show.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint replaces;
        QString summary;
        QString body;
    };
    std::vector<Shown> shown;

public slots:
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        shown.push_back({replaces, summary, body});
        return 40 + static_cast<uint>(shown.size());
    }
};

TEST(CompletionNotice, theEndingTravelsInTheEnvironment)
{
    const QProcessEnvironment environment = endingEnvironment(failedEnding(), QProcessEnvironment());
    EXPECT_EQ(environment.value("LUMORA_ID"), "7");
    EXPECT_EQ(environment.value("LUMORA_STATUS"), downloadStatusName(Failed));
    EXPECT_EQ(environment.value("LUMORA_TITLE"), "talk; rm -rf ~");
    EXPECT_EQ(environment.value("LUMORA_FILE"), "");
    EXPECT_EQ(environment.value("LUMORA_SOURCE"), "http://***:***@example.org/talk.mp4");
    EXPECT_EQ(environment.value("LUMORA_REASON"), "404 Not Found (example.org)");
    EXPECT_EQ(environment.value("LUMORA_REASON_KIND"), "http-status");
    EXPECT_EQ(environment.value("LUMORA_HTTP_STATUS"), "404");
}

TEST(CompletionNotice, theUsersCommandRunsWithoutAShell)
{
    LumoraTest::TempHome home;
    const QString record = home.path() + "/record.txt";
    const QString script = home.path() + "/on-end.sh";
    ASSERT_TRUE(LumoraTest::writeScript(script, QStringLiteral("#!/bin/sh\n{ printf 'arg:%s\\n' \"$@\"; env | grep '^LUMORA_' | sort; } > '%1.part'\n"
                                                               "mv '%1.part' '%1'\n")
                                                    .arg(record)));
    // Were this given to a shell, the file below would be made.
    const QString trap = home.path() + "/made-by-a-shell";
    QString error;
    bool usage = false;
    ASSERT_TRUE(PlayerSettings::set(PlayerSettings::OnDownloadComplete, QStringLiteral("\"%1\" \"$(touch %2)\"").arg(script, trap),
                                    QString(), &error, &usage))
        << error.toStdString();
    ASSERT_TRUE(PlayerSettings::set(PlayerSettings::DesktopNotifications, "off", QString(), &error, &usage));

    CompletionNotice notice;
    EXPECT_TRUE(notice.announce(failedEnding()).isEmpty());
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(record); }));
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(recorded.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("arg:$(touch %1)").arg(trap))) << text.toStdString();
    EXPECT_TRUE(text.contains("LUMORA_ID=7\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("LUMORA_REASON_KIND=http-status\n")) << text.toStdString();
    EXPECT_FALSE(QFile::exists(trap));

    // A command that cannot be started is reported, not silently lost.
    ASSERT_TRUE(PlayerSettings::set(PlayerSettings::OnDownloadComplete, "/nonexistent/on-end", QString(), &error, &usage));
    EXPECT_TRUE(notice.announce(failedEnding()).contains("/nonexistent/on-end"));
}

TEST(CompletionNotice, aDesktopNotificationGoesToTheSessionBusAndReplacesTheLastOne)
{
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty())
        GTEST_SKIP() << "needs dbus-daemon (Debian package dbus-daemon) to run a private session bus";
    LumoraTest::TempHome home;
    QProcess bus;
    bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);

    {
        QDBusConnection desktop = QDBusConnection::connectToBus(address, "lumora-test-desktop");
        ASSERT_TRUE(desktop.isConnected());
        StandInNotifications service;
        ASSERT_TRUE(desktop.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop.registerService("org.freedesktop.Notifications"));

        CompletionNotice notice;
        DownloadEnding done;
        done.id = 3;
        done.status = Completed;
        done.title = "talk";
        done.file = "/m/talk.vexo";
        notice.announce(done);
        ASSERT_TRUE(spinUntil([&] { return service.shown.size() == 1; }));
        EXPECT_EQ(service.shown[0].summary, "Downloaded talk");
        EXPECT_EQ(service.shown[0].body, "/m/talk.vexo");
        EXPECT_EQ(service.shown[0].replaces, 0u);

        // Once the reply's id is in, the next notice replaces that one instead of piling up.
        ASSERT_TRUE(spinUntil([&] { return notice.lastNotification() == 41; }));
        notice.announce(failedEnding());
        ASSERT_TRUE(spinUntil([&] { return service.shown.size() == 2; }));
        EXPECT_EQ(service.shown[1].summary, "Download failed: talk; rm -rf ~");
        EXPECT_EQ(service.shown[1].body, "404 Not Found (example.org)");
        EXPECT_EQ(service.shown[1].replaces, 41u);
        desktop.unregisterService("org.freedesktop.Notifications");
    }
    QDBusConnection::disconnectFromBus("lumora-test-desktop");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    bus.terminate();
    bus.waitForFinished(5000);
}

#include "CompletionNoticeTest.moc"
