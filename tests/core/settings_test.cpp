// The installation settings file: a key in a file other users can read is tightened to its
// owner, with a warning on the console.
#include "core/console.h"
#include "core/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tarvo;

namespace {

// One settings file: its contents and permissions before loading, the permissions expected after
// it, and whether a console warning is due.
struct ModeCase {
    const char* what;
    QByteArray contents;
    QFileDevice::Permissions before;
    QFileDevice::Permissions after;
    bool warned;
};

// Stands in the same namespace as ModeCase so that Google Test finds it; without it a failing
// parameter would print as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }

const QFileDevice::Permissions kOwner = QFile::ReadOwner | QFile::WriteOwner;
const QFileDevice::Permissions kEveryone = kOwner | QFile::ReadGroup | QFile::ReadOther;

// Gives a test its own folder, captures console lines, and puts the process-wide environment back
// afterwards, since other tests in the same process read it too.
class SettingsMode : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        oldConfig = qgetenv("TARVO_CONFIG");
        oldKey = qgetenv("OPENAI_API_KEY");
        // Removed so that a key set in the environment of whoever runs the tests cannot stand in
        // for the one in the file.
        qunsetenv("OPENAI_API_KEY");
        console::setTap([this](const QString& l) { lines << l; });
    }
    void TearDown() override {
        // The tap captures this fixture, so it must be cleared before the fixture is destroyed; a
        // later console line would otherwise call into a dead object.
        console::setTap({});
        qputenv("TARVO_CONFIG", oldConfig);
        // A null array means the variable was unset, which differs from set but empty, so it is
        // removed again and not written back as an empty value.
        if (oldKey.isNull())
            qunsetenv("OPENAI_API_KEY");
        else
            qputenv("OPENAI_API_KEY", oldKey);
    }
    QTemporaryDir dir;
    QByteArray oldConfig, oldKey;
    QStringList lines;
};

// Permission bits as the owner sees them (Qt also reports the user's own bits).
QFileDevice::Permissions modeOf(const QString& path) {
    const QFileDevice::Permissions p = QFile::permissions(path);
    return p & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

}  // namespace

TEST_P(SettingsMode, KeyFilesAreKeptToTheirOwner) {
    const ModeCase& c = GetParam();
    const QString path = dir.filePath(QStringLiteral("tarvo.conf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.contents);
    f.close();
    // Set after the file is closed and set explicitly, because the permissions a new file gets
    // depend on the umask of the process.
    ASSERT_TRUE(QFile::setPermissions(path, c.before));
    qputenv("TARVO_CONFIG", QFile::encodeName(path));

    // Loading is what tightens the file, so the permissions are read only after this call.
    const InstallationSettings s = InstallationSettings::load();
    EXPECT_EQ(modeOf(path), c.after);
    EXPECT_EQ(lines.size(), c.warned ? 1 : 0) << lines.join(u'\n').toStdString();
    if (c.warned) {
        EXPECT_TRUE(lines.front().contains(path));
        EXPECT_FALSE(lines.front().contains(QStringLiteral("sk-secret")));  // never the key itself
        // The key is still taken from the file in the same load that corrected its permissions.
        EXPECT_EQ(s.apiKey, QStringLiteral("sk-secret"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsMode,
    ::testing::Values(
        ModeCase{"key, readable by all", "[assistant]\napi_key=sk-secret\n", kEveryone, kOwner,
                 true},
        ModeCase{"key, writable by the group",
                 "[assistant]\napi_key=sk-secret\n", kOwner | QFile::WriteGroup, kOwner, true},
        ModeCase{"key, owner only", "[assistant]\napi_key=sk-secret\n", kOwner, kOwner, false},
        ModeCase{"no key, readable by all", "[assistant]\napi_key=\n[web]\nvendor_url=x\n",
                 kEveryone, kEveryone, false}),
    [](const ::testing::TestParamInfo<ModeCase>& info) {
        // Test names may hold only letters, digits and underscores, so the descriptions with
        // blanks and commas cannot serve and the index is used.
        return "case" + std::to_string(info.index);
    });

// The load limit as a user writes it: MiB, with the default for anything that is not a positive
// number. The default is half of the machine's memory, never above 4096 MiB: a laptop cannot
// give a load 4 GiB.
TEST(SettingsLoadLimit, MebibytesOrTheDefault) {
    const quint64 mib = quint64{1} << 20;
    const quint64 fallback = InstallationSettings::defaultLoadMemoryLimitBytes();
    // For example, a machine with 6 GiB gets 3 GiB, while one with 16 GiB would get 8 and is held
    // at 4.
    EXPECT_EQ(fallback, std::min(InstallationSettings::physicalMemoryBytes() / 2, 4096 * mib));
    EXPECT_GT(fallback, 0u);
    // Blanks around the number are ignored. The last value times 1048576 is about 1.05e20, more
    // than 64 bits can hold, so the largest value is expected and not a wrapped small one.
    const struct {
        const char* text;
        quint64 bytes;
    } cases[] = {{"512", 512 * mib}, {" 1 ", mib}, {"", fallback}, {"0", fallback},
                 {"-3", fallback}, {"lots", fallback}, {"99999999999999", ~quint64{0}}};
    for (const auto& c : cases) {
        InstallationSettings s;
        s.loadMemoryLimitMb = QString::fromLatin1(c.text);
        EXPECT_EQ(s.loadMemoryLimitBytes(), c.bytes) << c.text;
    }
}

// The user's folders follow the base directory variables; a relative value counts as unset.
TEST(SettingsFolders, FollowTheBaseDirectoryVariables) {
    // Saved values and names are matched by index in the restoring loop, so both lists must keep
    // the same order and the same five entries.
    const QByteArray keep[] = {qgetenv("TARVO_CONFIG"), qgetenv("XDG_CONFIG_HOME"),
                               qgetenv("XDG_STATE_HOME"), qgetenv("XDG_CACHE_HOME"), qgetenv("HOME")};
    const char* names[] = {"TARVO_CONFIG", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "HOME"};
    qunsetenv("TARVO_CONFIG");
    qputenv("HOME", "/home/ana");
    struct Case {
        const char* value;  // of each XDG variable; nullptr: unset
        const char* config;
        const char* state;
        const char* cache;
    };
    // The trailing slash in "/x/y/" must not be doubled in the results. With one value for all
    // three variables, the state and cache folders coincide; only the config path adds a file
    // name.
    const Case cases[] = {
        {nullptr, "/home/ana/.config/tarvo/tarvo.conf", "/home/ana/.local/state/tarvo",
         "/home/ana/.cache/tarvo"},
        {"/x/y/", "/x/y/tarvo/tarvo.conf", "/x/y/tarvo", "/x/y/tarvo"},
        {"rel", "/home/ana/.config/tarvo/tarvo.conf", "/home/ana/.local/state/tarvo",
         "/home/ana/.cache/tarvo"},
    };
    for (const Case& c : cases) {
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            if (c.value) qputenv(v, c.value);
            else qunsetenv(v);
        }
        // Streaming a null character pointer is not allowed, so the unset case gets a word of its
        // own.
        const char* shown = c.value ? c.value : "unset";
        EXPECT_EQ(InstallationSettings::configPath(), QString::fromUtf8(c.config)) << shown;
        EXPECT_EQ(InstallationSettings::stateFolder(), QString::fromUtf8(c.state)) << shown;
        EXPECT_EQ(InstallationSettings::cacheFolder(), QString::fromUtf8(c.cache)) << shown;
    }
    // This variable names the file itself, so nothing is appended to it, and it wins over
    // XDG_CONFIG_HOME, which still holds "rel" here.
    qputenv("TARVO_CONFIG", "/etc/other.conf");
    EXPECT_EQ(InstallationSettings::configPath(), QStringLiteral("/etc/other.conf"));
    for (int i = 0; i < 5; ++i) {
        if (keep[i].isNull()) qunsetenv(names[i]);
        else qputenv(names[i], keep[i]);
    }
}
