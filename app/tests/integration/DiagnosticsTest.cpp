#include "app/diagnostics/Diagnostics.h"
#include "app/mount/MountManager.h"
#include "app/settings/AppSettings.h"
#include "app/shell/AppDelegate.h"
#include "app/tests/support/DelegateServices.h"
#include "platform/Paths.h"
#include "shared/WaitForTask.h"
#include "tests/support/FileTree.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const QString kToken = QStringLiteral("tok-9f8e7d6c5b4a");
// Secrets as they turn up in engine logs and settings.
const QStringList kSecrets = {kToken,       "hunter2-meta", "S3CRET-acc3ss", "AKIAEXAMPLEKEY",
                              "pw-in-json", "q-token-77",   "api-pass-1"};

void plantEngineLog() {
    FileTree::writeBytes(
        Paths::juicefsLogFile().toStdString(),
        "2026/01/01 10:00:00.000001 juicefs[7] <INFO>: Meta address: "
        "redis://admin:hunter2-meta@db.internal:6379/1 [main.go:1]\n"
        "2026/01/01 10:00:00.000002 juicefs[7] <INFO>: secret_key=S3CRET-acc3ss bucket=b\n"
        "2026/01/01 10:00:00.000003 juicefs[7] <INFO>: Access_Key: \"AKIAEXAMPLEKEY\"\n"
        "2026/01/01 10:00:00.000004 juicefs[7] <DEBUG>: {\"password\": \"pw-in-json\"}\n"
        "2026/01/01 10:00:00.000005 juicefs[7] <DEBUG>: GET /api/files?token=q-token-77&x=1\n"
        "2026/01/01 10:00:00.000006 juicefs[7] <DEBUG>: Authorization: Bearer " +
            kToken.toStdString() + "\n");
}

Diagnostics::Sources sources() {
    Diagnostics::Sources s;
    s.settings.apiURL = "https://ops:api-pass-1@kelvane.example/api";
    s.settings.mountPoint = Paths::home() + "/Kelvane";
    s.filespaces = {{"fs-team", "Team", "file:///srv/team", "team", "Team"},
                    {"fs-mkt", "Marketing", "file:///srv/mkt", "marketing", "Marketing"}};
    s.storedToken = kToken;
    s.loginItemStatus = 1;
    s.fileManagerExtension = "disabled";
    s.fuseInstalled = true;
    s.juicefs = QStringLiteral(KELVANE_DEVENGINE_PATH);
    s.version = "1.2.3";
    s.build = "45";
    return s;
}

} // namespace

TEST(DiagnosticsTest, WritesEverySectionAndNoSecretToTheDesktop) {
    TestHome home;
    plantEngineLog();
    Diagnostics::Sources input = sources();
    QDir().mkpath(input.settings.mountPoint);
    QDir().mkpath(input.settings.cacheDir);
    input.mountStates = MountStateMap{{"fs-team", DirectMountState::mounted("/x")},
                                      {"fs-mkt", DirectMountState::error("engine died")}};
    ASSERT_FALSE(QFileInfo::exists(Paths::desktopDir()));
    const auto path = WaitForTask::run(Diagnostics::exportReport(input));
    ASSERT_TRUE(path) << "the report was not written";
    EXPECT_EQ(QFileInfo(*path).absolutePath(), Paths::home() + "/Desktop");
    EXPECT_TRUE(QFileInfo(*path).fileName().contains(
        QRegularExpression("^Kelvane-diagnostics-\\d{8}T\\d{6}\\.txt$")));
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(file.readAll());

    EXPECT_TRUE(report.startsWith("Kelvane diagnostics — ")) << report.toStdString();
    for (const char* line : {"\napp: 1.2.3 (45)\n", "\nOS: ", "\narch: "})
        EXPECT_TRUE(report.contains(line)) << line;
    QStringList titles;
    for (const QString& line : report.split('\n'))
        if (line.startsWith("===== "))
            titles << line;
    EXPECT_EQ(titles,
              QStringList({"===== Settings =====", "===== Filespaces =====", "===== Disk =====",
                           "===== Mounts =====", "===== FUSE =====", "===== juicefs =====",
                           "===== juicefs log (last 500 lines) ====="}));
    for (const QString& line :
         {QString("\nmount point:  " + Paths::home() + "/Kelvane\n"),
          QString("\ncache size:   307200 MB\n"), QString("\nstorage mode: directMount\n"),
          QString("\nAPI:          https://ops:****@kelvane.example/api\n"),
          QString("\nsigned in:    true\n"), QString("\nlaunch at login: true (system: 1)\n"),
          QString("\nautomatic updates: true\nFile manager extension: disabled\n"),
          QString("[fs-team] → " + Paths::home() + "/Kelvane/Team: mounted\n"),
          QString(" [fs-mkt] → " + Paths::home() + "/Kelvane/Marketing: error: engine died\n"),
          QString("\n===== FUSE =====\ninstalled\n"),
          QString("\njuicefs version 1.3.1+devengine.kelvane\n\npath: " KELVANE_DEVENGINE_PATH
                  "\n"),
          QString("\npath: " + Paths::juicefsLogFile() + "\n\n2026/01/01"),
          QString("redis://admin:****@db.internal"), QString("secret_key=****"),
          QString("Access_Key: \"****\""), QString("{\"password\": \"****\"}"),
          QString("?token=****"), QString("Bearer ****")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n" << report.toStdString();
    EXPECT_TRUE(report.contains(QRegularExpression("\n===== Disk =====\nFilesystem ")));
    for (const QString& secret : kSecrets)
        EXPECT_FALSE(report.contains(secret)) << secret.toStdString() << " survived";
    EXPECT_EQ(QFile::permissions(*path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

TEST(DiagnosticsTest, SaysWhatItCannotKnowAndFailsWhenTheDesktopCannotBeWritten) {
    TestHome home;
    Diagnostics::Sources input = sources();
    input.mountStates.reset();
    input.juicefs.reset();
    input.storedToken.reset();
    input.fuseInstalled = false;
    Diagnostics::Options options = Diagnostics::Options::standard();
    options.logCandidates = {home.file("none.log"), home.file("system.log")};
    FileTree::writeBytes(home.file("system.log").toStdString(), "only line\n");
    options.mount = home.file("no-such-tool");
    const QString report = WaitForTask::run(Diagnostics::report(input, options));
    for (const QString& line :
         {QString("[fs-team] → " + Paths::home() + "/Kelvane/Team: unknown\n"),
          QString("\nsigned in:    false\n"), QString("\n===== FUSE =====\nNOT INSTALLED\n"),
          QString("\n===== juicefs =====\nbinary not found\n"),
          QString("\n===== Mounts =====\nfailed to run " + home.file("no-such-tool") + ": "),
          QString("\npath: " + home.file("system.log") + "\n\nonly line\n")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n" << report.toStdString();
    input.filespaces.clear();
    options.logCandidates = {home.file("none.log")};
    options.df = home.file("no-df");
    const QString bare = WaitForTask::run(Diagnostics::report(input, options));
    EXPECT_TRUE(bare.contains("\n===== Filespaces =====\nnone loaded\n"));
    EXPECT_TRUE(bare.contains("\n===== Disk =====\nfailed to run " + home.file("no-df") + ": "));
    EXPECT_TRUE(bare.contains("no juicefs log found at " + home.file("none.log") + "\n"));

    // A Desktop that is a file cannot take the report.
    FileTree::writeBytes(home.file("Desktop").toStdString(), "not a folder");
    EXPECT_FALSE(WaitForTask::run(Diagnostics::exportReport(input)));
    EXPECT_TRUE(QDir(home.path()).entryList({"Kelvane-diagnostics-*"}).isEmpty());
}

TEST(DiagnosticsTest, TheDelegateGathersTheStateOfItsComponents) {
    TestHome home;
    DelegateServices services;
    services.keychain.save(Keychain::kTokenKey, kToken);
    AppDelegate delegate(services.services(), services.ui);
    delegate.mountManager().setFilespaces(
        {{"fs-team", "Team", "file:///srv/team", "team", "Team"}});
    delegate.mountManager().setMountState("fs-team", DirectMountState::mounting());
    const Diagnostics::Sources s = WaitForTask::run(delegate.diagnosticsSources());
    EXPECT_EQ(s.storedToken, kToken);
    EXPECT_EQ(s.filespaces.size(), 1);
    ASSERT_TRUE(s.mountStates);
    EXPECT_EQ(s.mountStates->value("fs-team"), DirectMountState::mounting());
    EXPECT_EQ(s.version, KELVANE_VERSION);
    EXPECT_EQ(s.fileManagerExtension, "enabled");
    WaitForTask::run(delegate.applicationWillTerminate());
}
