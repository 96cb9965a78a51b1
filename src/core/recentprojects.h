#pragma once
// The projects last opened or saved, newest first, and the length of the undo history: both
// kept in the installation's settings file, next to the other settings.

#include <QString>
#include <QStringList>

namespace tarvo {

class RecentProjects {
public:
    static constexpr int kMax = 8;

    // The settings file (InstallationSettings::configPath() for the program).
    explicit RecentProjects(QString settingsPath);

    QStringList list() const;
    // Puts `path` first (absolute, without a repeat), keeping at most kMax entries.
    void add(const QString& path);
    void remove(const QString& path);

private:
    void write(const QStringList& paths) const;
    QString file_;
};

// What a list of recent projects shows for `paths`, in the same order: the project's name, and
// where two projects share a name, " — " and its folder (the home folder written "~"), since
// the name alone cannot tell them apart.
QStringList recentLabels(const QStringList& paths);

// Steps the undo history keeps ("undo/limit" in the settings file; 20 when absent or invalid).
int undoLimitSetting(const QString& settingsPath);

}  // namespace tarvo
