// Which mode the command line asks for, and the files a window opens.
#include "project/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvo;

namespace {

// Builds an argv as main would receive it, with the program name at index 0. The pointers lead
// into the strings of `args`, so the name goes in before the first pointer is taken: an insertion
// afterwards could move the strings. `args` is a copy, which leaves the caller's list as it was.
Launch parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tarvo");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parseLaunch(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(CommandLine, ModesFilesAndTheToolkitsOptions) {
    struct Case {
        std::vector<std::string> args;
        LaunchMode mode;
        QStringList files;
    };
    const std::vector<Case> cases = {
        {{}, LaunchMode::Window, {}},
        {{"p.tarvo"}, LaunchMode::Window, {"p.tarvo"}},
        {{"a.csv", "b.xlsx"}, LaunchMode::Window, {"a.csv", "b.xlsx"}},
        // The toolkit's options and their values are not files.
        {{"-platform", "offscreen", "a.csv"}, LaunchMode::Window, {"a.csv"}},
        {{"--style=Fusion", "-reverse", "a.csv"}, LaunchMode::Window, {"a.csv"}},
        // After "--" a name that starts with a dash is a file.
        {{"--", "-odd.csv"}, LaunchMode::Window, {"-odd.csv"}},
        {{"--help"}, LaunchMode::Help, {}},
        {{"a.csv", "-h"}, LaunchMode::Help, {}},
        {{"--version"}, LaunchMode::Version, {}},
        {{"--manual"}, LaunchMode::Manual, {}},
        {{"--bogus"}, LaunchMode::Usage, {}},
        {{"a.csv", "--import"}, LaunchMode::Usage, {}},  // a mode comes first
        {{"--import", "a.csv"}, LaunchMode::Import, {}},
        {{"--script", "s.py", "--anything"}, LaunchMode::Script, {}},
        {{"--save", "--run", "p.tarvo"}, LaunchMode::Run, {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Joins the arguments into the failure message, since the table's rows have no names:
        // {"a.csv", "-h"} shows as "a.csv -h ".
        for (const std::string& a : c.args) shown += a + ' ';
        const Launch l = parse(c.args);
        EXPECT_EQ(l.mode, c.mode) << shown;
        EXPECT_EQ(l.files, c.files) << shown;
        // A problem text has to be present for Usage and absent for the other modes, so a row
        // checks both directions at once.
        EXPECT_EQ(l.problem.isEmpty(), c.mode != LaunchMode::Usage) << shown;
    }
}

TEST(CommandLine, HelpAndManualPageShareTheirText) {
    const QString help = helpText();
    const QString man = manualPage(QStringLiteral("1.2.3"), QDate(2026, 12, 18));
    EXPECT_TRUE(man.startsWith(QStringLiteral(".TH TARVO 1 \"2026-12-18\" \"tarvo 1.2.3\"")));
    // The page's source writes its dashes escaped, so the expected text is converted first: "--run
    // PROJECT.tarvo" is looked up as "\-\-run PROJECT.tarvo" there, and unchanged in the help.
    for (const char* mode : {"--run PROJECT.tarvo", "--import FILE...", "--script FILE.py", "--version"}) {
        EXPECT_TRUE(help.contains(QString::fromUtf8(mode))) << mode;
        EXPECT_TRUE(man.contains(QString::fromUtf8(mode).replace(u'-', QLatin1String("\\-")))) << mode;
    }
    // Every line of the help fits a terminal.
    for (const QString& line : help.split(u'\n'))
        EXPECT_LE(line.size(), 80) << line.toStdString();
}
