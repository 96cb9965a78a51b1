// What the recent-projects list shows: the name alone, or with its folder when another project
// of the list has the same name.
#include "core/recentprojects.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace tarvo;

namespace {

struct LabelCase {
    const char* what;
    QStringList paths;  // "~" stands for the home folder
    // One label for each path, in the same order.
    QStringList labels;
};

// gtest calls this when a case fails; without it the struct would be shown as raw bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.what; }

QString home(QString path)
{
    // Only the first character is replaced, so "~x/p.tarvo" becomes the home path with "x/p.tarvo"
    // glued on: a neighbour of the home folder, not a folder inside it.
    if (path.startsWith(u'~'))
        path.replace(0, 1, QDir::homePath());
    return path;
}

// The cases are written with "/", so the wanted labels are turned to the platform's separators
// before they are compared.
QString native(const QString& text) { return QDir::toNativeSeparators(text); }

class RecentLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(RecentLabels, TellProjectsApart)
{
    QStringList paths;
    for (const QString& p : GetParam().paths)
        paths << home(p);
    QStringList want;
    for (const QString& l : GetParam().labels)
        want << native(l);
    // Whole lists are compared, so the order and number of labels count as well as their text.
    EXPECT_EQ(recentLabels(paths), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecentLabels,
    ::testing::Values(
        LabelCase{"names of their own", {"~/a/ventas.tarvo", "/srv/clientes.tarvo"}, {"ventas", "clientes"}},
        LabelCase{"one name twice, home written ~",
                  {"~/work/2025/ventas.tarvo", "/srv/clientes.tarvo", "~/work/2024/ventas.tarvo"},
                  {"ventas — ~/work/2025", "clientes", "ventas — ~/work/2024"}},
        LabelCase{"names that differ in case only", {"/srv/a/Ventas.tarvo", "~/ventas.tarvo"},
                  {"Ventas — /srv/a", "ventas — ~"}},
        LabelCase{"a folder that only starts like home", {"~x/p.tarvo", "/q/p.tarvo"},
                  {"p — " + QDir::homePath() + "x", "p — /q"}},
        LabelCase{"a dotted name keeps its dots", {"/a/q1.2025.tarvo", "/b/q1.2025.tarvo"},
                  {"q1.2025 — /a", "q1.2025 — /b"}}));

}  // namespace
