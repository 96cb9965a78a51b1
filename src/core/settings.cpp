#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "core/console.h"

namespace tarvo {

namespace {

struct Key {
    const char* setting;   // "section/key" in the file
    const char* env;       // environment override
    const char* fallback;  // value when neither file nor environment has one
    QString InstallationSettings::*field;
};

// The api key and the SMTP password are the secrets: their defaults are empty, so the file gets
// an empty entry that tells the user where to put one, and nothing else ever writes it.
const Key kKeys[] = {
    {"web/vendor_url", "TARVO_VENDOR_URL", "https://www.tarvo.app", &InstallationSettings::vendorUrl},
    {"web/manual_url", "TARVO_MANUAL_URL", "https://www.tarvo.app/manual",
     &InstallationSettings::manualUrl},
    {"assistant/api_key", "OPENAI_API_KEY", "", &InstallationSettings::apiKey},
    {"assistant/api_url", "TARVO_API_URL", "https://api.openai.com/v1/chat/completions",
     &InstallationSettings::apiUrl},
    {"mail/smtp_server", "TARVO_SMTP_SERVER", "smtp.gmail.com", &InstallationSettings::smtpServer},
    {"mail/smtp_password", "TARVO_SMTP_PASSWORD", "", &InstallationSettings::smtpPassword},
    {"speech/url", "TARVO_SPEECH_URL", "https://www.google.com/speech-api/v2/recognize",
     &InstallationSettings::speechUrl},
    // A crafted table file can describe gigabytes in a few bytes: loads beyond this are refused.
    // Empty: a share of this machine's memory (defaultLoadMemoryLimitBytes).
    {"load/memory_limit_mb", "TARVO_LOAD_MEMORY_LIMIT_MB", "",
     &InstallationSettings::loadMemoryLimitMb},
};

void writeDefaults(const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    QSettings file(path, QSettings::IniFormat);
    for (const Key& k : kKeys)
        file.setValue(QLatin1String(k.setting), QString::fromUtf8(k.fallback));
    file.sync();
    // The user is meant to put the api key here: keep the file to its owner.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// A settings file that holds the api key is kept to its owner. One made before (by hand, by a
// copy, by an older version) may be readable by others: it is tightened and the user told.
void keepKeyPrivate(const QString& path, const QSettings& file) {
    if (file.value(QStringLiteral("assistant/api_key")).toString().trimmed().isEmpty() &&
        file.value(QStringLiteral("mail/smtp_password")).toString().isEmpty())
        return;
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (!(QFile::permissions(path) & others))
        return;
    if (QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
        console::line(QStringLiteral("⚠️ The settings file %1 holds a secret (api key or SMTP password) and other users "
                                     "could reach it; it is now readable by its owner only (0600).")
                          .arg(path));
    else
        console::line(QStringLiteral("⚠️ The settings file %1 holds a secret (api key or SMTP password) and other users "
                                     "can read it; its permissions could not be changed. Set them "
                                     "to 0600 (chmod 600).")
                          .arg(path));
}

}  // namespace

quint64 InstallationSettings::physicalMemoryBytes() {
#ifdef Q_OS_UNIX
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && size > 0) return static_cast<quint64>(pages) * static_cast<quint64>(size);
#endif
    return quint64{8} << 30;
}

quint64 InstallationSettings::defaultLoadMemoryLimitBytes() {
    // Half of the memory, so a load the limit lets through still leaves the machine usable (the
    // table's pandas form comes on top of what the reader holds), and never above 4 GiB.
    return std::min(physicalMemoryBytes() / 2, quint64{4096} << 20);
}

quint64 InstallationSettings::loadMemoryLimitBytes() const {
    bool ok = false;
    const qulonglong mb = loadMemoryLimitMb.trimmed().toULongLong(&ok);
    // Beyond 2^40 MiB the byte count would overflow; such a value means "no practical limit".
    if (!ok || mb == 0) return defaultLoadMemoryLimitBytes();
    return mb >= (quint64{1} << 40) ? ~quint64{0} : quint64{mb} << 20;
}

namespace {

// `variable`'s folder when it is an absolute path, else `fallback` under the home folder.
QString baseFolder(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + u'/' + QLatin1String(fallback);
}

}  // namespace

QString InstallationSettings::configPath() {
    const QString fromEnv = qEnvironmentVariable("TARVO_CONFIG");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return baseFolder("XDG_CONFIG_HOME", ".config") + QLatin1String("/tarvo/tarvo.conf");
}

QString InstallationSettings::stateFolder() {
    return baseFolder("XDG_STATE_HOME", ".local/state") + QLatin1String("/tarvo");
}

QString InstallationSettings::cacheFolder() {
    return baseFolder("XDG_CACHE_HOME", ".cache") + QLatin1String("/tarvo");
}

InstallationSettings InstallationSettings::load() {
    const QString path = configPath();
    // A missing file is written with the defaults so users find what they can change. A
    // failure to write it (read-only home) changes nothing: the defaults apply anyway.
    if (!QFileInfo::exists(path))
        writeDefaults(path);

    InstallationSettings s;
    const QSettings file(path, QSettings::IniFormat);
    keepKeyPrivate(path, file);
    for (const Key& k : kKeys) {
        QString value = qEnvironmentVariable(k.env);
        if (value.isEmpty())
            value = file.value(QLatin1String(k.setting)).toString().trimmed();
        if (value.isEmpty())
            value = QString::fromUtf8(k.fallback);
        s.*k.field = value;
    }
    return s;
}

}  // namespace tarvo
